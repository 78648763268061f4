// NUCOMP composition and NUDUPL squaring (Shanks): the composite is never
// formed at full size; instead one coefficient k is reduced modulo a1' by a
// partial extended Euclidean algorithm that stops at L = floor(|D|^(1/4)),
// and the nearly reduced form built from its remainders and cofactors is
// finished by qform_normalize_reduce.
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "internal.h"
#include "nucomp.h"

mpz_t nucomp_bound;

namespace {

// partial_euclid: quotient and remainder of one step.
mpz_t q, t;
// The named quantities of NUCOMP; NUDUPL uses a subset.
// a1d, a2d, sd, dd hold a1', a2', s', d' where h > 1, and hd holds h in
// case 3.
mpz_t c1, c2, s, m, d, u, v, hd, x, dd, a1d, a2d, sd, k;
mpz_t R1, C1, R0, C0, M1, M2, p1, p2, w, e, z, A, B, C;

// c <- (b^2 - D) / 4a for a form of the current discriminant.
void derive_c(mpz_t c, const qform *f) {
    mpz_neg(c, current_disc);
    mpz_addmul(c, f->b, f->b);
    mpz_divexact(c, c, f->a);
    mpz_tdiv_q_2exp(c, c, 2);
}

// k <- the symmetric residue of k modulo n, in (-n/2, n/2].
void symmetric_mod(mpz_t k, const mpz_t n) {
    mpz_mod(k, k, n);
    mpz_mul_2exp(t, k, 1);
    if (mpz_cmp(n, t) < 0) mpz_sub(k, k, n);
}

}  // namespace

KOLVANE_STARTUP(nucomp_startup) {
    for (mpz_ptr i : {nucomp_bound, q, t, c1, c2, s, m, d, u, v, hd, x, dd, a1d, a2d,
                      sd, k, R1, C1, R0, C0, M1, M2, p1, p2, w, e, z, A, B, C})
        mpz_init(i);
}

namespace {

// Euclid's steps on the leading digits (Lehmer).  A digit has two bits less
// than a limb, so that the digits, the cofactors (never larger than the
// first digit) and their sums fit a signed limb.
constexpr unsigned digit_bits = GMP_NUMB_BITS - 2;
using word = long;
static_assert(sizeof(word) * 8 == GMP_NUMB_BITS, "cofactors go through the mpz_*_si calls");

// The product of the quotients taken so far, as the matrix that maps the
// remainders (R0, R1) at the start of a batch to the current ones.
struct cofactor_matrix {
    word a = 1, b = 0, c = 0, d = 1;
    unsigned long steps = 0;
};

// Takes Euclid's quotients of (|R0|, |R1|), |R0| > |R1| > L, from their
// leading digits x = floor(|R0|/2^sh) and y = floor(|R1|/2^sh) while they
// are certain, and stops before the first step that could overrun the
// bound.  A quotient q is certain when floor((x + a)/(y + c)) and
// floor((x + b)/(y + d)) agree: the true ratio of the current remainders
// lies strictly between those two fractions.  The true current remainder
// |R1| lies in 2^sh·[y + min(c, d), y + max(c, d)] (c and d have opposite
// signs), which decides the test |R1| > L with l = floor(L/2^sh) whenever
// the whole interval lies on one side of it; on doubt the batch ends and the
// caller tests the exact remainder.  With sh = 0 the digits are exact.
cofactor_matrix lehmer_batch(const mpz_t R0, const mpz_t R1) {
    cofactor_matrix m;
    const size_t bits = mpz_sizeinbase(R0, 2);
    const size_t sh = bits > digit_bits ? bits - digit_bits : 0;
    word x = static_cast<word>(kolvane::top_bits(R0, sh));
    word y = static_cast<word>(kolvane::top_bits(R1, sh));
    const word l = static_cast<word>(kolvane::top_bits(nucomp_bound, sh));
    for (;;) {
        word qd;
        if (sh == 0) {
            qd = x / y;
        } else {
            const word d1 = y + m.c, d2 = y + m.d;
            if (d1 <= 0 || d2 <= 0) break;
            qd = (x + m.a) / d1;
            if (qd != (x + m.b) / d2) break;
        }
        const word rem = x - qd * y;
        x = y;
        y = rem;
        const word c = m.a - qd * m.c, d = m.b - qd * m.d;
        m.a = m.c;
        m.b = m.d;
        m.c = c;
        m.d = d;
        ++m.steps;
        if (sh == 0) {
            if (y <= l) break;
        } else if (y + std::min(c, d) <= l) {
            break;  // |R1| <= L for certain, or not known: the exact test decides
        }
    }
    return m;
}

// (x, y) <- (a·x + b·y, c·x + d·y), with q as scratch.
void apply(mpz_t x, mpz_t y, const cofactor_matrix &m) {
    mpz_mul_si(q, x, m.c);
    mpz_mul_si(x, x, m.a);
    if (m.b >= 0)
        mpz_addmul_ui(x, y, static_cast<unsigned long>(m.b));
    else
        mpz_submul_ui(x, y, static_cast<unsigned long>(-m.b));
    mpz_mul_si(y, y, m.d);
    mpz_add(y, y, q);
}

}  // namespace

