// Word-level digit arithmetic: leading digits of GMP integers, 2×2 matrices
// of words, Euclid's steps on single-limb digits (Lehmer) and on
// double-limb digits (half-gcd steps), and the application of their
// matrices to whole remainders and cofactors.  Shared by the partial
// Euclidean algorithm of NUCOMP and the batched reduction; internal.
#ifndef KOLVANE_CLASSGROUP_DIGITS_H
#define KOLVANE_CLASSGROUP_DIGITS_H

#include <gmp.h>

#include <algorithm>
#include <cstddef>

namespace kolvane::digits {

// A digit has two bits less than a limb, so that digits, matrix entries no
// larger than a digit and their sums fit a signed limb.
using word = long;
using dword = __int128;
using udword = unsigned __int128;
constexpr unsigned digit_bits = GMP_NUMB_BITS - 2;
static_assert(sizeof(word) * 8 == GMP_NUMB_BITS, "matrix entries go through the mpz_*_si calls");

// floor(|x| / 2^sh), known to be below 2^GMP_NUMB_BITS: the leading digit
// of the batched Euclidean steps and reduction passes.
inline mp_limb_t top_bits(const mpz_t x, size_t sh) {
    const size_t i = sh / GMP_NUMB_BITS;
    const unsigned r = sh % GMP_NUMB_BITS;
    mp_limb_t lo = mpz_getlimbn(x, static_cast<mp_size_t>(i)) >> r;
    if (r != 0) lo |= mpz_getlimbn(x, static_cast<mp_size_t>(i + 1)) << (GMP_NUMB_BITS - r);
    return lo;
}

// A unimodular matrix of words and the number of steps (quotients, or
// reduction passes) it is the product of.
struct word_matrix {
    word m00 = 1, m01 = 0, m10 = 0, m11 = 1;
    unsigned long steps = 0;
};

// Lehmer batches on single-limb digits.  The first batch's cofactors stay
// below first_cofactor_limit (a digit); the second batch of a double batch
// keeps both its own and the first one's below half_cofactor_limit, so
// that the product of the two matrices fits a word.
constexpr word first_cofactor_limit = word(1) << digit_bits;
constexpr word half_cofactor_limit = word(1) << 31;

// Takes Euclid's quotients of (|R0|, |R1|), |R0| > |R1| > L, from their
// leading digits r0 = floor(|R0|/2^sh) and r1 = floor(|R1|/2^sh) while they
// are certain, and stops before the first step that could overrun the
// bound.  The matrix maps (R0, R1) at the start to the current remainders.
// A quotient q is certain when floor((r0 + m00)/(r1 + m10)) and
// floor((r0 + m01)/(r1 + m11)) agree: the true ratio of the current
// remainders lies strictly between those two fractions.  The true current
// remainder |R1| lies in 2^sh·[r1 + min(m10, m11), r1 + max(m10, m11)] (the
// two have opposite signs), which decides the test |R1| > L with
// l = floor(L/2^sh) whenever the whole interval lies on one side of it; on
// doubt the batch ends and the caller tests the exact remainder.  With
// exact set (sh = 0) the digits are the remainders.  Cofactors stay below
// limit.
inline word_matrix lehmer_digits(word r0, word r1, word l, bool exact, word limit) {
    word_matrix mat;
    for (;;) {
        word qd;
        if (exact) {
            qd = r0 / r1;
        } else {
            const word d1 = r1 + mat.m10, d2 = r1 + mat.m11;
            if (d1 <= 0 || d2 <= 0) break;
            qd = (r0 + mat.m00) / d1;
            const dword r2 = dword(r0 + mat.m01) - dword(qd) * d2;  // the second quotient is qd
            if (r2 < 0 || r2 >= d2) break;
        }
        const word n10 = mat.m00 - qd * mat.m10, n11 = mat.m01 - qd * mat.m11;
        if (std::max(n10 < 0 ? -n10 : n10, n11 < 0 ? -n11 : n11) >= limit) break;
        const word rem = r0 - qd * r1;
        r0 = r1;
        r1 = rem;
        mat.m00 = mat.m10;
        mat.m01 = mat.m11;
        mat.m10 = n10;
        mat.m11 = n11;
        ++mat.steps;
        if (exact) {
            if (r1 <= l) break;
        } else if (r1 + std::min(n10, n11) <= l) {
            break;  // |R1| <= L for certain, or not known: the exact test decides
        }
    }
    return mat;
}

// The second batch works on the top limbs of the remainders.
constexpr unsigned top_limbs = 4;
// Below the top limbs, a first-batch matrix (entries below 2^31) adds an
// error of less than 2^32 units of the lowest top limb.
constexpr unsigned top_error_bits = 32;
// The second batch's digits are taken at a shift of at least this many
// bits, so that the error band (2^33 units wide) is small against a
// digit's unit: nearer, the digits of its two ends would often differ and
// the batch would be lost.
constexpr size_t min_error_shift = top_error_bits + 8;

// r <- a·h0 + b·h1 on top_limbs limbs, as a signed value of one more limb.
inline void top_combine(mp_limb_t *r, word a, const mp_limb_t *h0, word b, const mp_limb_t *h1) {
    dword carry = 0;
    for (unsigned i = 0; i < top_limbs; ++i) {
        const dword acc = carry + dword(a) * dword(h0[i]) + dword(b) * dword(h1[i]);
        r[i] = static_cast<mp_limb_t>(acc);
        carry = acc >> GMP_NUMB_BITS;
    }
    r[top_limbs] = static_cast<mp_limb_t>(carry);
}

// floor(val / 2^sh) for the value val of top_limbs + 1 limbs, or -1 when
// val plus any error below 2^top_error_bits·err (err 0 or 1) could have
// another digit or a negative sign.
inline word top_digit(const mp_limb_t *val, size_t sh, unsigned err) {
    if (static_cast<word>(val[top_limbs]) < 0) return -1;
    mp_limb_t lo[top_limbs + 1], hi[top_limbs + 1];
    std::copy(val, val + top_limbs + 1, lo);
    std::copy(val, val + top_limbs + 1, hi);
    if (err != 0) {
        if (mpn_sub_1(lo, lo, top_limbs + 1, mp_limb_t(1) << top_error_bits)) return -1;
        mpn_add_1(hi, hi, top_limbs + 1, mp_limb_t(1) << top_error_bits);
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
// leads to, without forming them: their top limbs are mat applied to the
// top limbs of |r0| and |r1|, and their leading digits are taken only
// where the error of the untransformed low limbs cannot change them.
// Halving the applications of the matrix to the full remainders and
// cofactors is the point.
inline void extend_batch(word_matrix &mat, const mpz_t r0, const mpz_t r1, const mpz_t L) {
    const word big = std::max({std::abs(mat.m00), std::abs(mat.m01), std::abs(mat.m10),
                               std::abs(mat.m11)});
    if (big >= half_cofactor_limit) return;
    const size_t n0 = mpz_size(r0);
    const size_t j = n0 > top_limbs ? n0 - top_limbs : 0;
    mp_limb_t h0[top_limbs], h1[top_limbs], v0[top_limbs + 1], v1[top_limbs + 1];
    for (unsigned i = 0; i < top_limbs; ++i) {
        h0[i] = mpz_getlimbn(r0, static_cast<mp_size_t>(j + i));
        h1[i] = mpz_getlimbn(r1, static_cast<mp_size_t>(j + i));
    }
    top_combine(v0, mat.m00, h0, mat.m01, h1);
    top_combine(v1, mat.m10, h0, mat.m11, h1);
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
    if (err != 0 && sh < min_error_shift) return;
    const word x0 = top_digit(v0, sh, err), x1 = top_digit(v1, sh, err);
    const word l = static_cast<word>(top_bits(L, j * GMP_NUMB_BITS + sh));
    if (x0 < 0 || x1 < 0 || !(x0 > x1 && x1 > l)) return;
    const word_matrix m2 = lehmer_digits(x0, x1, l, err == 0 && sh == 0, half_cofactor_limit);
    if (m2.steps == 0) return;
    word_matrix p;
    p.m00 = m2.m00 * mat.m00 + m2.m01 * mat.m10;
    p.m01 = m2.m00 * mat.m01 + m2.m01 * mat.m11;
    p.m10 = m2.m10 * mat.m00 + m2.m11 * mat.m10;
    p.m11 = m2.m10 * mat.m01 + m2.m11 * mat.m11;
    p.steps = mat.steps + m2.steps;
    mat = p;
}

// A double batch of Lehmer steps on the leading digits of (|r0|, |r1|),
// |r0| > |r1| > L.
inline word_matrix lehmer_batch(const mpz_t r0, const mpz_t r1, const mpz_t L) {
    const size_t bits = mpz_sizeinbase(r0, 2);
    const size_t sh = bits > digit_bits ? bits - digit_bits : 0;
    word_matrix mat = lehmer_digits(static_cast<word>(top_bits(r0, sh)),
                                    static_cast<word>(top_bits(r1, sh)),
                                    static_cast<word>(top_bits(L, sh)), sh == 0,
                                    first_cofactor_limit);
    if (sh != 0 && mat.steps != 0) extend_batch(mat, r0, r1, L);
    return mat;
}

// (f0, f1) <- (m00·f0 + m01·f1, m10·f0 + m11·f1), with scratch.
inline void apply(mpz_t f0, mpz_t f1, const word_matrix &mat, mpz_t scratch) {
    mpz_mul_si(scratch, f0, mat.m10);
    mpz_mul_si(f0, f0, mat.m00);
    if (mat.m01 >= 0)
        mpz_addmul_ui(f0, f1, static_cast<unsigned long>(mat.m01));
    else
        mpz_submul_ui(f0, f1, static_cast<unsigned long>(-mat.m01));
    mpz_mul_si(f1, f1, mat.m11);
    mpz_add(f1, f1, scratch);
}

#ifdef KOLVANE_HAVE_MPN_HGCD2
// GMP's double-limb half-gcd step, exported by libgmp though not declared
// in gmp.h (the build checks that it links).  From the two leading limbs
// (ah, al) >= (bh, bl) of two numbers it computes the matrix M of
// non-negative entries below 2^GMP_NUMB_BITS and determinant 1 of the
// quotients it takes, about a limb of them: (a, b) = M·(a', b') for the
// reduced (a', b').  It returns 0 when it takes none (ah or bh below 2).
struct hgcd_matrix1 {
    mp_limb_t u[2][2];
};
extern "C" int __gmpn_hgcd2(mp_limb_t ah, mp_limb_t al, mp_limb_t bh, mp_limb_t bl,
                            hgcd_matrix1 *M);

// (s0, s1) <- M^-1·(p0, p1) = (u11·p0 - u01·p1, u00·p1 - u10·p0) on n limbs;
// false when either result is negative or does not fit n limbs (M is then
// not a step of these remainders).
inline bool inverse_apply(mp_limb_t *s0, mp_limb_t *s1, const mp_limb_t *p0,
                          const mp_limb_t *p1, mp_size_t n, const hgcd_matrix1 &M) {
    const mp_limb_t h0 = mpn_mul_1(s0, p0, n, M.u[1][1]);
    if (mpn_submul_1(s0, p1, n, M.u[0][1]) != h0) return false;
    const mp_limb_t h1 = mpn_mul_1(s1, p1, n, M.u[0][0]);
    return mpn_submul_1(s1, p0, n, M.u[1][0]) == h1;
}

// (k0, k1) <- (u11·k0 + u01·k1, u10·k0 + u00·k1) on n limbs in place, with
// n + 1 limbs of scratch; the results take n + 2 limbs (k0 and k1 have room
// for them).  These are the cofactors' magnitudes: consecutive cofactors
// have opposite signs, so M^-1 adds them.
inline void forward_apply(mp_limb_t *k0, mp_limb_t *k1, mp_size_t n, const hgcd_matrix1 &M,
                          mp_limb_t *scratch) {
    if (n == 0) {
        k0[0] = k0[1] = k1[0] = k1[1] = 0;
        return;
    }
    scratch[n] = mpn_mul_1(scratch, k0, n, M.u[1][0]);
    const mp_limb_t c0 = mpn_mul_1(k0, k0, n, M.u[1][1]);
    const mp_limb_t top = c0 + mpn_addmul_1(k0, k1, n, M.u[0][1]);
    k0[n] = top;
    k0[n + 1] = top < c0;
    k1[n] = mpn_mul_1(k1, k1, n, M.u[0][0]);
    k1[n + 1] = mpn_add_n(k1, k1, scratch, n + 1);
}

// The two leading limbs of p (n >= 2 limbs) after a shift left by sh bits.
inline void leading_limbs(mp_limb_t &hi, mp_limb_t &lo, const mp_limb_t *p, mp_size_t n,
                          unsigned sh) {
    const mp_limb_t x2 = p[n - 1], x1 = p[n - 2], x0 = n >= 3 ? p[n - 3] : 0;
    hi = sh == 0 ? x2 : (x2 << sh) | (x1 >> (GMP_NUMB_BITS - sh));
    lo = sh == 0 ? x1 : (x1 << sh) | (x0 >> (GMP_NUMB_BITS - sh));
}

// A double-limb step ends at remainders above about |r0|/2^(GMP_NUMB_BITS
// + 1) (M's entries are below 2^GMP_NUMB_BITS and r0 = u00·x + u01·y with
// y < x for the new larger remainder x, or the same with u10, u11): while
// |r0| has this many more bits than L, a whole step almost always stays
// above L; a step that would not is checked and left to the single steps.
constexpr size_t double_limb_margin = GMP_NUMB_BITS + 2;

// Partial quotients beyond this many subtractions after a step are left to
// the division steps.
constexpr int max_quotient_fixups = 4;

// Euclid's steps on (r0, r1), double-limb step after double-limb step, as
// long as |r0| has double_limb_margin more bits than L.  r0 and r1 share
// their sign and |r0| > |r1|; c0 and c1 have opposite signs (or c0 = 0).
// Each step's matrix is checked on the whole remainders: the new
// remainders are non-negative, and the one reduced last (by M's last
// quotient, the column of M that grew last) is below the other and not 0.
// Then every quotient of M is Euclid's: going back from the end, each pair
// is (x, y) with 0 < y < x and the previous larger one y + q·x, so each q
// is the floor quotient and the remainder y.  A last quotient that is only
// part of Euclid's is completed by subtractions.  Works on the integers'
// limbs, with s0 and s1 as scratch; toggles odd with each odd count of
// steps; returns whether it made a step.
inline bool double_limb_steps(mpz_t r0, mpz_t r1, mpz_t c0, mpz_t c1, mpz_t s0, mpz_t s1,
                              const mpz_t L, bool &odd) {
    const size_t lbits = mpz_sizeinbase(L, 2);
    if (mpz_sizeinbase(r0, 2) < lbits + double_limb_margin) return false;
    const int rsign = mpz_sgn(r0);
    int csign = mpz_sgn(c0) != 0 ? mpz_sgn(c0) : -mpz_sgn(c1);  // c0's sign, c1 has the other
    mp_size_t n0 = static_cast<mp_size_t>(mpz_size(r0));
    const mp_size_t n1 = static_cast<mp_size_t>(mpz_size(r1));
    mp_size_t cn = static_cast<mp_size_t>(std::max(mpz_size(c0), mpz_size(c1)));
    // Cofactors never exceed the modulus, which has at most n0 + cn + 1 limbs.
    const mp_size_t cap = n0 + cn + 3;
    mpz_ptr rem[2] = {r0, r1}, spare[2] = {s0, s1}, cof[2] = {c0, c1};
    mp_limb_t *p[2] = {mpz_limbs_modify(r0, cap), mpz_limbs_modify(r1, cap)};
    mp_limb_t *sp[2] = {mpz_limbs_write(s0, cap), mpz_limbs_write(s1, cap)};
    mp_limb_t *k[2] = {mpz_limbs_modify(c0, cap), mpz_limbs_modify(c1, cap)};
    std::fill(p[1] + n1, p[1] + n0, mp_limb_t(0));
    std::fill(k[0] + mpz_size(c0), k[0] + cn, mp_limb_t(0));
    std::fill(k[1] + mpz_size(c1), k[1] + cn, mp_limb_t(0));
    bool progress = false;
    for (;;) {
        const size_t bits = static_cast<size_t>(n0) * GMP_NUMB_BITS -
                            static_cast<size_t>(__builtin_clzl(p[0][n0 - 1]));
        if (bits < lbits + double_limb_margin) break;
        const unsigned sh = static_cast<unsigned>(__builtin_clzl(p[0][n0 - 1]));
        mp_limb_t ah, al, bh, bl;
        leading_limbs(ah, al, p[0], n0, sh);
        leading_limbs(bh, bl, p[1], n0, sh);
        hgcd_matrix1 M;
        if (!__gmpn_hgcd2(ah, al, bh, bl, &M)) break;
        if (!inverse_apply(sp[0], sp[1], p[0], p[1], n0, M)) break;
        // The last quotient reduced the first remainder when M's second
        // column is the larger: then the pair is (s1, s0), an odd count.
        const bool last_first = udword(M.u[0][1]) + M.u[1][1] > udword(M.u[0][0]) + M.u[1][0];
        mp_limb_t *x = sp[last_first ? 1 : 0], *y = sp[last_first ? 0 : 1];
        int fixups = 0;
        while (fixups <= max_quotient_fixups && mpn_cmp(y, x, n0) >= 0) {
            mpn_sub_n(y, y, x, n0);
            ++fixups;
        }
        if (fixups > max_quotient_fixups || mpn_zero_p(y, n0)) break;
        // Every divisor of the step, x the last, stays above L.
        mp_size_t nx = n0;
        while (x[nx - 1] == 0) --nx;
        if (static_cast<size_t>(nx) * GMP_NUMB_BITS -
                static_cast<size_t>(__builtin_clzl(x[nx - 1])) <= lbits)
            break;
        forward_apply(k[0], k[1], cn, M, p[0]);  // the old remainders are spent
        cn += 2;
        if (last_first) {
            std::swap(k[0], k[1]);
            std::swap(cof[0], cof[1]);
            csign = -csign;
        }
        for (int i = 0; i < fixups; ++i) mpn_add_n(k[1], k[1], k[0], cn);
        while (cn > 0 && k[0][cn - 1] == 0 && k[1][cn - 1] == 0) --cn;
        // The new remainders become current; the old ones' limbs are spare.
        const int ix = last_first ? 1 : 0;
        std::swap(p[0], sp[ix]);
        std::swap(rem[0], spare[ix]);
        std::swap(p[1], sp[1 - ix]);
        std::swap(rem[1], spare[1 - ix]);
        n0 = nx;
        odd ^= last_first;
        progress = true;
    }
    mp_size_t m1 = n0;
    while (m1 > 0 && p[1][m1 - 1] == 0) --m1;
    mpz_limbs_finish(rem[0], rsign * n0);
    mpz_limbs_finish(rem[1], rsign * m1);
    mpz_limbs_finish(spare[0], 0);
    mpz_limbs_finish(spare[1], 0);
    mp_size_t k0n = cn, k1n = cn;
    while (k0n > 0 && k[0][k0n - 1] == 0) --k0n;
    while (k1n > 0 && k[1][k1n - 1] == 0) --k1n;
    mpz_limbs_finish(cof[0], csign * k0n);
    mpz_limbs_finish(cof[1], -csign * k1n);
    // The integers' storage went round with the values: put each value
    // back in the integer that names it.
    if (rem[0] != r0) {
        mpz_swap(r0, rem[0]);
        for (mpz_ptr &r : rem)
            if (r == r0) r = rem[0];
        rem[0] = r0;
    }
    if (rem[1] != r1) mpz_swap(r1, rem[1]);
    if (cof[0] != c0) mpz_swap(c0, c1);
    return progress;
}
#endif

}  // namespace kolvane::digits

#endif
