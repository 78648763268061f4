// Reduction of positive definite forms, and the classical composition and
// squaring formulas, which end in it and share its working integers.  Of
// the 14, the reduction's exact passes need four; five more serve the
// classical formulas, and five the batches of passes on leading digits.
#include <algorithm>
#include <climits>
#include <initializer_list>

#include "base/secret.h"
#include "classgroup/context.h"
#include "classgroup/digits.h"
#include "classgroup/internal.h"

namespace kolvane {

// The products of the classical formulas and the batches have about twice
// the bits of D.
void reduce_init(reduce_block &b, mp_bitcnt_t bits) {
    for (mpz_ptr x : {b.C, b.Q, b.P, b.T, b.G, b.X, b.Y, b.W, b.V, b.Na, b.Nb, b.Nc, b.S0, b.S1})
        working_init(x, 2 * bits);
}

void reduce_clear(reduce_block &b) {
    for (mpz_ptr x : {b.C, b.Q, b.P, b.T, b.G, b.X, b.Y, b.W, b.V, b.Na, b.Nb, b.Nc, b.S0, b.S1})
        working_clear(x);
}

}  // namespace kolvane

namespace {

using kolvane::reduce_block;

// Reduction of a form far from reduced, in batches on leading digits.  The
// passes of qform_normalize_reduce are run on the top digits of (a, b, c),
// where b^2 - 4ac is negligible, accumulating the unimodular matrix M they
// amount to; M is then applied to the whole form at once.  Digits of
// two bits less than a limb keep every digit product in a double limb; a
// batch stops while the matrix entries are small against the digits
// (entry^2 · 2^4 < a), beyond which the digits no longer steer.  Whatever
// the digits did, f∘M is a properly equivalent form, so the reduced form
// that the exact passes reach afterwards is the same; a batch is kept only
// if it lowers a + c, so there are finitely many.
using kolvane::digits::digit_bits;
using kolvane::digits::dword;
using kolvane::digits::word;
using kolvane::digits::word_matrix;
// Entries below 2^(digit_bits/4): their squares and products, the
// coefficients of f∘M in combine, stay far within a word.
constexpr word form_entry_limit = word(1) << (digit_bits / 4);

// The passes of the exact loop on the digits x = (a, b, c) / 2^sh, while
// they are trustworthy; each pass is (a, b, c) -> (c, -b, a) followed by
// b -> b - 2aq, that is M <- M·[[0, -1], [1, -q]].
word_matrix digit_passes(word a, word b, word c) {
    word_matrix m;
    while (a > c || b > a || b <= -a) {
        const word na = c, nb0 = -b;
        if (na <= 0) break;
        const word t = 2 * na;
        word q = nb0 / t;
        if (nb0 % t != 0 && nb0 < 0) --q;
        word pb = nb0 - q * t;
        if (pb > na) {
            pb -= t;
            ++q;
        }
        const dword nc = dword(a) - (dword(nb0) - dword(na) * q) * q;
        if (nc <= 0 || nc > dword(LONG_MAX)) break;
        const dword n01 = -dword(m.m00) - dword(q) * m.m01;
        const dword n11 = -dword(m.m10) - dword(q) * m.m11;
        const dword big = std::max(n01 < 0 ? -n01 : n01, n11 < 0 ? -n11 : n11);
        if (big >= form_entry_limit || big * big * 16 >= dword(na)) break;
        m.m00 = m.m01;
        m.m10 = m.m11;
        m.m01 = static_cast<word>(n01);
        m.m11 = static_cast<word>(n11);
        a = na;
        b = pb;
        c = static_cast<word>(nc);
        ++m.steps;
    }
    return m;
}

// out <- a·x + b·y + c·z for word coefficients.
void combine(mpz_t out, const mpz_t a, const mpz_t b, const mpz_t c, word x, word y, word z) {
    mpz_mul_si(out, a, x);
    if (y >= 0)
        mpz_addmul_ui(out, b, static_cast<unsigned long>(y));
    else
        mpz_submul_ui(out, b, static_cast<unsigned long>(-y));
    if (z >= 0)
        mpz_addmul_ui(out, c, static_cast<unsigned long>(z));
    else
        mpz_submul_ui(out, c, static_cast<unsigned long>(-z));
}

// (r.a, r.b, c) <- an equivalent form nearer to reduction by one batch of
// digit passes, if the digits allow two passes or more and the batch lowers
// a + c; returns whether it did.
bool reduce_batch(reduce_block &s, qform *r, mpz_t c) {
    const size_t bits = std::max({mpz_sizeinbase(r->a, 2), mpz_sizeinbase(r->b, 2),
                                  mpz_sizeinbase(c, 2)});
    if (bits <= 2 * GMP_NUMB_BITS) return false;
    const size_t sh = bits - digit_bits;
    word b = static_cast<word>(kolvane::digits::top_bits(r->b, sh));
    if (mpz_sgn(r->b) < 0) b = -b;
    const word_matrix m = digit_passes(static_cast<word>(kolvane::digits::top_bits(r->a, sh)), b,
                                       static_cast<word>(kolvane::digits::top_bits(c, sh)));
    if (m.steps < 2) return false;
    // f∘M: a' = f(m00, m10), c' = f(m01, m11), b' the polar form.
    combine(s.Na, r->a, r->b, c, m.m00 * m.m00, m.m00 * m.m10, m.m10 * m.m10);
    combine(s.Nc, r->a, r->b, c, m.m01 * m.m01, m.m01 * m.m11, m.m11 * m.m11);
    mpz_add(s.S0, r->a, c);
    mpz_add(s.S1, s.Na, s.Nc);
    if (mpz_cmp(s.S1, s.S0) >= 0) return false;
    combine(s.Nb, r->a, r->b, c, 2 * m.m00 * m.m01, m.m00 * m.m11 + m.m01 * m.m10,
            2 * m.m10 * m.m11);
    mpz_swap(r->a, s.Na);
    mpz_swap(r->b, s.Nb);
    mpz_swap(c, s.Nc);
    return true;
}

// -a < b <= a and a < c: reduced, and no pass is needed.
bool reduced_below_c(const qform *r, const mpz_t c) {
    return (mpz_cmpabs(r->a, r->b) > 0 || mpz_cmp(r->a, r->b) == 0) && mpz_cmp(r->a, c) < 0;
}

// (r.a, r.b, c) <- the reduced form of (r.a, r.b, c), a positive definite form.
void reduce_in_place(reduce_block &s, qform *r, mpz_t c) {
    // Already reduced with a < c: the common case for results of NUCOMP.
    if (reduced_below_c(r, c)) return;
    for (;;) {
        // Far from reduced: many passes at once, where the digits allow.
        if (reduce_batch(s, r, c)) {
            if (reduced_below_c(r, c)) return;
            continue;
        }
        // (a, b, c) -> (c, -b, a), then b -> b - 2aq with -a < b <= a.
        mpz_swap(r->a, c);
        mpz_neg(r->b, r->b);
        mpz_mul_2exp(s.T, r->a, 1);
        mpz_fdiv_qr(s.Q, s.P, r->b, s.T);
        if (mpz_cmp(s.P, r->a) > 0) {
            mpz_sub(s.P, s.P, s.T);
            mpz_add_ui(s.Q, s.Q, 1);
        }
        mpz_add(s.T, r->b, s.P);
        mpz_mul(s.T, s.T, s.Q);
        mpz_tdiv_q_2exp(s.Q, s.T, 1);
        mpz_sub(c, c, s.Q);
        mpz_set(r->b, s.P);
        const int ac = mpz_cmp(r->a, c);
        if (ac > 0) continue;
        if (ac == 0 && mpz_sgn(r->b) < 0) mpz_neg(r->b, r->b);
        return;
    }
}

// The last step of both classical formulas: r <- the reduced form of
// (A, B + b2 mod 2A), with A in r.a, B in r.b and b2 (the b of the second
// operand, or of the squared one) in V.
void finish_classic(kolvane_context *ctx, const kolvane_group *g, qform *r) {
    reduce_block &s = ctx->reduce;
    mpz_add(r->b, r->b, s.V);
    mpz_mul_2exp(s.W, r->a, 1);
    mpz_mod(r->b, r->b, s.W);
    kolvane_qform_reduce(ctx, g, r, r);
    KOLVANE_CHECK(kolvane::has_discriminant(ctx, r->a, r->b, s.C, g->D));
}

#ifdef KOLVANE_CHECKING
// -a < b <= a, a <= c, and b >= 0 where a = c: the reduced form.
bool is_reduced(const qform *r, const mpz_t c) {
    const int ac = mpz_cmp(r->a, c);
    return mpz_sgn(r->a) > 0 && (mpz_cmpabs(r->a, r->b) > 0 || mpz_cmp(r->a, r->b) == 0) &&
           (ac < 0 || (ac == 0 && mpz_sgn(r->b) >= 0));
}
#endif

}  // namespace

