// NUCOMP composition and NUDUPL squaring (Shanks): the composite is never
// formed at full size; instead one coefficient k is reduced modulo a1' by a
// partial extended Euclidean algorithm that stops at L = floor(|D|^(1/4)),
// and the nearly reduced form built from its remainders and cofactors is
// finished by qform_normalize_reduce.
//
// The module keeps 56 working integers: L; the quotient and remainder of a
// division step; the 28 quantities of NUCOMP named below, of which NUDUPL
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
#include "classgroup/digits.h"
#include "classgroup/euclid_steps.h"
#include "classgroup/internal.h"
#include "classgroup/nucomp.h"

mpz_t nucomp_bound;

namespace {

// partial_euclid: quotient and remainder of one step.
mpz_t q, t;
// The named quantities of NUCOMP; NUDUPL uses a subset.
// a1d, a2d, sd, dd hold a1', a2', s', d' where h > 1, and hd holds h in
// case 3.
mpz_t c1, c2, s, m, d, u, v, hd, x, dd, a1d, a2d, sd, k;
mpz_t R1, C1, R0, C0, M1, M2, p1, p2, w, e, z, A, B, C;
// Forms met recently, most recently used first: the results of this module
// and the operands whose c it derived, with that c.  b is kept as |b|, since
// c = (b^2 - D)/4a is the same for a form and its inverse.  They are of
// known_D; another discriminant empties the list.
struct known_form {
    mpz_t a, b, c;
};
constexpr int known_capacity = 8;
known_form known_store[known_capacity];
known_form *known[known_capacity];
int known_count = 0;
mpz_t known_D;

}  // namespace

KOLVANE_STARTUP(nucomp_startup) {
    for (mpz_ptr i : {nucomp_bound, q, t, c1, c2, s, m, d, u, v, hd, x, dd, a1d, a2d,
                      sd, k, R1, C1, R0, C0, M1, M2, p1, p2, w, e, z, A, B, C, known_D})
        mpz_init(i);
    for (int i = 0; i < known_capacity; ++i) {
        mpz_inits(known_store[i].a, known_store[i].b, known_store[i].c, nullptr);
        known[i] = &known_store[i];
    }
}

