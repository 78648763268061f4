// NUCOMP composition and NUDUPL squaring (Shanks): the composite is never
// formed at full size; instead one coefficient k is reduced modulo a1' by a
// partial extended Euclidean algorithm that stops at L = floor(|D|^(1/4)),
// and the nearly reduced form built from its remainders and cofactors is
// finished by qform_normalize_reduce.
//
// The module keeps 56 working integers in each context (its L is the
// group's): the quotient and remainder of a division step; the extended
// gcd's scratch limbs; the 28 quantities of NUCOMP named below, of which NUDUPL
// uses a subset (l and c1 mod d' have none of their own: they live in e and
// z, which are free until the composite is formed); and (a, |b|, c) of the
// last few forms it met, with their D, so that an exponentiation, which
// composes and squares recent results and the same base again and again,
// takes their c from there instead of deriving it again.  h is read from d
// or hd, and d', a1', a2' and s' from d and the operands' own integers
// wherever h = 1, so that nothing is copied for them.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "base/secret.h"
#include "classgroup/context.h"
#include "classgroup/digits.h"
#include "classgroup/euclid_steps.h"
#include "classgroup/gcdext.h"
#include "classgroup/internal.h"
#include "classgroup/nucomp.h"

namespace kolvane {

// Most quantities are of the size of a or of L; the products of the
// composite about twice the bits of D.
void nucomp_init(nucomp_block &b, mp_bitcnt_t bits) {
    for (mpz_ptr i : {b.q, b.t, b.c1, b.c2, b.s, b.m, b.d, b.u, b.v, b.hd, b.x, b.dd, b.a1d, b.a2d,
                      b.sd, b.k, b.R1, b.C1, b.R0, b.C0, b.M1, b.M2, b.p1, b.p2, b.w, b.e, b.z,
                      b.A, b.B, b.C, b.known_D})
        working_init(i, 2 * bits);
    // gcdext::inverse_scratch for an a of half the bits of D (nothing for
    // a context that names no size).
    working_init(b.gcd_store, bits == 0 ? 0 : 5 * bits + 40 * GMP_NUMB_BITS);
    for (int i = 0; i < known_capacity; ++i) {
        for (mpz_ptr x : {b.known_store[i].a, b.known_store[i].b, b.known_store[i].c})
            working_init(x, bits);
        b.known[i] = &b.known_store[i];
    }
    b.known_count = 0;
}

void nucomp_clear(nucomp_block &b) {
    for (mpz_ptr i : {b.q, b.t, b.c1, b.c2, b.s, b.m, b.d, b.u, b.v, b.hd, b.x, b.dd, b.a1d, b.a2d,
                      b.sd, b.k, b.R1, b.C1, b.R0, b.C0, b.M1, b.M2, b.p1, b.p2, b.w, b.e, b.z,
                      b.A, b.B, b.C, b.known_D, b.gcd_store})
        working_clear(i);
    for (known_form &f : b.known_store)
        for (mpz_ptr i : {f.a, f.b, f.c}) working_clear(i);
}

}  // namespace kolvane

