#!/usr/bin/env bash
# Runs every fuzz harness of a build for a bounded time on a scratch copy of
# its seed corpus, with a memory limit and a limit per input.  Any crash,
# leak, timeout or out-of-memory ends a harness with a non-zero status and
# this script with it.
#   fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}
seconds=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The readers' longest inputs reach past the longest accepted member (9865
# digits); decryption's key has a D of 131 bits, so longer integers are
# refused by their size alone.
for run in pubk_read:12000 privk_read:12000 enc_read:12000 decrypt:512 open:1024; do
    name=${run%:*}
    mkdir -p "$work/$name"
    echo "fuzz_$name: ${seconds} s" >&2
    "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 \
        -max_len="${run#*:}" -print_final_stats=1 -artifact_prefix="$work/" \
        "$work/$name" "$here/corpus/$name" 2>"$work/$name.log" || {
        tail -n 60 "$work/$name.log" >&2
        for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
            [ -e "$crash" ] && { echo "input: $crash" >&2; od -c "$crash" | head -20 >&2; }
        done
        exit 1
    }
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$work/$name.log" >&2 || true
done