namespace {

// a1' = a1/h, a2' = a2/h and s' = s/h into a1d, a2d and sd (exact).
void divide_by_h(const mpz_t h, const mpz_t a1, const mpz_t a2) {
    mpz_divexact(a1d, a1, h);
    mpz_divexact(a2d, a2, h);
    mpz_divexact(sd, s, h);
}

// r <- the symmetric residue of r modulo n, in (-n/2, n/2].
void symmetric_mod(mpz_t r, const mpz_t n) {
    mpz_mod(r, r, n);
    mpz_mul_2exp(t, r, 1);
    if (mpz_cmp(n, t) < 0) mpz_sub(r, r, n);
}

// Forgets the known forms if the discriminant changed; run once at the
// start of each operation.
void check_known_disc() {
    if (mpz_cmp(known_D, current_disc) == 0) return;
    mpz_set(known_D, current_disc);
    known_count = 0;
}

// Puts (a, |b|, c) first among the known forms, dropping the least recently
// used one when the list is full.
void remember(const mpz_t a, const mpz_t b, const mpz_t c) {
    if (known_count < known_capacity) ++known_count;
    known_form *slot = known[known_count - 1];
    std::copy_backward(known, known + known_count - 1, known + known_count);
    known[0] = slot;
    mpz_set(slot->a, a);
    mpz_abs(slot->b, b);
    mpz_set(slot->c, c);
}

// c <- (b^2 - D)/4a for f: copied when f is a known form (the same a, |b|
// and D give the same c), derived otherwise; returns whether it was
// derived.  The caller remembers derived operands once it has looked up
// all of them, so that one operand is never found because of the other.
bool third_coefficient(mpz_t c, const qform *f) {
    for (int i = 0; i < known_count; ++i) {
        known_form *kf = known[i];
        if (mpz_cmp(f->a, kf->a) != 0 || mpz_cmpabs(f->b, kf->b) != 0) continue;
        mpz_set(c, kf->c);
        std::copy_backward(known, known + i, known + i + 1);
        known[0] = kf;
        return false;
    }
    KOLVANE_COUNT(derived_c);
    kolvane::derive_c(c, f);
    return true;
}

// r <- the reduced form of (A, B, C), remembering it for third_coefficient.
void finish(qform *r) {
    qform_normalize_reduce(r, A, B, C);
    KOLVANE_CHECK(kolvane::has_discriminant(r->a, r->b, C, current_disc));
    remember(r->a, r->b, C);
}

// h = gcd(a1, a2, s) and a1' = a1/h, a2' = a2/h, s' = s/h: the operands'
// own integers where h = 1, quotients otherwise.
struct operands_over_h {
    mpz_srcptr h, a1, a2, s;
};

// The three cases of NUCOMP, with d = gcd(a1, a2) and v in place: d = 1; d
// divides s, so h = d; and otherwise h = gcd(d, s) = x·s (mod d), possibly
// 1.  Sets k, the coefficient that partial_euclid reduces modulo a1'.
operands_over_h case_analysis(mpz_srcptr a1, mpz_srcptr a2) {
    operands_over_h op = {d, a1, a2, s};
    if (mpz_cmp_ui(d, 1) == 0) {
        KOLVANE_COUNT(compose_case1);
        mpz_mul(k, v, m);
        mpz_neg(k, k);
        return op;
    }
    if (mpz_divisible_p(s, d)) {
        KOLVANE_COUNT(compose_case2);
        divide_by_h(d, a1, a2);
        op = {d, a1d, a2d, sd};
        mpz_mul(k, v, m);
        mpz_neg(k, k);
        return op;
    }
    mpz_set(u, d);
    mpz_submul(u, v, a2);
    mpz_divexact(u, u, a1);
    mpz_gcdext(hd, x, nullptr, s, d);
    op.h = hd;
    mpz_srcptr dp = d;
    if (mpz_cmp_ui(hd, 1) > 0) {
        KOLVANE_COUNT(compose_case3_hgt1);
        divide_by_h(hd, a1, a2);
        mpz_divexact(dd, d, hd);
        op = {hd, a1d, a2d, sd};
        dp = dd;
    } else {
        KOLVANE_COUNT(compose_case3_h1);
    }
    // l = -x·(u·(c2 mod d') + v·(c1 mod d')) mod d', held in e.
    mpz_mod(z, c1, dp);
    mpz_mod(e, c2, dp);
    mpz_mul(e, e, u);
    mpz_addmul(e, v, z);
    mpz_neg(e, e);
    mpz_mul(e, e, x);
    mpz_mod(e, e, dp);
    // k = (a1'/d')·l - v·(m/d')
    mpz_divexact(k, op.a1, dp);
    mpz_mul(k, k, e);
    mpz_divexact(z, m, dp);
    mpz_submul(k, v, z);
    return op;
}

// (A, B, C) <- the composite when partial_euclid made no step (C0 = 0).
void compose_without_steps(const operands_over_h &op, const mpz_t b2) {
    KOLVANE_COUNT(compose_no_step);
    mpz_mul(p1, op.a2, R1);
    mpz_add(e, p1, m);
    mpz_divexact(e, e, R0);
    mpz_set(z, c2);
    mpz_addmul(z, R1, op.s);
    mpz_divexact(z, z, R0);
    mpz_mul(A, op.a2, R0);
    mpz_mul_2exp(B, p1, 1);
    mpz_add(B, B, b2);
    mpz_mul(C, R1, e);
    mpz_addmul(C, op.h, z);
}

// (A, B, C) <- the composite from the remainders and cofactors of the steps.
void compose_after_steps(const operands_over_h &op) {
    KOLVANE_COUNT(compose_steps);
    const bool by_h = mpz_cmp_ui(op.h, 1) > 0;
    mpz_mul(M1, m, C0);
    mpz_addmul(M1, op.a2, R0);
    mpz_divexact(M1, M1, op.a1);
    mpz_mul(p1, M1, R1);
    mpz_add(e, p1, m);
    mpz_divexact(e, e, R0);
    mpz_mul(M2, op.s, R0);
    mpz_addmul(M2, c2, C0);
    mpz_divexact(M2, M2, op.a1);
    mpz_mul(p2, M2, C1);
    mpz_sub(w, p2, op.s);
    mpz_divexact(z, w, C0);
    if (by_h) {
        mpz_mul(C1, C1, op.h);
        mpz_mul(C0, C0, op.h);
    }
    mpz_mul(A, R0, M1);
    mpz_addmul(A, C0, M2);
    // B = 2·p1 + m + h·(w + p2)
    mpz_add(B, w, p2);
    if (by_h) mpz_mul(B, B, op.h);
    mpz_add(B, B, m);
    mpz_addmul_ui(B, p1, 2);
    mpz_mul(C, R1, e);
    mpz_addmul(C, C1, z);
}

}  // namespace

