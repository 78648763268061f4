#!/usr/bin/env bash
# The shared library exports exactly the declarations marked KOLVANE_API in
# the public headers: the names of both lists are compared and any name in
# one list only fails the test.
#   exports.sh <C compiler> <nm> <libkolvane.so> <include dir>...
# The include directories hold kolvane/*.h (the sources' and the generated).
set -euo pipefail
cc=$1 nm=$2 lib=$3
shift 3
includes=()
for dir in "$@"; do includes+=(-I"$dir"); done

# Each header preprocessed as C with the mark made a plain word (the export
# header's definition skipped by its guard): comments and conditionals are
# gone and every declaration ends at its semicolon.  The declared name is
# the last identifier before the parameter list or the array bounds.
declared() {
    for dir in "$@"; do
        for header in "$dir"/kolvane/*.h; do
            "$cc" -E -P -x c -DKOLVANE_EXPORT_H -DKOLVANE_API=KOLVANE_API_MARK \
                  "${includes[@]}" "$header"
        done
    done | tr '\n' ' ' | tr ';' '\n' | grep -w KOLVANE_API_MARK |
        sed -E 's/.*KOLVANE_API_MARK//; s/\(.*//; s/\[.*//; s/[[:space:]]+$//; s/.*[^A-Za-z0-9_]//' |
        sort -u
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declared "$@" > "$work/declared"
# AddressSanitizer adds an ODR indicator (__odr_asan.<name>) for each
# exported variable of an instrumented library; it is not ours.
"$nm" -D --defined-only "$lib" | awk '{ print $NF }' | grep -v '^__odr_asan[.]' |
    sort -u > "$work/exported"
[ -s "$work/declared" ] || { echo "no KOLVANE_API declaration found in $*" >&2; exit 1; }
[ -s "$work/exported" ] || { echo "no exported symbol in $lib" >&2; exit 1; }

status=0
if extra=$(comm -13 "$work/declared" "$work/exported") && [ -n "$extra" ]; then
    echo "exported but not declared with KOLVANE_API:" >&2; echo "$extra" >&2; status=1
fi
if missing=$(comm -23 "$work/declared" "$work/exported") && [ -n "$missing" ]; then
    echo "declared with KOLVANE_API but not exported:" >&2; echo "$missing" >&2; status=1
fi
[ $status -eq 0 ] && echo "$(wc -l < "$work/exported") exported symbols, all declared"
exit $status
