#!/usr/bin/env bash
# The Debian symbols file lists exactly the shared library's exports, so
# that a name added or removed fails here and not first in the package
# build (dh_makeshlibs -c4).
#   symbols_file.sh <nm> <libkolvane.so> <symbols file>
set -euo pipefail
nm=$1 lib=$2 file=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# AddressSanitizer's ODR indicators are not ours (as in exports.sh).
"$nm" -D --defined-only "$lib" | awk '{ print $NF }' | grep -v '^__odr_asan[.]' |
    LC_ALL=C sort -u > "$work/exported"
sed -n 's/^ \([A-Za-z_][A-Za-z0-9_]*\)@Base .*/\1/p' "$file" | LC_ALL=C sort -u > "$work/listed"
[ -s "$work/listed" ] || { echo "no symbol listed in $file" >&2; exit 1; }
status=0
if extra=$(LC_ALL=C comm -13 "$work/listed" "$work/exported") && [ -n "$extra" ]; then
    echo "exported but not in $file:" >&2; echo "$extra" >&2; status=1
fi
if missing=$(LC_ALL=C comm -23 "$work/listed" "$work/exported") && [ -n "$missing" ]; then
    echo "in $file but not exported:" >&2; echo "$missing" >&2; status=1
fi
[ $status -eq 0 ] && echo "$(wc -l < "$work/exported") exported symbols, all in $(basename "$file")"
exit $status
