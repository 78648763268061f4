// Euclid's algorithm on limbs with GMP's double-limb half-gcd step: the
// double-limb stretch of the partial Euclid of NUCOMP and NUDUPL, and an
// extended gcd with one cofactor on the same steps.  The limb-level
// functions take all their memory from the caller and keep no state;
// internal.
//
// Measured (callgrind, one squaring at 2051 bits, double-limb steps): the
// matrices applied with GMP's mpn_mul_1 and mpn_{add,sub}mul_1, 22,300
// instructions; each output formed in one pass of our own, in C with
// double-limb products, 25,300 (g++ spills the four carries: 27
// instructions a limb), or 22,700 with the multiplications in inline
// assembly; no difference in time.  So GMP's routines apply them.
//
// The extended gcd is not used by the form operations: on their own
// operands, from 128 to 16384 bits, it measured 1.06-1.5 times as long as
// mpz_gcdext (classgroup_bench, gcdext_inverse_*), which spends 70 % of its
// instructions in the same half-gcd step and applies its matrices with
// fused assembly of its own.  It is kept, with its differential tests, as
// the measured candidate for a faster application of the matrices.
#ifndef KOLVANE_CLASSGROUP_GCDEXT_H
#define KOLVANE_CLASSGROUP_GCDEXT_H

#include <gmp.h>

#include <cstddef>

namespace kolvane {

// The double-limb steps of partial_euclid on (r0, r1) while |r0| is about a
// limb above L: r0 and r1 share their sign and |r0| > |r1| > L, c0 and c1
// have opposite signs (or c0 = 0).  Every quotient is Euclid's and every
// divisor is above L.  s0 and s1 are scratch; toggles odd with each odd
// count of steps; returns whether it made a step.
bool double_limb_steps(mpz_t r0, mpz_t r1, mpz_t c0, mpz_t c1, mpz_t s0, mpz_t s1,
                       const mpz_t L, bool &odd);

namespace gcdext {

// Limbs of scratch that inverse needs for a of n limbs.
constexpr mp_size_t inverse_scratch(mp_size_t n) { return 9 * n + 28; }

// g = gcd(a, b) in gp (an limbs of room) and the cofactor v of b that
// mpz_gcdext(g, v, NULL, b, a) returns (v·b = g (mod a), |v| < a/2g), its
// magnitude in vp (an limbs of room), for a of an >= 1 limbs (top limb
// non-zero) and 0 < b < a of bn limbs (top limb non-zero).  Without GMP's
// half-gcd step it takes division steps only.
// Returns the size of g and sets *vn to the signed size of v, or returns 0
// when a/g <= 2, where the canonical cofactor needs mpz_gcdext's
// conventions.  scratch holds inverse_scratch(an) limbs.
mp_size_t inverse(mp_limb_t *gp, mp_limb_t *vp, mp_size_t *vn, const mp_limb_t *ap,
                  mp_size_t an, const mp_limb_t *bp, mp_size_t bn, mp_limb_t *scratch);

}  // namespace gcdext

}  // namespace kolvane

#endif