namespace kolvane {

void wipe_reduction_scratch(kolvane_context *ctx) {
    reduce_block &b = ctx->reduce;
    for (mpz_ptr x : {b.C, b.Q, b.P, b.T, b.G, b.X, b.Y, b.W, b.V, b.Na, b.Nb, b.Nc, b.S0, b.S1})
        wipe(x);
}

#ifdef KOLVANE_TESTING
bool reduction_scratch_is_wiped(const kolvane_context *ctx) {
    const reduce_block &b = ctx->reduce;
    for (mpz_srcptr x : {b.C, b.Q, b.P, b.T, b.G, b.X, b.Y, b.W, b.V, b.Na, b.Nb, b.Nc, b.S0, b.S1})
        if (!is_wiped(x)) return false;
    return true;
}
#endif

// c <- (b^2 - D) / 4a; exact for a form of g's discriminant.
void derive_c(mpz_t c, const kolvane_group *g, const qform *f) {
    mpz_neg(c, g->D);
    mpz_addmul(c, f->b, f->b);
    mpz_divexact(c, c, f->a);
    mpz_tdiv_q_2exp(c, c, 2);
}

}  // namespace kolvane

extern "C" {

void kolvane_qform_normalize_reduce(kolvane_context *ctx, qform *r, const mpz_t a, const mpz_t b,
                                    mpz_t c) {
    KOLVANE_CHECK(mpz_sgn(a) > 0 && mpz_sgn(c) > 0);
    mpz_set(r->a, a);
    mpz_set(r->b, b);
    reduce_in_place(ctx->reduce, r, c);
    KOLVANE_CHECK(is_reduced(r, c));
}

void kolvane_qform_reduce(kolvane_context *ctx, const kolvane_group *g, qform *r, const qform *f) {
    KOLVANE_CHECK_FORM(ctx, g, f);
    mpz_ptr C = ctx->reduce.C;
    kolvane::derive_c(C, g, f);
    kolvane_qform_normalize_reduce(ctx, r, f->a, f->b, C);
    KOLVANE_CHECK_REDUCED(ctx, g, r);
}

// With e = gcd(a1, a2, (b1 + b2)/2) = u·a1 + v·a2 + w·(b1 + b2)/2:
// A = a1·a2 / e^2 and B = b2 + (v·a2·(b1 - b2) + w·(D - b2^2)/2) / e (mod 2A).
void kolvane_qform_compose_classic(kolvane_context *ctx, const kolvane_group *g, qform *r,
                                   const qform *f1, const qform *f2) {
    KOLVANE_CHECK_FORM(ctx, g, f1);
    KOLVANE_CHECK_FORM(ctx, g, f2);
    reduce_block &s = ctx->reduce;
    mpz_gcdext(s.G, s.X, s.Y, f1->a, f2->a);
    mpz_set(s.V, f2->b);
    mpz_add(s.X, f1->b, f2->b);  // X now holds s = (b1 + b2)/2
    mpz_tdiv_q_2exp(s.X, s.X, 1);
    mpz_sub(r->b, f1->b, f2->b);
    mpz_mul(r->b, r->b, f2->a);
    mpz_mul(r->b, r->b, s.Y);
    mpz_mul(r->a, f1->a, f2->a);
    if (mpz_cmp_ui(s.G, 1) > 0) {
        mpz_gcdext(s.G, s.X, s.Y, s.G, s.X);
        mpz_mul(s.W, s.V, s.V);
        mpz_sub(s.W, g->D, s.W);
        mpz_tdiv_q_2exp(s.W, s.W, 1);
        mpz_mul(r->b, r->b, s.X);
        mpz_addmul(r->b, s.Y, s.W);
        mpz_divexact(r->b, r->b, s.G);
        mpz_mul(s.G, s.G, s.G);
        mpz_divexact(r->a, r->a, s.G);
    }
    finish_classic(ctx, g, r);
}

// With g = gcd(a, b) = x·a + y·b: A = (a/g)^2, B = b + y·(D - b^2)/2g (mod 2A).
void kolvane_qform_square_classic(kolvane_context *ctx, const kolvane_group *g, qform *r,
                                  const qform *f) {
    KOLVANE_CHECK_FORM(ctx, g, f);
    reduce_block &s = ctx->reduce;
    mpz_gcdext(s.G, s.X, s.Y, f->a, f->b);
    mpz_divexact(r->a, f->a, s.G);
    mpz_mul(r->a, r->a, r->a);
    mpz_set(s.V, f->b);
    mpz_mul(r->b, s.V, s.V);
    mpz_sub(r->b, g->D, r->b);
    mpz_mul(r->b, r->b, s.Y);
    mpz_divexact(s.W, r->b, s.G);
    mpz_tdiv_q_2exp(r->b, s.W, 1);
    finish_classic(ctx, g, r);
}

}  // extern "C"
