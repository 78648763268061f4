#!/usr/bin/env bash
# kolvane.pc, made as the build makes it, names the directories where the
# install puts the library and the headers, for library directories of
# any depth (lib, lib64, and lib/x86_64-linux-gnu, which GNUInstallDirs
# gives for the prefix /usr on Debian) and for absolute ones; the tree is
# installed elsewhere than the configured prefix, as `cmake --install
# --prefix` does.
#   pc_check.sh <source directory>
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
n=0
check() {
    local libdir=$1 includedir=$2 prefix=$work/$((++n))/usr
    local lib=$libdir inc=$includedir
    [[ $lib = /* ]] || lib=$prefix/$lib
    [[ $inc = /* ]] || inc=$prefix/$inc
    mkdir -p "$lib" "$inc"
    cmake -DTEMPLATE="$src/cmake/kolvane.pc.in" -DOUTPUT="$lib/pkgconfig/kolvane.pc" \
          -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="$libdir" \
          -DCMAKE_INSTALL_INCLUDEDIR="$includedir" -DPROJECT_VERSION=0.0.0 \
          -DPROJECT_DESCRIPTION=check -P "$src/cmake/kolvane_pc.cmake"
    local pc=(env PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config)
    same() {
        [ "$(realpath -m "$1")" = "$(realpath -m "$2")" ] ||
            { echo "libdir $libdir, includedir $includedir: $3 is $1, not $2" >&2; exit 1; }
    }
    same "$("${pc[@]}" --variable=libdir kolvane)" "$lib" libdir
    same "$("${pc[@]}" --variable=includedir kolvane)" "$inc" includedir
    local flag
    flag=$("${pc[@]}" --libs-only-L kolvane | tr ' ' '\n' | head -1)
    same "${flag#-L}" "$lib" "-L"
    flag=$("${pc[@]}" --cflags-only-I kolvane | tr ' ' '\n' | grep -v "^-I/usr/include$" | head -1)
    same "${flag#-I}" "$inc" "-I"
}
check lib include
check lib64 include
check lib/x86_64-linux-gnu include
check lib/x86_64-linux-gnu include/kolvane-0
check "$work/abs/lib" "$work/abs/include"
echo "kolvane.pc: the install's directories for each layout"
