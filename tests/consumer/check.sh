#!/usr/bin/env bash
# Installs the built tree into a temporary prefix and builds the demo against
# it three ways: pkg-config (shared), pkg-config --static, find_package.
set -euo pipefail
build_dir=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for f in include/kolvane/classgroup.h include/kolvane/elgamal.h include/kolvane/sha1.h \
         lib/libkolvane.a lib/libkolvane.so lib/pkgconfig/kolvane.pc \
         lib/cmake/kolvane/kolvaneConfig.cmake; do
    [ -e "$prefix/$f" ] || { echo "missing from the install: $f" >&2; exit 1; }
done
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig

cc -std=c99 -o "$work/demo_shared" "$here/demo.c" $(pkg-config --cflags --libs kolvane) \
   -Wl,-rpath,"$prefix/lib"
"$work/demo_shared"

# --static: the archive, with the private dependencies pkg-config adds.
cc -std=c99 -o "$work/demo_static" "$here/demo.c" $(pkg-config --cflags kolvane) \
   "$prefix/lib/libkolvane.a" $(pkg-config --static --libs-only-l kolvane | sed 's/-lkolvane//')
if ldd "$work/demo_static" | grep -q libkolvane; then
    echo "static demo links the shared library" >&2; exit 1
fi
"$work/demo_static"

cmake -S "$here" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
LD_LIBRARY_PATH=$prefix/lib "$work/cmake/demo"
echo "consumer builds: ok"
