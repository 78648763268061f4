// Reduction of positive definite forms, and the classical composition and
// squaring formulas, which end in it and share its working integers.
#include <initializer_list>

#include "internal.h"

namespace {

// Reduction: the derived c, the quotient (later the amount taken from c),
// the new middle coefficient, and 2a (later (b + P)·Q).
mpz_t C, Q, P, T;
// Classical composition: a gcd, its two cofactors, a temporary and a saved b.
mpz_t G, X, Y, W, V;

// c <- (b^2 - D) / 4a; exact for a form of the current discriminant.
void derive_c(mpz_t c, const qform *f) {
    mpz_neg(c, current_disc);
    mpz_addmul(c, f->b, f->b);
    mpz_divexact(c, c, f->a);
    mpz_tdiv_q_2exp(c, c, 2);
}

}  // namespace

KOLVANE_STARTUP(reduce_startup) {
    for (mpz_ptr x : {C, Q, P, T, G, X, Y, W, V}) mpz_init(x);
}

extern "C" {

void qform_normalize_reduce(qform *r, const mpz_t a, const mpz_t b, mpz_t c) {
    mpz_set(r->a, a);
    mpz_set(r->b, b);
    // Already reduced with a < c: the common case for results of NUCOMP.
    if (mpz_cmpabs(r->a, r->b) > 0 || mpz_cmp(r->a, r->b) == 0) {
        if (mpz_cmp(r->a, c) < 0) return;
    }
    for (;;) {
        // (a, b, c) -> (c, -b, a), then b -> b - 2aq with -a < b <= a.
        mpz_swap(r->a, c);
        mpz_neg(r->b, r->b);
        mpz_mul_2exp(T, r->a, 1);
        mpz_fdiv_qr(Q, P, r->b, T);
        if (mpz_cmp(P, r->a) > 0) {
            mpz_sub(P, P, T);
            mpz_add_ui(Q, Q, 1);
        }
        mpz_add(T, r->b, P);
        mpz_mul(T, T, Q);
        mpz_tdiv_q_2exp(Q, T, 1);
        mpz_sub(c, c, Q);
        mpz_set(r->b, P);
        const int ac = mpz_cmp(r->a, c);
        if (ac > 0) continue;
        if (ac == 0 && mpz_sgn(r->b) < 0) mpz_neg(r->b, r->b);
        return;
    }
}

void qform_reduce(qform *r, const qform *f) {
    derive_c(C, f);
    qform_normalize_reduce(r, f->a, f->b, C);
}

// With e = gcd(a1, a2, (b1 + b2)/2) = u·a1 + v·a2 + w·(b1 + b2)/2:
// A = a1·a2 / e^2 and B = b2 + (v·a2·(b1 - b2) + w·(D - b2^2)/2) / e (mod 2A).
void qform_compose_classic(qform *r, const qform *f1, const qform *f2) {
    mpz_gcdext(G, X, Y, f1->a, f2->a);
    mpz_set(V, f2->b);
    mpz_add(X, f1->b, f2->b);  // X now holds s = (b1 + b2)/2
    mpz_tdiv_q_2exp(X, X, 1);
    mpz_sub(r->b, f1->b, f2->b);
    mpz_mul(r->b, r->b, f2->a);
    mpz_mul(r->b, r->b, Y);
    mpz_mul(r->a, f1->a, f2->a);
    if (mpz_cmp_ui(G, 1) > 0) {
        mpz_gcdext(G, X, Y, G, X);
        mpz_mul(W, V, V);
        mpz_sub(W, current_disc, W);
        mpz_tdiv_q_2exp(W, W, 1);
        mpz_mul(r->b, r->b, X);
        mpz_addmul(r->b, Y, W);
        mpz_divexact(r->b, r->b, G);
        mpz_mul(G, G, G);
        mpz_divexact(r->a, r->a, G);
    }
    mpz_add(r->b, r->b, V);
    mpz_mul_2exp(W, r->a, 1);
    mpz_mod(r->b, r->b, W);
    qform_reduce(r, r);
}

// With g = gcd(a, b) = x·a + y·b: A = (a/g)^2, B = b + y·(D - b^2)/2g (mod 2A).
void qform_square_classic(qform *r, const qform *f) {
    mpz_gcdext(G, X, Y, f->a, f->b);
    mpz_divexact(r->a, f->a, G);
    mpz_mul(r->a, r->a, r->a);
    mpz_set(V, f->b);
    mpz_mul(r->b, V, V);
    mpz_sub(r->b, current_disc, r->b);
    mpz_mul(r->b, r->b, Y);
    mpz_divexact(W, r->b, G);
    mpz_tdiv_q_2exp(r->b, W, 1);
    mpz_add(r->b, r->b, V);
    mpz_mul_2exp(W, r->a, 1);
    mpz_mod(r->b, r->b, W);
    qform_reduce(r, r);
}

}  // extern "C"
