// NUCOMP composition and NUDUPL squaring (Shanks): the composite is never
// formed at full size; instead one coefficient k is reduced modulo a1' by a
// partial extended Euclidean algorithm that stops at L = floor(|D|^(1/4)),
// and the nearly reduced form built from its remainders and cofactors is
// finished by qform_normalize_reduce.
#include <algorithm>
#include <cstdlib>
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
using dword = __int128;
constexpr word entry_limit = word(1) << 62;
static_assert(sizeof(word) * 8 == GMP_NUMB_BITS, "cofactors go through the mpz_*_si calls");

// The product of the quotients taken so far, as the matrix that maps the
// remainders (R0, R1) at the start of a batch to the current ones.
struct cofactor_matrix {
    word a = 1, b = 0, c = 0, d = 1;
    unsigned long steps = 0;
};

// Takes Euclid's quotients of (|R0|, |R1|), |R0| > |R1| > L, from their
// leading digits r0 = floor(|R0|/2^sh) and r1 = floor(|R1|/2^sh) while they
// are certain, and stops before the first step that could overrun the
// bound.  A quotient q is certain when floor((r0 + a)/(r1 + c)) and
// floor((r0 + b)/(r1 + d)) agree: the true ratio of the current remainders
// lies strictly between those two fractions.  The true current remainder
// |R1| lies in 2^sh·[r1 + min(c, d), r1 + max(c, d)] (c and d have opposite
// signs), which decides the test |R1| > L with l = floor(L/2^sh) whenever
// the whole interval lies on one side of it; on doubt the batch ends and the
// caller tests the exact remainder.  With exact set (sh = 0) the digits are
// the remainders.  Cofactors stay below limit.
cofactor_matrix lehmer_digits(word r0, word r1, word l, bool exact, word limit) {
    cofactor_matrix mat;
    for (;;) {
        word qd;
        if (exact) {
            qd = r0 / r1;
        } else {
            const word d1 = r1 + mat.c, d2 = r1 + mat.d;
            if (d1 <= 0 || d2 <= 0) break;
            qd = (r0 + mat.a) / d1;
            const dword r2 = dword(r0 + mat.b) - dword(qd) * d2;  // the second quotient is qd
            if (r2 < 0 || r2 >= d2) break;
        }
        const word nc = mat.a - qd * mat.c, nd = mat.b - qd * mat.d;
        if (std::max(nc < 0 ? -nc : nc, nd < 0 ? -nd : nd) >= limit) break;
        const word rem = r0 - qd * r1;
        r0 = r1;
        r1 = rem;
        mat.a = mat.c;
        mat.b = mat.d;
        mat.c = nc;
        mat.d = nd;
        ++mat.steps;
        if (exact) {
            if (r1 <= l) break;
        } else if (r1 + std::min(nc, nd) <= l) {
            break;  // |R1| <= L for certain, or not known: the exact test decides
        }
    }
    return mat;
}

// The second batch of a double batch works on the top limbs of the
// remainders, and its cofactors, like the first one's, stay below
// half_limit, so that the product of the two matrices fits a word.
constexpr unsigned top_limbs = 4;
constexpr word half_limit = word(1) << 31;

// r <- a·h0 + b·h1 on top_limbs limbs, as a signed value of one more limb.
void top_combine(mp_limb_t *r, word a, const mp_limb_t *h0, word b, const mp_limb_t *h1) {
    dword carry = 0;
    for (unsigned i = 0; i < top_limbs; ++i) {
        const dword acc = carry + dword(a) * dword(h0[i]) + dword(b) * dword(h1[i]);
        r[i] = static_cast<mp_limb_t>(acc);
        carry = acc >> GMP_NUMB_BITS;
    }
    r[top_limbs] = static_cast<mp_limb_t>(carry);
}

// floor(val / 2^sh) for the value val of top_limbs + 1 limbs, or -1 when
// val plus any error below 2^32·err (err 0 or 1) could have another digit
// or a negative sign.
word top_digit(const mp_limb_t *val, size_t sh, unsigned err) {
    if (static_cast<word>(val[top_limbs]) < 0) return -1;
    mp_limb_t lo[top_limbs + 1], hi[top_limbs + 1];
    std::copy(val, val + top_limbs + 1, lo);
    std::copy(val, val + top_limbs + 1, hi);
    if (err != 0) {
        if (mpn_sub_1(lo, lo, top_limbs + 1, mp_limb_t(1) << 32)) return -1;
        mpn_add_1(hi, hi, top_limbs + 1, mp_limb_t(1) << 32);
    }
    const auto digit = [sh](const mp_limb_t *limbs) {
        const size_t i = sh / GMP_NUMB_BITS;
        const unsigned r = sh % GMP_NUMB_BITS;
        mp_limb_t out = limbs[i] >> r;
        if (r != 0 && i + 1 <= top_limbs) out |= limbs[i + 1] << (GMP_NUMB_BITS - r);
        return out;
    };
    const mp_limb_t low = digit(lo);
    return low == digit(hi) ? static_cast<word>(low) : -1;
}

