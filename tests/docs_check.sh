#!/usr/bin/env bash
# Every symbol the shared library exports is documented in the headers'
# reference: Doxygen, run with the `docs` target's configuration (warnings,
# an undocumented declaration among them, are errors), must finish without
# a warning, and its index must give each exported name a text.  The second
# half catches what Doxygen does not warn about: a header without its
# \file block, whose declarations it leaves out silently.
#   docs_check.sh <Doxyfile of the docs target> <nm> <libkolvane.so>
# Skipped (77) where doxygen or python3 is missing, or the build was
# configured without doxygen (no Doxyfile).
set -euo pipefail
doxyfile=$1 nm=$2 lib=$3
command -v doxygen >/dev/null || { echo "doxygen is not installed (scripts/install-deps --docs)"; exit 77; }
command -v python3 >/dev/null || { echo "python3 is not installed"; exit 77; }
[ -f "$doxyfile" ] || { echo "no $doxyfile: configure again once doxygen is installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The same configuration, its output in a directory of its own: the index
# as XML, no pages.
status=0
{ cat "$doxyfile"; printf '%s\n' "OUTPUT_DIRECTORY=$work" GENERATE_HTML=NO GENERATE_XML=YES \
      QUIET=YES WARN_LOGFILE=; } | doxygen - >"$work/out" 2>"$work/warnings" || status=$?
if [ "$status" -ne 0 ] || [ -s "$work/warnings" ]; then
    echo "doxygen (status $status):" >&2; cat "$work/warnings" >&2; exit 1
fi

"$nm" -D --defined-only "$lib" | awk '{ print $NF }' | grep -v '^__odr_asan[.]' |
    sort -u >"$work/exported"
[ -s "$work/exported" ] || { echo "no exported symbol in $lib" >&2; exit 1; }

python3 - "$work/xml" "$work/exported" <<'EOF'
import sys, pathlib, xml.etree.ElementTree as ET
xml, exported = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]).read_text().split()
def text(element):
    return "".join("".join(element.find(part).itertext())
                   for part in ("briefdescription", "detaileddescription")).strip()
# A header without its \file block is left out of the pages, its
# declarations' texts with it, though the index still holds them.
documented, bare = set(), []
for path in xml.glob("*_8h.xml"):
    header = ET.parse(path).getroot().find("compounddef")
    if not text(header):
        bare.append(header.findtext("compoundname"))
        continue
    documented.update(m.findtext("name") for m in header.iter("memberdef") if text(m))
missing = [name for name in exported if name not in documented]
if bare:
    print("headers without a \\file block:", *bare, sep="\n  ", file=sys.stderr)
if missing:
    print("exported, but without a text in the reference:", *missing, sep="\n  ", file=sys.stderr)
if bare or missing:
    sys.exit(1)
print(f"{len(exported)} exported symbols, each documented; doxygen without a warning")
EOF
