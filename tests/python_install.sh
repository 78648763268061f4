#!/usr/bin/env bash
# The Python package installs, offline, into a fresh virtual environment of
# the given Python, by the README's line, twice in a row: nothing but pip in
# the environment (no setuptools or wheel needed), nothing fetched (no
# index).  The wheel is tagged for any Python 3 of this platform and carries
# the library named by KOLVANE_LIBRARY; from there it works with the
# variable unset, and the README's example runs word for word, twice.
#   python_install.sh PYTHON PACKAGE_DIR WORK_DIR
set -euo pipefail
python=$1 package=$(cd "$2" && pwd) work=$3
rm -rf "$work"
mkdir -p "$work"
# A copy, so the build leaves nothing in the source tree.
cp -r "$package" "$work/source"
rm -rf "$work/source/build" "$work/source"/src/*.egg-info
"$python" -m venv "$work/.venv"
for run in 1 2; do
  PIP_INDEX_URL=http://127.0.0.1:9/unreachable "$work/.venv/bin/pip" install --quiet --no-cache-dir \
    --disable-pip-version-check "$work/source"
done
cd "$work"
env -u KOLVANE_LIBRARY "$work/.venv/bin/python" - "$work/.venv" <<'PY'
import sys
import sysconfig
from importlib import metadata

import kolvane

assert kolvane.library_path.startswith(sys.argv[1]), kolvane.library_path
tags = [line for line in metadata.distribution("kolvane").read_text("WHEEL").splitlines() if line.startswith("Tag:")]
platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
assert tags == [f"Tag: py3-none-{platform}"], tags
key = kolvane.PrivateKey.generate(bits=256)
assert key.open(key.public_key.seal(b"installed")) == b"installed"
print("installed:", kolvane.__file__, "with", kolvane.library_path, "on Python", sys.version.split()[0])
PY

# The section's one sh block, run where .venv is, as from the clone.
awk '/^## Use it from Python/ { in_section = 1; next }
     in_section && /^## / { exit }
     in_section && /^```sh$/ { in_block = 1; next }
     in_block && /^```$/ { exit }
     in_block' "$package/../README.md" >"$work/example.sh"
grep -q '\.venv/bin/python' "$work/example.sh"
for run in 1 2; do
  TMPDIR=$work env -u KOLVANE_LIBRARY bash -euo pipefail "$work/example.sh" >"$work/example.out"
  grep -q 'it exists!$' "$work/example.out"  # the second save refused
done
