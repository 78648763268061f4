// The extended gcd of NUDUPL (b, a) and NUCOMP (a2, a1) with one cofactor,
// on the Lehmer steps of the partial Euclid (classgroup/euclid_steps.h):
// the same g and the same cofactor as mpz_gcdext, in less time from 128
// bits of a up (classgroup_bench, gcdext_inverse_*; the figures are in
// bench/README.md).  Internal.
#ifndef KOLVANE_CLASSGROUP_GCDEXT_H
#define KOLVANE_CLASSGROUP_GCDEXT_H

#include <gmp.h>

namespace kolvane {

// g = gcd(a, b) and v, the cofactor of b that mpz_gcdext(g, v, NULL, b, a)
// returns, for a > 0: the limbs' own below where 0 < |b| < a (the forms'
// case), mpz_gcdext otherwise (b = 0, |b| >= a, a/g <= 2).  store is limb
// storage of the caller's (a working integer, grown when too small).  g
// and v are neither a nor b.
void gcdext_cofactor(mpz_t g, mpz_t v, const mpz_t b, const mpz_t a, mpz_t store);

namespace gcdext {

// Limbs of scratch that inverse needs for a of n limbs.
constexpr mp_size_t inverse_scratch(mp_size_t n) { return 9 * n + 28; }

// g = gcd(a, b) in gp (an limbs of room) and the cofactor v of b that
// mpz_gcdext(g, v, NULL, b, a) returns (v·b = g (mod a), |v| < a/2g), its
// magnitude in vp (an limbs of room), for a of an >= 1 limbs (top limb
// non-zero) and 0 < b < a of bn limbs (top limb non-zero).  Without GMP's
// Lehmer step it takes division steps only.
// Returns the size of g and sets *vn to the signed size of v, or returns 0
// when a/g <= 2, where the canonical cofactor needs mpz_gcdext's
// conventions.  scratch holds inverse_scratch(an) limbs.
mp_size_t inverse(mp_limb_t *gp, mp_limb_t *vp, mp_size_t *vn, const mp_limb_t *ap,
                  mp_size_t an, const mp_limb_t *bp, mp_size_t bn, mp_limb_t *scratch);

}  // namespace gcdext

}  // namespace kolvane

#endif