namespace kolvane {

// Steps are taken in batches, each applied to the remainders and cofactors
// at once: double-limb steps while the remainders are far above L, Lehmer
// batches on single-limb digits for the last stretch, and one division
// step where neither can decide the quotient (a large quotient, or the
// first steps when k < 0 or k >= A, before the remainders share their sign
// and the cofactors alternate).  A step is made exactly when |R1| > L: the
// quotients are those of the division steps, so the outputs are identical
// to stepping one division at a time.
void partial_euclid(mpz_t R1, mpz_t C1, mpz_t R0, mpz_t C0, const mpz_t A, const mpz_t k) {
    mpz_set(R0, A);
    mpz_set_ui(C0, 0);
    mpz_set(R1, k);
    mpz_set_ui(C1, 1);
    bool odd = false;  // the parity of the number of steps
    while (mpz_cmpabs(R1, nucomp_bound) > 0) {
        // Once R0 and R1 share their sign, the floor quotients are those of
        // Euclid's algorithm on |R0| > |R1|.
        if (mpz_sgn(R0) == mpz_sgn(R1) && mpz_cmpabs(R0, R1) > 0) {
#ifdef KOLVANE_HAVE_MPN_HGCD2
            if (mpz_sgn(C0) != mpz_sgn(C1) &&
                double_limb_steps(R0, R1, C0, C1, q, t, nucomp_bound, odd))
                continue;
#endif
            const digits::word_matrix mat = digits::lehmer_batch(R0, R1, nucomp_bound);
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
    KOLVANE_CHECK(mpz_cmpabs(R1, nucomp_bound) <= 0 &&
                  (mpz_sgn(C0) == 0 || mpz_cmpabs(R0, nucomp_bound) > 0));
}

void forget_known_forms() { known_count = 0; }

void disguise(qform *f, unsigned long shift) {
    check_known_disc();
    third_coefficient(c1, f);
    mpz_addmul_ui(f->a, f->b, shift);
    mpz_mul_ui(z, c1, shift);
    mpz_addmul_ui(f->a, z, shift);
    mpz_addmul_ui(f->b, z, 2);
    remember(f->a, f->b, c1);
}

void wipe_composition_scratch() {
    for (mpz_ptr i : {q, t, c1, c2, s, m, d, u, v, hd, x, dd, a1d, a2d, sd, k, R1, C1, R0, C0,
                      M1, M2, p1, p2, w, e, z, A, B, C})
        wipe(i);
    for (known_form &f : known_store) {
        wipe(f.a);
        wipe(f.b);
        wipe(f.c);
    }
    known_count = 0;
    wipe_reduction_scratch();
}

#ifdef KOLVANE_TESTING
bool composition_scratch_is_wiped() {
    for (mpz_ptr i : {q, t, c1, c2, s, m, d, u, v, hd, x, dd, a1d, a2d, sd, k, R1, C1, R0, C0,
                      M1, M2, p1, p2, w, e, z, A, B, C})
        if (!is_wiped(i)) return false;
    for (const known_form &f : known_store)
        if (!is_wiped(f.a) || !is_wiped(f.b) || !is_wiped(f.c)) return false;
    return reduction_scratch_is_wiped();
}
#endif

void nucomp(qform *r, const qform *f1, const qform *f2) {
    if (mpz_cmp(f1->a, f2->a) < 0) std::swap(f1, f2);  // a1 >= a2
    check_known_disc();
    const bool derived1 = third_coefficient(c1, f1), derived2 = third_coefficient(c2, f2);
    if (derived1) remember(f1->a, f1->b, c1);
    if (derived2) remember(f2->a, f2->b, c2);
    mpz_add(s, f1->b, f2->b);
    mpz_tdiv_q_2exp(s, s, 1);
    mpz_sub(m, f2->b, s);
    // d = gcd(a1, a2) = u·a1 + v·a2; u is derived only where case 3 needs it.
    mpz_gcdext(d, v, nullptr, f2->a, f1->a);
    const operands_over_h op = case_analysis(f1->a, f2->a);
    symmetric_mod(k, op.a1);
    kolvane::partial_euclid(R1, C1, R0, C0, op.a1, k);
    if (mpz_sgn(C0) == 0)
        compose_without_steps(op, f2->b);
    else
        compose_after_steps(op);
    finish(r);
}

}  // namespace kolvane

extern "C" {

// With one operand small, a2 below about the fourth root of |D|, NUCOMP's
// fixed bound makes it run half of Euclid's algorithm on a1' only to leave a
// form far from reduced; the classical composite, of a just above a1, is
// then several times cheaper to form and reduce.  Both methods end in the
// unique reduced form of the product class, so the choice is invisible.
void qform_compose(qform *r, const qform *f1, const qform *f2) {
    KOLVANE_COUNT(compose_calls);
    const mpz_srcptr a_small = mpz_cmp(f1->a, f2->a) < 0 ? f1->a : f2->a;
    if (mpz_sizeinbase(a_small, 2) <= mpz_sizeinbase(nucomp_bound, 2)) {
        KOLVANE_COUNT(compose_classic_route);
        qform_compose_classic(r, f1, f2);
        return;
    }
    kolvane::nucomp(r, f1, f2);
}

void qform_square(qform *r, const qform *f) {
    KOLVANE_COUNT(square_calls);
    check_known_disc();
    if (third_coefficient(c1, f)) remember(f->a, f->b, c1);
    const mpz_srcptr a = f->a, b = f->b;
    // g = gcd(a, b) = u·a + v·b, kept in NUCOMP's d; only v is needed.
    const mpz_ptr g = d;
    mpz_gcdext(g, v, nullptr, b, a);
    const bool scaled = mpz_cmp_ui(g, 1) > 0;
    mpz_srcptr ap = a, bp = b;  // a' = a/g and b' = b/g
    if (scaled) {
        mpz_divexact(a1d, a, g);
        mpz_divexact(sd, b, g);
        ap = a1d;
        bp = sd;
    }
    mpz_mul(k, c1, v);
    mpz_neg(k, k);
    symmetric_mod(k, ap);
    kolvane::partial_euclid(R1, C1, R0, C0, ap, k);

    // R0^2, R1^2 and B's 2·R0·R1, the one product A, B and C share.
    mpz_mul(p2, R0, R0);
    mpz_mul(w, R1, R1);
    mpz_mul(B, R0, R1);
    mpz_mul_2exp(B, B, 1);
    if (mpz_sgn(C0) == 0) {
        KOLVANE_COUNT(square_no_step);
        mpz_set(z, c1);
        mpz_addmul(z, bp, R1);
        mpz_divexact(z, z, R0);
        mpz_add(B, B, b);
        mpz_swap(A, p2);
        mpz_swap(C, w);
        mpz_addmul(C, g, z);
    } else {
        KOLVANE_COUNT(square_steps);
        mpz_mul(M2, c1, C0);
        mpz_addmul(M2, bp, R0);
        mpz_divexact(M2, M2, ap);
        mpz_mul(p1, M2, C1);
        mpz_sub(z, p1, bp);
        mpz_divexact(z, z, C0);
        mpz_addmul(p1, C0, z);
        if (scaled) {
            KOLVANE_COUNT(square_g_gt1);
            mpz_mul(p1, p1, g);
            mpz_mul(C1, C1, g);
            mpz_mul(C0, C0, g);
        }
        mpz_add(B, B, p1);
        mpz_swap(A, p2);
        mpz_addmul(A, M2, C0);
        mpz_swap(C, w);
        mpz_addmul(C, z, C1);
    }
    finish(r);
}

}  // extern "C"
