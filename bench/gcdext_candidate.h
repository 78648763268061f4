// A candidate extended gcd with one cofactor, for the inverse of b modulo a
// in NUDUPL and NUCOMP, on the double-limb steps of the partial Euclid
// (classgroup/euclid_steps.h).  Not part of the library, which uses
// mpz_gcdext: on the forms' own operands from 512 to 8192 bits this takes
// 1.10-1.30 times as long as mpz_gcdext (classgroup_bench,
// gcdext_inverse_*; the figures are in bench/README.md).  mpz_gcdext
// spends 70 % of its instructions in the same half-gcd step and applies
// its matrices with fused assembly of its own.  Kept, with its
// differential tests against mpz_gcdext (tests/gcdext_test.cpp), to
// measure the next attempt at applying the matrices.
#ifndef KOLVANE_BENCH_GCDEXT_CANDIDATE_H
#define KOLVANE_BENCH_GCDEXT_CANDIDATE_H

#include <gmp.h>

namespace kolvane::gcdext_candidate {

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

}  // namespace kolvane::gcdext_candidate

#endif