namespace {

using kolvane::known_capacity;
using kolvane::known_form;
using kolvane::nucomp_block;

// a1' = a1/h, a2' = a2/h and s' = s/h into a1d, a2d and sd (exact).
void divide_by_h(nucomp_block &n, const mpz_t h, const mpz_t a1, const mpz_t a2) {
    mpz_divexact(n.a1d, a1, h);
    mpz_divexact(n.a2d, a2, h);
    mpz_divexact(n.sd, n.s, h);
}

// r <- the symmetric residue of r modulo n, in (-n/2, n/2]; t is scratch.
void symmetric_mod(mpz_t r, const mpz_t n, mpz_t t) {
    mpz_mod(r, r, n);
    mpz_mul_2exp(t, r, 1);
    if (mpz_cmp(n, t) < 0) mpz_sub(r, r, n);
}

// Forgets the known forms if the discriminant changed; run once at the
// start of each operation.
void check_known_disc(nucomp_block &n, const kolvane_group *g) {
    if (mpz_cmp(n.known_D, g->D) == 0) return;
    mpz_set(n.known_D, g->D);
    n.known_count = 0;
}

// Puts (a, |b|, c) first among the known forms, dropping the least recently
// used one when the list is full.
void remember(nucomp_block &n, const mpz_t a, const mpz_t b, const mpz_t c) {
    if (n.known_count < known_capacity) ++n.known_count;
    known_form *slot = n.known[n.known_count - 1];
    std::copy_backward(n.known, n.known + n.known_count - 1, n.known + n.known_count);
    n.known[0] = slot;
    mpz_set(slot->a, a);
    mpz_abs(slot->b, b);
    mpz_set(slot->c, c);
}

// c <- (b^2 - D)/4a for f: copied when f is a known form (the same a, |b|
// and D give the same c), derived otherwise; returns whether it was
// derived.  The caller remembers derived operands once it has looked up
// all of them, so that one operand is never found because of the other.
bool third_coefficient(kolvane_context *ctx, const kolvane_group *g, mpz_t c, const qform *f) {
    nucomp_block &n = ctx->nucomp;
    for (int i = 0; i < n.known_count; ++i) {
        known_form *kf = n.known[i];
        if (mpz_cmp(f->a, kf->a) != 0 || mpz_cmpabs(f->b, kf->b) != 0) continue;
        mpz_set(c, kf->c);
        std::copy_backward(n.known, n.known + i, n.known + i + 1);
        n.known[0] = kf;
        return false;
    }
    KOLVANE_COUNT(ctx, derived_c);
    kolvane::derive_c(c, g, f);
    return true;
}

// r <- the reduced form of (A, B, C), remembering it for third_coefficient.
void finish(kolvane_context *ctx, [[maybe_unused]] const kolvane_group *g, qform *r) {
    nucomp_block &n = ctx->nucomp;
    kolvane_qform_normalize_reduce(ctx, r, n.A, n.B, n.C);
    KOLVANE_CHECK(kolvane::has_discriminant(ctx, r->a, r->b, n.C, g->D));
    remember(n, r->a, r->b, n.C);
}

// h = gcd(a1, a2, s) and a1' = a1/h, a2' = a2/h, s' = s/h: the operands'
// own integers where h = 1, quotients otherwise.
struct operands_over_h {
    mpz_srcptr h, a1, a2, s;
};

// The three cases of NUCOMP, with d = gcd(a1, a2) and v in place: d = 1; d
// divides s, so h = d; and otherwise h = gcd(d, s) = x·s (mod d), possibly
// 1.  Sets k, the coefficient that partial_euclid reduces modulo a1'.
operands_over_h case_analysis(kolvane_context *ctx, mpz_srcptr a1, mpz_srcptr a2) {
    nucomp_block &n = ctx->nucomp;
    operands_over_h op = {n.d, a1, a2, n.s};
    if (mpz_cmp_ui(n.d, 1) == 0) {
        KOLVANE_COUNT(ctx, compose_case1);
        mpz_mul(n.k, n.v, n.m);
        mpz_neg(n.k, n.k);
        return op;
    }
    if (mpz_divisible_p(n.s, n.d)) {
        KOLVANE_COUNT(ctx, compose_case2);
        divide_by_h(n, n.d, a1, a2);
        op = {n.d, n.a1d, n.a2d, n.sd};
        mpz_mul(n.k, n.v, n.m);
        mpz_neg(n.k, n.k);
        return op;
    }
    mpz_set(n.u, n.d);
    mpz_submul(n.u, n.v, a2);
    mpz_divexact(n.u, n.u, a1);
    mpz_gcdext(n.hd, n.x, nullptr, n.s, n.d);
    op.h = n.hd;
    mpz_srcptr dp = n.d;
    if (mpz_cmp_ui(n.hd, 1) > 0) {
        KOLVANE_COUNT(ctx, compose_case3_hgt1);
        divide_by_h(n, n.hd, a1, a2);
        mpz_divexact(n.dd, n.d, n.hd);
        op = {n.hd, n.a1d, n.a2d, n.sd};
        dp = n.dd;
    } else {
        KOLVANE_COUNT(ctx, compose_case3_h1);
    }
    // l = -x·(u·(c2 mod d') + v·(c1 mod d')) mod d', held in e.
    mpz_mod(n.z, n.c1, dp);
    mpz_mod(n.e, n.c2, dp);
    mpz_mul(n.e, n.e, n.u);
    mpz_addmul(n.e, n.v, n.z);
    mpz_neg(n.e, n.e);
    mpz_mul(n.e, n.e, n.x);
    mpz_mod(n.e, n.e, dp);
    // k = (a1'/d')·l - v·(m/d')
    mpz_divexact(n.k, op.a1, dp);
    mpz_mul(n.k, n.k, n.e);
    mpz_divexact(n.z, n.m, dp);
    mpz_submul(n.k, n.v, n.z);
    return op;
}

// (A, B, C) <- the composite when partial_euclid made no step (C0 = 0).
void compose_without_steps(kolvane_context *ctx, const operands_over_h &op, const mpz_t b2) {
    nucomp_block &n = ctx->nucomp;
    KOLVANE_COUNT(ctx, compose_no_step);
    mpz_mul(n.p1, op.a2, n.R1);
    mpz_add(n.e, n.p1, n.m);
    mpz_divexact(n.e, n.e, n.R0);
    mpz_set(n.z, n.c2);
    mpz_addmul(n.z, n.R1, op.s);
    mpz_divexact(n.z, n.z, n.R0);
    mpz_mul(n.A, op.a2, n.R0);
    mpz_mul_2exp(n.B, n.p1, 1);
    mpz_add(n.B, n.B, b2);
    mpz_mul(n.C, n.R1, n.e);
    mpz_addmul(n.C, op.h, n.z);
}

// (A, B, C) <- the composite from the remainders and cofactors of the steps.
void compose_after_steps(kolvane_context *ctx, const operands_over_h &op) {
    nucomp_block &n = ctx->nucomp;
    KOLVANE_COUNT(ctx, compose_steps);
    const bool by_h = mpz_cmp_ui(op.h, 1) > 0;
    mpz_mul(n.M1, n.m, n.C0);
    mpz_addmul(n.M1, op.a2, n.R0);
    mpz_divexact(n.M1, n.M1, op.a1);
    mpz_mul(n.p1, n.M1, n.R1);
    mpz_add(n.e, n.p1, n.m);
    mpz_divexact(n.e, n.e, n.R0);
    mpz_mul(n.M2, op.s, n.R0);
    mpz_addmul(n.M2, n.c2, n.C0);
    mpz_divexact(n.M2, n.M2, op.a1);
    mpz_mul(n.p2, n.M2, n.C1);
    mpz_sub(n.w, n.p2, op.s);
    mpz_divexact(n.z, n.w, n.C0);
    if (by_h) {
        mpz_mul(n.C1, n.C1, op.h);
        mpz_mul(n.C0, n.C0, op.h);
    }
    mpz_mul(n.A, n.R0, n.M1);
    mpz_addmul(n.A, n.C0, n.M2);
    // B = 2·p1 + m + h·(w + p2)
    mpz_add(n.B, n.w, n.p2);
    if (by_h) mpz_mul(n.B, n.B, op.h);
    mpz_add(n.B, n.B, n.m);
    mpz_addmul_ui(n.B, n.p1, 2);
    mpz_mul(n.C, n.R1, n.e);
    mpz_addmul(n.C, n.C1, n.z);
}

}  // namespace