namespace kolvane {

// Steps are taken in batches on leading digits (lehmer_batch), each batch
// applied to the remainders and cofactors at once, with one division step
// where the digits cannot decide the quotient (a large quotient, or the
// very first step when k < 0 or k >= A).  A step is made exactly when
// |R1| > L: the quotients are those of the division steps, so the outputs
// are identical to stepping one division at a time.
void partial_euclid(mpz_t R1, mpz_t C1, mpz_t R0, mpz_t C0, const mpz_t A, const mpz_t k) {
    mpz_set(R0, A);
    mpz_set_ui(C0, 0);
    mpz_set(R1, k);
    mpz_set_ui(C1, 1);
    unsigned long n = 0;
    while (mpz_cmpabs(R1, nucomp_bound) > 0) {
        // Once R0 and R1 share their sign, the floor quotients are those of
        // Euclid's algorithm on |R0| > |R1|.
        if (mpz_sgn(R0) == mpz_sgn(R1) && mpz_cmpabs(R0, R1) > 0) {
            const cofactor_matrix m = lehmer_batch(R0, R1);
            if (m.steps != 0) {
                apply(R0, R1, m);
                apply(C0, C1, m);
                n += m.steps;
                continue;
            }
        }
        mpz_fdiv_qr(q, t, R0, R1);
        mpz_submul(C0, q, C1);
        mpz_swap(C0, C1);
        mpz_swap(R0, R1);
        mpz_swap(R1, t);
        ++n;
    }
    if (n & 1) {
        mpz_neg(R1, R1);
        mpz_neg(C1, C1);
    }
}

}  // namespace kolvane

