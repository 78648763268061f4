#!/usr/bin/env bash
# The manual page renders without a warning (groff -ww, else mandoc's lint;
# skipped with status 77 when neither is installed), names the project's
# version, quotes the tool's own messages, and documents exactly the
# commands that `kolvane --help` lists, each under its usage line.
#   man_check.sh <kolvane.1> <project version> <kolvane program>
set -euo pipefail
page=$1 version=$2 tool=$3
if command -v groff >/dev/null; then
    warnings=$(groff -ww -z -man "$page" 2>&1) || warnings="groff failed: $warnings"
    render() { groff -man -Tascii -P-cbou "$page" 2>/dev/null; }
elif command -v mandoc >/dev/null; then
    warnings=$(mandoc -Tlint -W warning "$page" 2>&1) || true
    render() { mandoc -Tascii "$page" | col -b; }
else
    echo "neither groff nor mandoc is installed: the manual page is not checked"
    exit 77
fi
[ -z "$warnings" ] || { echo "$warnings" >&2; exit 1; }

grep -q "^\.TH KOLVANE 1 .*\"kolvane $version\"" "$page" \
    || { echo "the page's .TH line does not name kolvane $version" >&2; exit 1; }

# The page as a reader sees it, on one line: a phrase is found whatever
# the line breaks.
text=" $(render | tr -s '[:space:]' ' ') "
has() { [[ $text == *" $1"* ]]; }

# Each line of each refusal of the three-argument form appears in the page.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for args in "" "0 $work/pub $work/priv"; do
    message=$(timeout 60 "$tool" $args 2>&1 >/dev/null) &&
        { echo "kolvane $args succeeded" >&2; exit 1; }
    while IFS= read -r line; do
        has "$line" || { echo "the page lacks: $line" >&2; exit 1; }
    done <<< "$message"
done

# The commands of the overview, and the page's: one section per command,
# its heading the command's usage line.
listed=$("$tool" --help | sed -n '/^Commands:$/,/^$/s/^  \([a-z]\{1,\}\) .*/\1/p')
[ -n "$listed" ] || { echo "kolvane --help lists no command" >&2; exit 1; }
for name in $listed; do
    usage=$("$tool" help "$name" | head -1)
    has "${usage#Usage: }" || { echo "the page lacks the usage line: ${usage#Usage: }" >&2; exit 1; }
done
documented=$(sed -n 's/^\.SS "kolvane \([a-z]\{1,\}\).*/\1/p' "$page")
[ "$(sort <<< "$documented")" = "$(sort <<< "$listed")" ] ||
    { echo "the page documents: $(echo $documented); the tool lists: $(echo $listed)" >&2; exit 1; }
for status in 0 1 2; do
    sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$page" | grep -qx "\.B $status" ||
        { echo "the page's EXIT STATUS lacks $status" >&2; exit 1; }
done
echo "manual page: no warning, version $version, the tool's messages, its $(wc -w <<< "$listed") commands"