namespace kolvane {

// Steps are taken in batches, each applied to the remainders and cofactors
// at once: Lehmer steps on three leading limbs down to about L, Lehmer
// batches on single-limb digits for the last stretch, and one division
// step where neither can decide the quotient (a large quotient, or the
// first steps when k < 0 or k >= A, before the remainders share their sign
// and the cofactors alternate).  A step is made exactly when |R1| > L: the
// quotients are those of the division steps, so the outputs are identical
// to stepping one division at a time.
void partial_euclid(kolvane_context *ctx, const kolvane_group *g, mpz_t R1, mpz_t C1, mpz_t R0,
                    mpz_t C0, const mpz_t A, const mpz_t k) {
    mpz_ptr q = ctx->nucomp.q, t = ctx->nucomp.t;
    mpz_srcptr L = g->L;
    mpz_set(R0, A);
    mpz_set_ui(C0, 0);
    mpz_set(R1, k);
    mpz_set_ui(C1, 1);
    bool odd = false;  // the parity of the number of steps
    while (mpz_cmpabs(R1, L) > 0) {
        // Once R0 and R1 share their sign, the floor quotients are those of
        // Euclid's algorithm on |R0| > |R1|.
        if (mpz_sgn(R0) == mpz_sgn(R1) && mpz_cmpabs(R0, R1) > 0) {
            if (mpz_sgn(C0) != mpz_sgn(C1) &&
                leading_limb_steps(R0, R1, C0, C1, q, t, L, odd))
                continue;
            const digits::word_matrix mat = digits::lehmer_batch(R0, R1, L);
            if (mat.steps != 0) {
                digits::apply(R0, R1, mat, q);
                digits::apply(C0, C1, mat, q);
                odd ^= (mat.steps & 1) != 0;
                continue;
            }
        }
        mpz_fdiv_qr(q, t, R0, R1);
        mpz_submul(C0, q, C1);
        mpz_swap(C0, C1);
        mpz_swap(R0, R1);
        mpz_swap(R1, t);
        odd = !odd;
    }
    if (odd) {
        mpz_neg(R1, R1);
        mpz_neg(C1, C1);
    }
    // The batches stepped exactly as far as the division steps would: to
    // the first remainder within L, and not beyond.
    KOLVANE_CHECK(mpz_cmpabs(R1, L) <= 0 && (mpz_sgn(C0) == 0 || mpz_cmpabs(R0, L) > 0));
}

void forget_known_forms(kolvane_context *ctx) { ctx->nucomp.known_count = 0; }

void disguise(kolvane_context *ctx, const kolvane_group *g, qform *f, unsigned long shift) {
    nucomp_block &n = ctx->nucomp;
    check_known_disc(n, g);
    third_coefficient(ctx, g, n.c1, f);
    mpz_addmul_ui(f->a, f->b, shift);
    mpz_mul_ui(n.z, n.c1, shift);
    mpz_addmul_ui(f->a, n.z, shift);
    mpz_addmul_ui(f->b, n.z, 2);
    remember(n, f->a, f->b, n.c1);
}

void wipe_composition_scratch(kolvane_context *ctx) {
    nucomp_block &n = ctx->nucomp;
    for (mpz_ptr i : {n.q, n.t, n.c1, n.c2, n.s, n.m, n.d, n.u, n.v, n.hd, n.x, n.dd, n.a1d, n.a2d,
                      n.sd, n.k, n.R1, n.C1, n.R0, n.C0, n.M1, n.M2, n.p1, n.p2, n.w, n.e, n.z, n.A,
                      n.B, n.C, n.gcd_store})
        wipe(i);
    for (known_form &f : n.known_store) {
        wipe(f.a);
        wipe(f.b);
        wipe(f.c);
    }
    n.known_count = 0;
    wipe_reduction_scratch(ctx);
}

#ifdef KOLVANE_TESTING
bool composition_scratch_is_wiped(const kolvane_context *ctx) {
    const nucomp_block &n = ctx->nucomp;
    for (mpz_srcptr i : {n.q, n.t, n.c1, n.c2, n.s, n.m, n.d, n.u, n.v, n.hd, n.x, n.dd, n.a1d,
                         n.a2d, n.sd, n.k, n.R1, n.C1, n.R0, n.C0, n.M1, n.M2, n.p1, n.p2, n.w, n.e,
                         n.z, n.A, n.B, n.C, n.gcd_store})
        if (!is_wiped(i)) return false;
    for (const known_form &f : n.known_store)
        if (!is_wiped(f.a) || !is_wiped(f.b) || !is_wiped(f.c)) return false;
    return reduction_scratch_is_wiped(ctx);
}
#endif

void nucomp(kolvane_context *ctx, const kolvane_group *g, qform *r, const qform *f1,
            const qform *f2) {
    KOLVANE_CHECK_FORM(ctx, g, f1);
    KOLVANE_CHECK_FORM(ctx, g, f2);
    nucomp_block &n = ctx->nucomp;
    if (mpz_cmp(f1->a, f2->a) < 0) std::swap(f1, f2);  // a1 >= a2
    check_known_disc(n, g);
    const bool derived1 = third_coefficient(ctx, g, n.c1, f1),
               derived2 = third_coefficient(ctx, g, n.c2, f2);
    if (derived1) remember(n, f1->a, f1->b, n.c1);
    if (derived2) remember(n, f2->a, f2->b, n.c2);
    mpz_add(n.s, f1->b, f2->b);
    mpz_tdiv_q_2exp(n.s, n.s, 1);
    mpz_sub(n.m, f2->b, n.s);
    // d = gcd(a1, a2) = u·a1 + v·a2; u is derived only where case 3 needs it.
    kolvane::gcdext_cofactor(n.d, n.v, f2->a, f1->a, n.gcd_store);
    const operands_over_h op = case_analysis(ctx, f1->a, f2->a);
    symmetric_mod(n.k, op.a1, n.t);
    kolvane::partial_euclid(ctx, g, n.R1, n.C1, n.R0, n.C0, op.a1, n.k);
    if (mpz_sgn(n.C0) == 0)
        compose_without_steps(ctx, op, f2->b);
    else
        compose_after_steps(ctx, op);
    finish(ctx, g, r);
    KOLVANE_CHECK_REDUCED(ctx, g, r);
}

}  // namespace kolvane

