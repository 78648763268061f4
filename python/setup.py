"""The package's build: pyproject.toml holds its metadata; this file copies
the shared library into the package when one is found, so that an installed
package carries the library it was built with.

The library copied is the file named by KOLVANE_LIBRARY, else the one in
this checkout's build/default or build/tool.  Without either, the package is
built without a copy and loads the library from the system's search path.
"""

import os
import shutil
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

SONAME = "libkolvane.so.0.2"
HERE = Path(__file__).resolve().parent


def built_library():
    named = os.environ.get("KOLVANE_LIBRARY")
    if named:
        return Path(named)
    for preset in ("default", "tool"):
        candidate = HERE.parent / "build" / preset / "src" / SONAME
        if candidate.exists():
            return candidate
    return None


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        library = built_library()
        if library is None:
            print(f"kolvane: no {SONAME} built here; the package will load the system's")
            return
        target = Path(self.build_lib) / "kolvane" / SONAME
        print(f"kolvane: copying {library} into the package")
        shutil.copyfile(library.resolve(), target)


class WithLibrary(Distribution):
    """A distribution for this platform alone: it carries a compiled library."""

    def has_ext_modules(self):
        return True


setup(cmdclass={"build_py": BuildWithLibrary}, distclass=WithLibrary)
