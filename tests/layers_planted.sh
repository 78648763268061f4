#!/usr/bin/env bash
# layers.sh catches what it is there to catch: on a copy of the tree it
# passes, and it fails, naming the file, once one fault is planted in the
# copy: an arithmetic header that includes a reader's or the scheme's
# header, or that holds a key record or a file's buffer.
#   layers_planted.sh <layers.sh> <source dir>
set -euo pipefail
layers=$1 root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fresh() {  # a clean copy of what layers.sh reads
    rm -rf "$work/tree"
    mkdir -p "$work/tree"
    cp -R "$root/src" "$root/include" "$work/tree/"
}
status=0
fresh
"$layers" "$work/tree" > /dev/null 2>&1 || { echo "the unchanged copy fails" >&2; status=1; }

# Each planted fault: the header, the line added after its include guard.
while IFS='|' read -r header line; do
    fresh
    sed -i "0,/^#define /s||$line\n&|" "$work/tree/$header"
    grep -qF "$line" "$work/tree/$header" || { echo "could not plant into $header" >&2; exit 1; }
    if "$layers" "$work/tree" > "$work/out" 2>&1; then
        echo "not caught: \"$line\" in $header" >&2; status=1
    elif ! grep -q "$(basename "$header")" "$work/out"; then
        echo "caught without naming $header:" >&2; cat "$work/out" >&2; status=1
    fi
done <<'PLANTS'
src/classgroup/context.h|#include "io/file_in.h"
src/classgroup/nucomp.h|#include "elgamal/key_check.h"
src/classgroup/regular.h|#include "kolvane/elgamal.h"
include/kolvane/classgroup.h|#include "kolvane/seal.h"
src/classgroup/context.h|struct upper_block { int k; };
src/classgroup/internal.h|struct keys { elgamal_pubk *pubk; };
include/kolvane/context.h|typedef struct { char b[BUFSIZ]; } reader;
PLANTS
[ $status -eq 0 ] && echo "every planted fault caught"
exit $status
