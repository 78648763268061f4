// Word-level digit arithmetic: leading digits of GMP integers, 2×2 matrices
// of words, Euclid's steps on single-limb digits (Lehmer), and the
// application of their matrices to whole remainders and cofactors.  Shared
// by the partial Euclidean algorithm of NUCOMP and the batched reduction
// (the steps on three leading limbs are in euclid_steps.h); internal.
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


}  // namespace kolvane::digits

#endif
