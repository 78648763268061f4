#!/usr/bin/env bash
# The Python package installs, offline, into a fresh virtual environment of
# the system's Python, as the README says, carrying the library named by
# KOLVANE_LIBRARY; from there it works with the variable unset.
#   python_install.sh PYTHON PACKAGE_DIR WORK_DIR
set -euo pipefail
python=$1 package=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
# A copy, so the build leaves nothing in the source tree.
cp -r "$package" "$work/source"
rm -rf "$work/source/build" "$work/source"/src/*.egg-info
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index --no-cache-dir --no-build-isolation "$work/source"
cd "$work"
env -u KOLVANE_LIBRARY "$work/venv/bin/python" - "$work/venv" <<'PY'
import sys
import kolvane

assert kolvane.library_path.startswith(sys.argv[1]), kolvane.library_path
key = kolvane.PrivateKey.generate(bits=256)
assert key.open(key.public_key.seal(b"installed")) == b"installed"
print("installed:", kolvane.__file__, "with", kolvane.library_path)
PY
