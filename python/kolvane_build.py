"""The package's build backend (PEP 517), in the standard library alone.

pip runs it with whichever Python installs the package, offline, needing
neither setuptools nor wheel: ``pip install ./python`` works as well in a
virtual environment of Python 3.8 that has nothing but pip as with
``--no-build-isolation`` beside the system's setuptools.

The wheel carries the sources of ``src/kolvane`` and a copy of the shared
library: the file named by ``KOLVANE_LIBRARY``, else the one in this
checkout's ``build/default`` or ``build/tool``.  The package is ctypes only,
so with the library the wheel is ``py3-none-<platform>`` (any Python 3 of
this platform); without it, the package loads the system's library and the
wheel is ``py3-none-any``.  The version and the library's soname come from
the package's own sources, their one home.
"""

from __future__ import annotations

import ast
import base64
import hashlib
import io
import os
import sys
import sysconfig
import tarfile
import zipfile
from pathlib import Path
from typing import Dict, List, Optional, Tuple

HERE = Path(__file__).resolve().parent
SOURCES = HERE / "src" / "kolvane"
NAME = "kolvane"

# Fixed times, so that one tree gives one archive.
_ZIP_TIME = (1980, 1, 1, 0, 0, 0)


def _constant(module: str, name: str) -> str:
    """The string assigned to ``name`` at the top of ``src/kolvane/<module>``."""
    tree = ast.parse((SOURCES / module).read_text(encoding="utf-8"))
    for node in tree.body:
        if isinstance(node, ast.Assign) and any(getattr(t, "id", None) == name for t in node.targets):
            value = ast.literal_eval(node.value)
            if isinstance(value, str):
                return value
    raise RuntimeError(f"src/kolvane/{module} assigns no string to {name}")


VERSION = _constant("__init__.py", "__version__")
SONAME = "libkolvane.so." + _constant("_library.py", "ABI_VERSION")

METADATA = f"""\
Metadata-Version: 2.1
Name: {NAME}
Version: {VERSION}
Summary: ElGamal encryption in imaginary quadratic class groups: a binding of libkolvane
License: MIT
Requires-Python: >=3.8
Classifier: License :: OSI Approved :: MIT License
Classifier: Operating System :: POSIX :: Linux
Classifier: Programming Language :: Python :: 3
Classifier: Topic :: Security :: Cryptography
Classifier: Typing :: Typed
Provides-Extra: test
Requires-Dist: pytest; extra == "test"
"""


def _library() -> Optional[Path]:
    """The shared library to carry, or None."""
    named = os.environ.get("KOLVANE_LIBRARY")
    if named:
        path = Path(named)
        if not path.is_file():  # a wheel without the library asked for would load another one
            raise RuntimeError(f"KOLVANE_LIBRARY={named}: no such file")
        return path
    for preset in ("default", "tool"):
        candidate = HERE.parent / "build" / preset / "src" / SONAME
        if candidate.is_file():
            return candidate
    return None


def _platform_tag() -> str:
    return sysconfig.get_platform().replace("-", "_").replace(".", "_")


def _package_files() -> List[Tuple[str, bytes, int]]:
    """(name in the archive, contents, mode) of the package's sources."""
    names = sorted(p.name for p in SOURCES.iterdir() if p.suffix == ".py" or p.name == "py.typed")
    return [(f"{NAME}/{n}", (SOURCES / n).read_bytes(), 0o644) for n in names]


class _Wheel:
    """A wheel being written: each file is recorded with its digest for RECORD."""

    def __init__(self, directory: str, tag: str) -> None:
        self.name = f"{NAME}-{VERSION}-{tag}.whl"
        self.tag = tag
        self.info = f"{NAME}-{VERSION}.dist-info"
        self._zip = zipfile.ZipFile(os.path.join(directory, self.name), "w", zipfile.ZIP_DEFLATED)
        self._record: List[str] = []

    def add(self, name: str, data: bytes, mode: int = 0o644) -> None:
        entry = zipfile.ZipInfo(name, _ZIP_TIME)
        entry.external_attr = (0o100000 | mode) << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
        self._zip.writestr(entry, data)
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        self._record.append(f"{name},sha256={digest},{len(data)}")

    def finish(self, pure: bool) -> str:
        self.add(f"{self.info}/METADATA", METADATA.encode())
        wheel = (f"Wheel-Version: 1.0\nGenerator: kolvane_build\n"
                 f"Root-Is-Purelib: {'true' if pure else 'false'}\nTag: {self.tag}\n")
        self.add(f"{self.info}/WHEEL", wheel.encode())
        licence = HERE.parent / "LICENSE"
        if licence.is_file():
            self.add(f"{self.info}/LICENSE", licence.read_bytes())
        record = f"{self.info}/RECORD"
        self._zip.writestr(zipfile.ZipInfo(record, _ZIP_TIME), "\n".join(self._record + [f"{record},,"]) + "\n")
        self._zip.close()
        return self.name


# The hooks pip calls.

def get_requires_for_build_wheel(config_settings: Optional[Dict[str, str]] = None) -> List[str]:
    return []


get_requires_for_build_sdist = get_requires_for_build_editable = get_requires_for_build_wheel


def build_wheel(wheel_directory: str, config_settings: Optional[Dict[str, str]] = None,
                metadata_directory: Optional[str] = None) -> str:
    library = _library()
    wheel = _Wheel(wheel_directory, "py3-none-" + (_platform_tag() if library else "any"))
    for name, data, mode in _package_files():
        wheel.add(name, data, mode)
    if library is None:
        print(f"kolvane: no {SONAME} built here; the package will load the system's", file=sys.stderr)
    else:
        print(f"kolvane: copying {library} into the package", file=sys.stderr)
        wheel.add(f"{NAME}/{SONAME}", library.resolve().read_bytes(), 0o755)
    return wheel.finish(pure=library is None)


def build_editable(wheel_directory: str, config_settings: Optional[Dict[str, str]] = None,
                   metadata_directory: Optional[str] = None) -> str:
    """A wheel that puts ``src`` on the path: the package runs from this checkout, and
    finds the library by KOLVANE_LIBRARY or in the checkout's build trees."""
    wheel = _Wheel(wheel_directory, "py3-none-any")
    wheel.add(f"__editable__.{NAME}.pth", (str(HERE / "src") + "\n").encode())
    return wheel.finish(pure=True)


def build_sdist(sdist_directory: str, config_settings: Optional[Dict[str, str]] = None) -> str:
    base = f"{NAME}-{VERSION}"
    files = [("PKG-INFO", METADATA.encode()), ("pyproject.toml", (HERE / "pyproject.toml").read_bytes()),
             ("kolvane_build.py", Path(__file__).read_bytes())]
    files += [(f"src/{name}", data) for name, data, _ in _package_files()]
    name = base + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for path, data in files:
            entry = tarfile.TarInfo(f"{base}/{path}")
            entry.size, entry.mode = len(data), 0o644
            tar.addfile(entry, io.BytesIO(data))
    return name
