#!/usr/bin/env bash
# Nothing includes upward: every source of a layer of src/ includes headers
# of its own layer and of the layers below it only, internal ("io/...") or
# public ("kolvane/..."), and every public header only public headers of
# its own layer or below; and the arithmetic's headers, internal and
# public, name nothing of keys, records or files (their code, comments
# aside): the scheme's and the readers' state is theirs.  The layers,
# lowest first:
#   0 base, sha1 (and version.cpp)   errors, random draws, checks; the digest
#   1 classgroup                     the arithmetic, its part of contexts, groups
#   2 context                        the upper layers' block; contexts made
#   3 io                             the text reader, the writers, record texts
#   4 elgamal                        the scheme
#   5 compat                         the names without a context
#   5 tool                           the kolvane command
#   layers.sh <source dir>
set -euo pipefail
root=$1
level() {
    case $1 in
        base|sha1|kolvane/export.h|kolvane/error.h|kolvane/version.h|kolvane/sha1.h) echo 0 ;;
        classgroup|kolvane/context.h|kolvane/classgroup.h) echo 1 ;;
        context) echo 2 ;;
        io) echo 3 ;;
        elgamal|kolvane/elgamal.h|kolvane/seal.h) echo 4 ;;
        compat) echo 5 ;;
        tool) echo 5 ;;
        *) echo unknown ;;
    esac
}
status=0
check() {  # file, its level
    local file=$1 own=$2 header target
    while read -r header; do
        case $header in
            kolvane/*) target=$(level "$header") ;;
            */*) target=$(level "${header%%/*}") ;;
            *) continue ;;  # a header of the same folder
        esac
        if [ "$target" = unknown ] || [ "$target" -gt "$own" ]; then
            echo "$file (layer $own) includes $header (layer $target)" >&2
            status=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
}
count=0
for file in "$root"/src/*/*.cpp "$root"/src/*/*.h; do
    layer=$(basename "$(dirname "$file")")
    own=$(level "$layer")
    [ "$own" = unknown ] && { echo "$file: a folder of no layer" >&2; status=1; continue; }
    check "$file" "$own"
    count=$((count + 1))
done
check "$root/src/version.cpp" 0
for file in "$root"/include/kolvane/*.h; do
    check "$file" "$(level "kolvane/$(basename "$file")")"
    count=$((count + 1))
done
for file in "$root"/src/classgroup/*.h "$root"/include/kolvane/context.h \
            "$root"/include/kolvane/classgroup.h; do
    if named=$(perl -0pe 's{/\*.*?\*/}{}gs; s{//[^\n]*}{}g' "$file" |
               grep -nwoE 'elgamal_[A-Za-z0-9_]*|pubk|privk|FILE|BUFSIZ|upper_block[[:space:]]*[{]'); then
        echo "$file, a header of the arithmetic, names the layers above: $(echo $named)" >&2
        status=1
    fi
done
[ $status -eq 0 ] && echo "$count files, none includes upward"
exit $status
