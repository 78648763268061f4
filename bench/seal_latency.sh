#!/usr/bin/env bash
# The latency of one `kolvane seal` of 20 bytes (a whole process: the key
# read, the key encapsulation, the stream) for two builds of the tool side
# by side, e.g. one of the main branch and this one, in rounds that
# alternate their order: each round runs each tool `runs` times on the same
# key and input and prints its mean wall-clock milliseconds a seal; the
# medians of the rounds at the end.  CPUS (e.g. "0,1"; default: any) are
# the processors both run on, through taskset (whose own start then enters
# the times); with two or more the tool uses its second worker.
#   seal_latency.sh OLD_TOOL NEW_TOOL [runs (50)] [rounds (7)] [key bits (1824)]
set -euo pipefail
old=$1 new=$2 runs=${3:-50} rounds=${4:-7} bits=${5:-1824}
cpus=${CPUS:-}
run=()
[ -z "$cpus" ] || run=(taskset -c "$cpus")
for program in "$old" "$new" ${cpus:+taskset}; do
    command -v "$program" >/dev/null || { echo "missing: $program" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/seal-latency-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$new" keygen --quiet --bits "$bits" key.pub key.priv
printf 'twenty bytes of text' > message
ms() {  # tool: mean milliseconds of one seal
    local t0 t1 i
    t0=$(date +%s%N)
    for ((i = 0; i < runs; ++i)); do "${run[@]}" "$1" seal key.pub message sealed; done
    t1=$(date +%s%N)
    "$new" open key.priv sealed - | cmp -s - message || { echo "$1: the sealed message does not open" >&2; exit 1; }
    awk -v d="$((t1 - t0))" -v n="$runs" 'BEGIN { printf "%.2f", d / n / 1e6 }'
}
echo "key $bits bits, cpus ${cpus:-any} ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')), $runs seals a round"
: > results.txt
for ((round = 0; round < rounds; ++round)); do
    if ((round % 2 == 0)); then o=$(ms "$old"); n=$(ms "$new"); else n=$(ms "$new"); o=$(ms "$old"); fi
    echo "round $round: old $o ms, new $n ms"
    echo "$o $n" >> results.txt
done
median() { sort -n -k"$1" results.txt | awk -v k="$1" '{ v[NR] = $k } END { print v[int((NR + 1) / 2)] }'; }
o=$(median 1) n=$(median 2)
echo "median: old $o ms, new $n ms, new/old $(awk -v o="$o" -v n="$n" 'BEGIN { printf "%.2f", n / o }')"