extern "C" {

// With one operand small, a2 below about the fourth root of |D|, NUCOMP's
// fixed bound makes it run half of Euclid's algorithm on a1' only to leave a
// form far from reduced; the classical composite, of a just above a1, is
// then several times cheaper to form and reduce.  Both methods end in the
// unique reduced form of the product class, so the choice is invisible.
void kolvane_qform_compose(kolvane_context *ctx, const kolvane_group *g, qform *r,
                           const qform *f1, const qform *f2) {
    KOLVANE_COUNT(ctx, compose_calls);
    const mpz_srcptr a_small = mpz_cmp(f1->a, f2->a) < 0 ? f1->a : f2->a;
    if (mpz_sizeinbase(a_small, 2) <= mpz_sizeinbase(g->L, 2)) {
        KOLVANE_COUNT(ctx, compose_classic_route);
        kolvane_qform_compose_classic(ctx, g, r, f1, f2);
        return;
    }
    kolvane::nucomp(ctx, g, r, f1, f2);
}

void kolvane_qform_square(kolvane_context *ctx, const kolvane_group *g, qform *r, const qform *f) {
    KOLVANE_CHECK_FORM(ctx, g, f);
    nucomp_block &n = ctx->nucomp;
    KOLVANE_COUNT(ctx, square_calls);
    check_known_disc(n, g);
    if (third_coefficient(ctx, g, n.c1, f)) remember(n, f->a, f->b, n.c1);
    const mpz_srcptr a = f->a, b = f->b;
    // g = gcd(a, b) = u·a + v·b, kept in NUCOMP's d; only v is needed.
    const mpz_ptr gcd = n.d;
    kolvane::gcdext_cofactor(gcd, n.v, b, a, n.gcd_store);
    const bool scaled = mpz_cmp_ui(gcd, 1) > 0;
    mpz_srcptr ap = a, bp = b;  // a' = a/g and b' = b/g
    if (scaled) {
        mpz_divexact(n.a1d, a, gcd);
        mpz_divexact(n.sd, b, gcd);
        ap = n.a1d;
        bp = n.sd;
    }
    mpz_mul(n.k, n.c1, n.v);
    mpz_neg(n.k, n.k);
    symmetric_mod(n.k, ap, n.t);
    kolvane::partial_euclid(ctx, g, n.R1, n.C1, n.R0, n.C0, ap, n.k);

    // R0^2, R1^2 and B's 2·R0·R1, the one product A, B and C share.
    mpz_mul(n.p2, n.R0, n.R0);
    mpz_mul(n.w, n.R1, n.R1);
    mpz_mul(n.B, n.R0, n.R1);
    mpz_mul_2exp(n.B, n.B, 1);
    if (mpz_sgn(n.C0) == 0) {
        KOLVANE_COUNT(ctx, square_no_step);
        mpz_set(n.z, n.c1);
        mpz_addmul(n.z, bp, n.R1);
        mpz_divexact(n.z, n.z, n.R0);
        mpz_add(n.B, n.B, b);
        mpz_swap(n.A, n.p2);
        mpz_swap(n.C, n.w);
        mpz_addmul(n.C, gcd, n.z);
    } else {
        KOLVANE_COUNT(ctx, square_steps);
        mpz_mul(n.M2, n.c1, n.C0);
        mpz_addmul(n.M2, bp, n.R0);
        mpz_divexact(n.M2, n.M2, ap);
        mpz_mul(n.p1, n.M2, n.C1);
        mpz_sub(n.z, n.p1, bp);
        mpz_divexact(n.z, n.z, n.C0);
        mpz_addmul(n.p1, n.C0, n.z);
        if (scaled) {
            KOLVANE_COUNT(ctx, square_g_gt1);
            mpz_mul(n.p1, n.p1, gcd);
            mpz_mul(n.C1, n.C1, gcd);
            mpz_mul(n.C0, n.C0, gcd);
        }
        mpz_add(n.B, n.B, n.p1);
        mpz_swap(n.A, n.p2);
        mpz_addmul(n.A, n.M2, n.C0);
        mpz_swap(n.C, n.w);
        mpz_addmul(n.C, n.z, n.C1);
    }
    finish(ctx, g, r);
    KOLVANE_CHECK_REDUCED(ctx, g, r);
}

}  // extern "C"