// mat <- the product of mat and a second batch on the remainders that mat
// leads to, without forming them: their top limbs are mat applied to the top
// limbs of |r0| and |r1| (below those limbs mat adds less than 2^32 units of the
// lowest one), and their leading digits are taken only where that
// uncertainty cannot change them.  Halving the applications of the matrix
// to the full remainders and cofactors is the point.
void extend_batch(cofactor_matrix &mat, const mpz_t r0, const mpz_t r1) {
    const word big = std::max({std::abs(mat.a), std::abs(mat.b), std::abs(mat.c), std::abs(mat.d)});
    if (big >= half_limit) return;
    const size_t n0 = mpz_size(r0);
    const size_t j = n0 > top_limbs ? n0 - top_limbs : 0;
    mp_limb_t h0[top_limbs], h1[top_limbs], v0[top_limbs + 1], v1[top_limbs + 1];
    for (unsigned i = 0; i < top_limbs; ++i) {
        h0[i] = mpz_getlimbn(r0, static_cast<mp_size_t>(j + i));
        h1[i] = mpz_getlimbn(r1, static_cast<mp_size_t>(j + i));
    }
    top_combine(v0, mat.a, h0, mat.b, h1);
    top_combine(v1, mat.c, h0, mat.d, h1);
    if (static_cast<word>(v0[top_limbs]) < 0) return;
    mp_size_t nv = top_limbs + 1;
    while (nv > 0 && v0[nv - 1] == 0) --nv;
    if (nv == 0) return;
    const size_t bits = static_cast<size_t>(nv) * GMP_NUMB_BITS -
                        static_cast<size_t>(__builtin_clzl(v0[nv - 1]));
    // One bit of headroom over the digit width for the error of the top
    // limbs; none is needed when they are the whole remainders.
    const unsigned err = j != 0 ? 1 : 0;
    const size_t sh = bits + err > digit_bits ? bits + err - digit_bits : 0;
    if (err != 0 && sh < 40) return;
    const word x0 = top_digit(v0, sh, err), x1 = top_digit(v1, sh, err);
    const word l = static_cast<word>(kolvane::top_bits(nucomp_bound, j * GMP_NUMB_BITS + sh));
    if (x0 < 0 || x1 < 0 || !(x0 > x1 && x1 > l)) return;
    const cofactor_matrix m2 = lehmer_digits(x0, x1, l, err == 0 && sh == 0, half_limit);
    if (m2.steps == 0) return;
    cofactor_matrix p;
    p.a = m2.a * mat.a + m2.b * mat.c;
    p.b = m2.a * mat.b + m2.b * mat.d;
    p.c = m2.c * mat.a + m2.d * mat.c;
    p.d = m2.c * mat.b + m2.d * mat.d;
    p.steps = mat.steps + m2.steps;
    mat = p;
}

// The first batch on the leading digits of (|r0|, |r1|).
cofactor_matrix lehmer_batch(const mpz_t r0, const mpz_t r1) {
    const size_t bits = mpz_sizeinbase(r0, 2);
    const size_t sh = bits > digit_bits ? bits - digit_bits : 0;
    cofactor_matrix mat = lehmer_digits(static_cast<word>(kolvane::top_bits(r0, sh)),
                                        static_cast<word>(kolvane::top_bits(r1, sh)),
                                        static_cast<word>(kolvane::top_bits(nucomp_bound, sh)),
                                        sh == 0, entry_limit);
    if (sh != 0 && mat.steps != 0) extend_batch(mat, r0, r1);
    return mat;
}

// (f0, f1) <- (a·f0 + b·f1, c·f0 + d·f1), with q as scratch.
void apply(mpz_t f0, mpz_t f1, const cofactor_matrix &mat) {
    mpz_mul_si(q, f0, mat.c);
    mpz_mul_si(f0, f0, mat.a);
    if (mat.b >= 0)
        mpz_addmul_ui(f0, f1, static_cast<unsigned long>(mat.b));
    else
        mpz_submul_ui(f0, f1, static_cast<unsigned long>(-mat.b));
    mpz_mul_si(f1, f1, mat.d);
    mpz_add(f1, f1, q);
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

namespace kolvane {

void nucomp(qform *r, const qform *f1, const qform *f2) {
    if (mpz_cmp(f1->a, f2->a) < 0) std::swap(f1, f2);  // a1 >= a2
    const mpz_srcptr a1 = f1->a, b1 = f1->b, a2 = f2->a, b2 = f2->b;
    kolvane::derive_c(c1, f1);
    kolvane::derive_c(c2, f2);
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
        divide_by_h(h, a1, a2);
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
            divide_by_h(h, a1, a2);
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
    kolvane::derive_c(c1, f);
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
    qform_normalize_reduce(r, A, B, C);
}

}  // extern "C"
