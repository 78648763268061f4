#!/usr/bin/env bash
# Opening a sealed file against `age -d` on a file of the same size: one
# random plaintext, sealed by the seal example under a key of the kolvane
# tool and encrypted by age to a key of age-keygen, then both decrypted to
# /dev/null in turn, the order swapped every round.  Prints each round and
# the medians of wall-clock and processor seconds and of the peak resident
# size (/usr/bin/time), and checks once that both give the plaintext back.
#   open_vs_age.sh BUILD_DIR [MiB (1024)] [rounds (7)] [key bits (1024)]
set -euo pipefail
build=$(cd "$1" && pwd)
mib=${2:-1024} rounds=${3:-7} bits=${4:-1024}
seal=$build/examples/seal tool=$build/src/tool/kolvane
for program in "$seal" "$tool" age age-keygen /usr/bin/time; do
    command -v "$program" >/dev/null || { echo "missing: $program" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/open-vs-age-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c "$((mib << 20))" /dev/urandom > plain
"$tool" "$bits" key.pub key.priv >/dev/null
"$seal" seal key.pub < plain > plain.sealed
age-keygen -o age.key 2>/dev/null
age -r "$(age-keygen -y age.key)" -o plain.age plain
want=$(sha256sum < plain | cut -d' ' -f1)
[ "$("$seal" open key.pub key.priv < plain.sealed | sha256sum | cut -d' ' -f1)" = "$want" ] \
    || { echo "the sealed file does not open to the plaintext" >&2; exit 1; }
[ "$(age -d -i age.key plain.age | sha256sum | cut -d' ' -f1)" = "$want" ] \
    || { echo "age does not decrypt to the plaintext" >&2; exit 1; }
echo "plaintext $mib MiB; sealed $(stat -c %s plain.sealed) bytes, age $(stat -c %s plain.age) bytes"

# One run: "wall user+system peak_KiB".
measure() {
    /usr/bin/time -f "%e %U %S %M" -o time.txt "$@" >/dev/null
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' time.txt
}
ours() { measure "$seal" open key.pub key.priv < plain.sealed; }
theirs() { measure age -d -i age.key plain.age; }
: > ours.txt
: > age.txt
for ((round = 0; round < rounds; ++round)); do
    if ((round % 2 == 0)); then ours >> ours.txt; theirs >> age.txt
    else theirs >> age.txt; ours >> ours.txt; fi
    echo "round $round: ours $(tail -1 ours.txt), age $(tail -1 age.txt) (wall s, cpu s, peak KiB)"
done
median() { sort -n -k"$2" "$1" | awk -v k="$2" '{ v[NR] = $k } END { print v[int((NR + 1) / 2)] }'; }
for column in 1 2 3; do
    name=$(echo "wall cpu peak_KiB" | cut -d' ' -f$column)
    o=$(median ours.txt $column) a=$(median age.txt $column)
    echo "median $name: ours $o, age $a, ratio $(awk -v o="$o" -v a="$a" 'BEGIN { printf "%.2f", o / a }')"
done
