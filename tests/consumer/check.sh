#!/usr/bin/env bash
# Installs the built tree into a temporary prefix and builds the demo against
# it: pkg-config (shared, as the README shows it for a private prefix, and
# --static), find_package (with and without the pkg-config program), and
# find_package's version requests.
set -euo pipefail
build_dir=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for f in include/kolvane/classgroup.h include/kolvane/elgamal.h include/kolvane/error.h include/kolvane/seal.h include/kolvane/sha1.h \
         include/kolvane/kolvane.hpp \
         include/kolvane/export.h include/kolvane/version.h \
         lib/libkolvane.a lib/libkolvane.so lib/pkgconfig/kolvane.pc \
         lib/cmake/kolvane/kolvaneConfig.cmake lib/cmake/kolvane/kolvaneConfigVersion.cmake \
         bin/kolvane share/man/man1/kolvane.1 \
         share/doc/kolvane/LICENSE share/doc/kolvane/CHANGELOG.md share/doc/kolvane/README.md \
         share/doc/kolvane/examples/CMakeLists.txt share/doc/kolvane/examples/roundtrip.c; do
    [ -e "$prefix/$f" ] || { echo "missing from the install: $f" >&2; exit 1; }
done

# The README's shared example, for a prefix outside the system's paths: the
# pkg-config path, and the library's folder as the program's run-time path.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
cc -o "$work/demo_shared" "$here/demo.c" $(pkg-config --cflags --libs kolvane) -Wl,-rpath,$(pkg-config --variable=libdir kolvane)
# grep reads all of ldd's output: with -q it could stop at the match, and
# ldd, killed by SIGPIPE, would fail the pipeline.
ldd "$work/demo_shared" | grep "libkolvane.so.* => $prefix/" >/dev/null \
    || { echo "shared demo does not load the installed library" >&2; exit 1; }
env -u LD_LIBRARY_PATH "$work/demo_shared"
# A C++20 program on the installed C++ interface (the C++ example), with the
# same flags: the interface is header-only.
c++ -std=c++20 -o "$work/demo_cxx" "$here/../../examples/seal.cpp" $(pkg-config --cflags --libs kolvane) \
    -Wl,-rpath,$(pkg-config --variable=libdir kolvane)
env -u LD_LIBRARY_PATH "$work/demo_cxx" | grep "^Meet me" >/dev/null \
    || { echo "the C++ demo does not seal and open" >&2; exit 1; }

# --static: the archive, with the private dependencies pkg-config adds.
cc -std=c99 -o "$work/demo_static" "$here/demo.c" $(pkg-config --cflags kolvane) \
   "$prefix/lib/libkolvane.a" $(pkg-config --static --libs-only-l kolvane | sed 's/-lkolvane//')
if ldd "$work/demo_static" | grep libkolvane >/dev/null; then
    echo "static demo links the shared library" >&2; exit 1
fi
"$work/demo_static"
# Every object of the archive links with those dependencies alone (no C++
# run-time library is needed).
cc -o "$work/whole_static" "$here/demo.c" $(pkg-config --cflags kolvane) \
   -Wl,--whole-archive "$prefix/lib/libkolvane.a" -Wl,--no-whole-archive \
   $(pkg-config --static --libs-only-l kolvane | sed 's/-lkolvane//')
unset PKG_CONFIG_PATH

cmake -S "$here" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/demo"

# The installed examples build against the install alone, and one runs.
cmake -S "$prefix/share/doc/kolvane/examples" -B "$work/examples" \
      -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/examples" >/dev/null
"$work/examples/roundtrip_example" 512 "$work" >/dev/null

# find_package without the pkg-config program: none on PATH, and CMake's
# module given a program path where there is none (it would otherwise find
# the system's in /usr/bin by itself); GMP is then found directly.
nopc=$work/no-pkg-config
path=
IFS=: read -ra dirs <<< "$PATH"
for dir in "${dirs[@]}"; do
    if [ -e "$dir/pkg-config" ]; then
        mkdir -p "$nopc$dir"
        ln -s "$dir"/* "$nopc$dir/"
        rm -f "$nopc$dir"/*pkg-config* "$nopc$dir"/pkgconf*
        dir=$nopc$dir
    fi
    path=${path:+$path:}$dir
done
PATH=$path bash -c '
    set -euo pipefail
    ! command -v pkg-config >/dev/null || { echo "pkg-config still on PATH" >&2; exit 1; }
    cmake -S "$1" -B "$2" -DCMAKE_PREFIX_PATH="$3" -DPKG_CONFIG_EXECUTABLE="$4" >/dev/null
    cmake --build "$2" >/dev/null
    "$2/demo"' _ "$here" "$work/cmake-nopc" "$prefix" "$nopc/pkg-config"
for dependency in GMP SODIUM; do
    grep -q "^KOLVANE_${dependency}_LIBRARY:FILEPATH=/" "$work/cmake-nopc/CMakeCache.txt" \
        || { echo "find_package did not take the direct way to $dependency" >&2; exit 1; }
done

# Version requests: the same minor version while the major is 0, else the
# same major version, at least as new as asked.
version_of() { sed -n "s/^#define KOLVANE_VERSION_$1 //p" "$prefix/include/kolvane/version.h"; }
major=$(version_of MAJOR) minor=$(version_of MINOR)
accepted=("$major.$minor" "$major.$minor.0")
refused=("$major.$((minor + 1))" "$((major + 1)).0")
if [ "$major" -eq 0 ] && [ "$minor" -gt 0 ]; then refused+=("0.$((minor - 1))"); fi
for request in "${accepted[@]}" "${refused[@]}"; do
    rm -rf "$work/request"
    if cmake -S "$here" -B "$work/request" -DCMAKE_PREFIX_PATH="$prefix" \
             -DKOLVANE_REQUEST="$request" >/dev/null 2>&1; then
        found=accepted
    else
        found=refused
    fi
    case " ${accepted[*]} " in *" $request "*) want=accepted ;; *) want=refused ;; esac
    [ "$found" = "$want" ] || { echo "find_package(kolvane $request) $found" >&2; exit 1; }
done
echo "consumer builds and version requests: ok"