extern "C" {

void qform_compose(qform *r, const qform *f1, const qform *f2) {
    KOLVANE_COUNT(compose_calls);
    if (mpz_cmp(f1->a, f2->a) < 0) std::swap(f1, f2);  // a1 >= a2
    const mpz_srcptr a1 = f1->a, b1 = f1->b, a2 = f2->a, b2 = f2->b;
    derive_c(c1, f1);
    derive_c(c2, f2);
    mpz_add(s, b1, b2);
    mpz_tdiv_q_2exp(s, s, 1);
    mpz_sub(m, b2, s);
    // d = gcd(a1, a2) = u·a1 + v·a2; u is derived only where case 3 needs it.
    mpz_gcdext(d, v, nullptr, a2, a1);

    // h = gcd(a1, a2, s) and a1' = a1/h, a2' = a2/h, s' = s/h: the
    // operands' own integers where h = 1, quotients otherwise.
    mpz_srcptr h, a1p = a1, a2p = a2, sp = s;
    if (mpz_cmp_ui(d, 1) == 0) {
        KOLVANE_COUNT(compose_case1);
        h = d;
        mpz_mul(k, v, m);
        mpz_neg(k, k);
    } else if (mpz_divisible_p(s, d)) {
        KOLVANE_COUNT(compose_case2);
        h = d;
        mpz_divexact(a1d, a1, d);
        mpz_divexact(a2d, a2, d);
        mpz_divexact(sd, s, d);
        a1p = a1d;
        a2p = a2d;
        sp = sd;
        mpz_mul(k, v, m);
        mpz_neg(k, k);
    } else {
        mpz_set(u, d);
        mpz_submul(u, v, a2);
        mpz_divexact(u, u, a1);
        mpz_gcdext(hd, x, nullptr, s, d);
        h = hd;
        mpz_srcptr dp = d;
        if (mpz_cmp_ui(h, 1) > 0) {
            KOLVANE_COUNT(compose_case3_hgt1);
            mpz_divexact(a1d, a1, h);
            mpz_divexact(a2d, a2, h);
            mpz_divexact(sd, s, h);
            mpz_divexact(dd, d, h);
            a1p = a1d;
            a2p = a2d;
            sp = sd;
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
        mpz_divexact(k, a1p, dp);
        mpz_mul(k, k, e);
        mpz_divexact(z, m, dp);
        mpz_submul(k, v, z);
    }
    const bool scaled = mpz_cmp_ui(h, 1) > 0;
    symmetric_mod(k, a1p);
    kolvane::partial_euclid(R1, C1, R0, C0, a1p, k);

    if (mpz_sgn(C0) == 0) {
        KOLVANE_COUNT(compose_no_step);
        mpz_mul(p1, a2p, R1);
        mpz_add(e, p1, m);
        mpz_divexact(e, e, R0);
        mpz_set(z, c2);
        mpz_addmul(z, R1, sp);
        mpz_divexact(z, z, R0);
        mpz_mul(A, a2p, R0);
        mpz_mul_2exp(B, p1, 1);
        mpz_add(B, B, b2);
        mpz_mul(C, R1, e);
        mpz_addmul(C, h, z);
    } else {
        KOLVANE_COUNT(compose_steps);
        mpz_mul(M1, m, C0);
        mpz_addmul(M1, a2p, R0);
        mpz_divexact(M1, M1, a1p);
        mpz_mul(p1, M1, R1);
        mpz_add(e, p1, m);
        mpz_divexact(e, e, R0);
        mpz_mul(M2, sp, R0);
        mpz_addmul(M2, c2, C0);
        mpz_divexact(M2, M2, a1p);
        mpz_mul(p2, M2, C1);
        mpz_sub(w, p2, sp);
        mpz_divexact(z, w, C0);
        if (scaled) {
            mpz_mul(C1, C1, h);
            mpz_mul(C0, C0, h);
        }
        mpz_mul(A, R0, M1);
        mpz_addmul(A, C0, M2);
        // B = 2·p1 + m + h·(w + p2)
        mpz_add(B, w, p2);
        if (scaled) mpz_mul(B, B, h);
        mpz_add(B, B, m);
        mpz_addmul_ui(B, p1, 2);
        mpz_mul(C, R1, e);
        mpz_addmul(C, C1, z);
    }
    qform_normalize_reduce(r, A, B, C);
}

void qform_square(qform *r, const qform *f) {
    KOLVANE_COUNT(square_calls);
    derive_c(c1, f);
    const mpz_srcptr a = f->a, b = f->b;
    // g = gcd(a, b) = u·a + v·b, kept in d; only v is needed.
    mpz_gcdext(d, v, nullptr, b, a);
    const bool scaled = mpz_cmp_ui(d, 1) > 0;
    mpz_srcptr ap = a, bp = b;  // a' = a/g and b' = b/g
    if (scaled) {
        mpz_divexact(a1d, a, d);
        mpz_divexact(sd, b, d);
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
        mpz_addmul(C, d, z);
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
            mpz_mul(p1, p1, d);
            mpz_mul(C1, C1, d);
            mpz_mul(C0, C0, d);
        }
        mpz_add(B, B, p1);
        mpz_swap(A, p2);
        mpz_addmul(A, M2, C0);
        mpz_swap(C, w);
        mpz_addmul(C, z, C1);
    }
    qform_normalize_reduce(r, A, B, C);
}

}  // extern "C"
