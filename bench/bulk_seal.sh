#!/usr/bin/env bash
# Sealing many files to one key: `kolvane seal PUB -o DIR FILE...` (one
# precomputed table for all of them) against one `kolvane seal PUB IN OUT`
# a file, on one processor (taskset), in rounds that alternate the two.
# Prints files a second for small files, and MB/s for a few large ones
# through -o; every output is opened once and compared.  The scratch
# directory is under $TMPDIR (default /tmp): on a disk each output's fsync
# enters the rate, on a tmpfs (/dev/shm) it does not.
#   bulk_seal.sh BUILD_DIR [files (2000)] [KiB a file (1)] [rounds (3)] [key bits (1824)]
# Environment: KOLVANE_CPU, the processor to run on (default: the first
# one this process may use); LARGE_MIB (64) and LARGE_FILES (4).
set -euo pipefail
build=$(cd "$1" && pwd)
files=${2:-2000} kib=${3:-1} rounds=${4:-3} bits=${5:-1824}
large_mib=${LARGE_MIB:-64} large_files=${LARGE_FILES:-4}
tool=$build/src/tool/kolvane
command -v taskset >/dev/null || { echo "missing: taskset" >&2; exit 1; }
[ -x "$tool" ] || { echo "missing: $tool" >&2; exit 1; }
cpu=${KOLVANE_CPU:-$(taskset -cp $$ | sed 's/.*: //; s/[-,].*//')}
one() { taskset -c "$cpu" "$@"; }
work=$(mktemp -d "${TMPDIR:-/tmp}/bulk-seal-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$tool" keygen --quiet --bits "$bits" key.pub key.priv
mkdir in large
for ((i = 0; i < files; ++i)); do head -c "$((kib << 10))" /dev/urandom > "in/f$i"; done
for ((i = 0; i < large_files; ++i)); do head -c "$((large_mib << 20))" /dev/urandom > "large/l$i"; done
single=$((files < 200 ? files : 200))  # one process a file is slow: fewer of them
now() { date +%s.%N; }
rate() { awk -v n="$1" -v t0="$2" -v t1="$3" 'BEGIN { printf "%.1f", n / (t1 - t0) }'; }

bulk() {
    rm -rf out && mkdir out
    local t0 t1
    t0=$(now); one "$tool" seal key.pub -o out in/*; t1=$(now)
    rate "$files" "$t0" "$t1"
}
each() {
    rm -rf out && mkdir out
    local t0 t1 i
    t0=$(now)
    for ((i = 0; i < single; ++i)); do one "$tool" seal key.pub "in/f$i" "out/f$i.sealed"; done
    t1=$(now)
    rate "$single" "$t0" "$t1"
}
large() {
    rm -rf out && mkdir out
    local t0 t1
    t0=$(now); one "$tool" seal key.pub -o out large/*; t1=$(now)
    rate "$((large_files * large_mib * 1048576 / 1000000))" "$t0" "$t1"
}
echo "key $bits bits, cpu $cpu ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')), $TMPDIR"
echo "round bulk_files/s each_files/s large_MB/s"
: > results.txt
for ((round = 0; round < rounds; ++round)); do
    if ((round % 2 == 0)); then b=$(bulk); e=$(each); else e=$(each); b=$(bulk); fi
    l=$(large)
    echo "$round $b $e $l" | tee -a results.txt
done
rm -rf out && mkdir out && "$tool" seal key.pub -o out in/f0 "in/f$((files - 1))" large/l0
for f in in/f0 "in/f$((files - 1))" large/l0; do
    "$tool" open key.priv "out/$(basename "$f").sealed" - | cmp -s - "$f" ||
        { echo "out/$(basename "$f").sealed does not open to $f" >&2; exit 1; }
done
median() { sort -n -k"$1" results.txt | awk -v k="$1" '{ v[NR] = $k } END { print v[int((NR + 1) / 2)] }'; }
echo "median: bulk $(median 2) files/s ($files files of $kib KiB), each $(median 3) files/s, large $(median 4) MB/s ($large_files of $large_mib MiB)"
