#!/usr/bin/env bash
# The manual page renders without a warning (groff -ww, else mandoc's lint;
# skipped with status 77 when neither is installed), names the project's
# version, and quotes the tool's own messages.
#   man_check.sh <kolvane.1> <project version> <kolvane program>
set -euo pipefail
page=$1 version=$2 tool=$3
if command -v groff >/dev/null; then
    warnings=$(groff -ww -z -man "$page" 2>&1) || warnings="groff failed: $warnings"
elif command -v mandoc >/dev/null; then
    warnings=$(mandoc -Tlint -W warning "$page" 2>&1) || true
else
    echo "neither groff nor mandoc is installed: the manual page is not checked"
    exit 77
fi
[ -z "$warnings" ] || { echo "$warnings" >&2; exit 1; }

grep -q "^\.TH KOLVANE 1 .*\"kolvane $version\"" "$page" \
    || { echo "the page's .TH line does not name kolvane $version" >&2; exit 1; }
# Each refusal message, as the tool prints it, appears in the page.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for args in "" "0 $work/pub $work/priv"; do
    message=$(timeout 60 "$tool" $args 2>&1 >/dev/null) &&
        { echo "kolvane $args succeeded" >&2; exit 1; }
    grep -qF "$message" "$page" || { echo "the page lacks: $message" >&2; exit 1; }
done
echo "manual page: no warning, version $version, the tool's messages"
