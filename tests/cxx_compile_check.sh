#!/usr/bin/env bash
# The C++ interface's compile-time promises: a control program compiles,
# and each snippet that copies a handle or discards a result does not, for
# that reason (the compiler names a deleted function or the unused result).
#   cxx_compile_check.sh <C++ compiler> <include dir>...
set -euo pipefail
cxx=$1
shift
includes=()
for dir in "$@"; do includes+=(-I"$dir"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# compiles <name> <body>: whether a function of that body compiles, with
# an unused result or temporary (gcc and clang warn of them differently)
# an error.
compiles() {
    cat > "$work/$1.cpp" <<SNIPPET
#include <kolvane/kolvane.hpp>
void f(kolvane::context &ctx, const kolvane::group &g, const kolvane::key_pair &k,
       const kolvane::public_key &pub, kolvane::sealer &s, kolvane::opener &o,
       const kolvane::form &x, std::span<const std::byte> in) {
    (void)ctx; (void)g; (void)k; (void)pub; (void)s; (void)o; (void)x; (void)in;
    $2
}
SNIPPET
    "$cxx" -std=c++20 -fsyntax-only -Werror=unused-result -Werror=unused-value "${includes[@]}" "$work/$1.cpp" \
        > "$work/$1.log" 2>&1
}

status=0
# The control uses every type as the snippets do, with results taken.
if ! compiles control 'kolvane::context moved = std::move(ctx); auto c = kolvane::seal(moved, pub, in);
    auto d = s.update(in); auto e = o.final(); auto y = x * x; kolvane::form z = x; auto p = pub;
    (void)c; (void)d; (void)e; (void)y; (void)z; (void)p;'; then
    echo "the control program does not compile:" >&2; cat "$work/control.log" >&2; exit 1
fi
while IFS='|' read -r name body; do
    case $name in copy_*|assign_*) why=deleted ;; *) why=unused- ;; esac
    if compiles "$name" "$body"; then
        echo "compiles, but must not: $name: $body" >&2; status=1
    elif ! grep -q -- "$why" "$work/$name.log"; then
        echo "refused for another reason than '$why': $name: $body" >&2
        cat "$work/$name.log" >&2; status=1
    fi
done <<'CASES'
copy_context|kolvane::context c = ctx; (void)c;
copy_group|kolvane::group c = g; (void)c;
copy_key_pair|kolvane::key_pair c = k; (void)c;
copy_sealer|kolvane::sealer c = s; (void)c;
copy_opener|kolvane::opener c = o; (void)c;
assign_key_pair|kolvane::key_pair c = kolvane::key_pair::generate(ctx, 64); c = k;
discard_seal|kolvane::seal(ctx, pub, in);
discard_open|kolvane::open(ctx, k, in);
discard_update|s.update(in);
discard_final|o.final();
discard_generate|kolvane::key_pair::generate(ctx, 64);
discard_read|kolvane::public_key::read_file(ctx, "x");
discard_compose|x * x;
discard_pow|x.pow(3);
discard_to_text|pub.to_text(ctx);
discard_sealer|kolvane::sealer{ctx, pub};
discard_context|kolvane::context{1024};
discard_form|kolvane::form(g, "(2,1)");
discard_opener|kolvane::opener(ctx, k);
CASES
[ $status -eq 0 ] && echo "19 snippets refused, the control compiles"
exit $status
