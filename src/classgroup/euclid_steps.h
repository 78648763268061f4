// Euclid's algorithm on limbs, a limb of quotients a step (Lehmer on the
// three leading limbs): the long stretch of the partial Euclid of NUCOMP
// and NUDUPL, and the extended gcd (gcdext.h).  The limb-level functions
// take all their memory from the caller and keep no state; internal.
//
// The matrices are applied by one pass for each output, the two products
// of a limb formed together, in x86-64 assembly: at 1027 bits, where a
// pass is a few limbs long and GMP's two calls an output cost more in
// their calls than in their work, a decryption took 0.946 of the time
// (timed in one process against GMP's mpn_mul_1 and mpn_{add,sub}mul_1,
// which apply them on other processors; 0.95 at 2051 bits).  The same
// pass in C with double-limb products was slower than GMP's calls: g++
// spills its carries.
#ifndef KOLVANE_CLASSGROUP_EUCLID_STEPS_H
#define KOLVANE_CLASSGROUP_EUCLID_STEPS_H

#include <gmp.h>

#include <algorithm>
#include <cstddef>

namespace kolvane {

// The Lehmer steps of partial_euclid on (r0, r1) down to a few bits above
// L: r0 and r1 share their sign and |r0| > |r1| > L, c0 and c1
// have opposite signs (or c0 = 0).  Every quotient is Euclid's and every
// divisor is above L.  s0 and s1 are scratch; toggles odd with each odd
// count of steps; returns whether it made a step.
bool leading_limb_steps(mpz_t r0, mpz_t r1, mpz_t c0, mpz_t c1, mpz_t s0, mpz_t s1,
                        const mpz_t L, bool &odd);

// The steps on limbs behind leading_limb_steps.  The remainders r0 > r1 >= 0
// are kept as magnitudes with their cofactors' magnitudes k0, k1:
// consecutive cofactors have opposite signs, so a step's matrix adds them,
// and only which of the two is negative needs keeping (it changes with
// every step).
namespace euclid_steps {

using limb = mp_limb_t;

// The state of the steps: remainders on n limbs (r[0]'s top limb non-zero,
// r[1] padded with zeros), two spare remainders of n limbs, and cofactor
// magnitudes on cn limbs (padded with zeros); every buffer has room for a
// remainder and for a cofactor of two more limbs, since their roles go
// round.  odd is the parity of the number of steps.
struct state {
    limb *r[2], *spare[2], *k[2];
    mp_size_t n, cn;
    bool odd;
};

// n less p's high zero limbs.
inline mp_size_t trimmed(const limb *p, mp_size_t n) {
    while (n > 0 && p[n - 1] == 0) --n;
    return n;
}

// Cofactors padded to their common size, and that size trimmed.
inline void retrim_cofactors(state &st) {
    st.cn = std::max(trimmed(st.k[0], st.cn), trimmed(st.k[1], st.cn));
}

// r <- u·x + v·y on n limbs (n >= 0); writes limbs n and n + 1 too.  r is
// neither x nor y.
void add_products(limb *r, const limb *x, limb u, const limb *y, limb v, mp_size_t n);

// r <- u·x - v·y on n limbs (n >= 0); false when it is negative or does
// not fit n limbs (r then holds its low n limbs).  r is neither x nor y.
bool sub_products(limb *r, const limb *x, limb u, const limb *y, limb v, mp_size_t n);

// (k0, k1) <- (a·k0 + b·k1, c·k0 + d·k1) from cn limbs into out0 and out1
// (cn + 2 limbs each), which become the cofactors; the old cofactors' limbs
// become free (out0 and out1 then point to them).
void combine(state &st, limb *&out0, limb *&out1, limb a, limb b, limb c, limb d);

// Steps of about a limb of quotients each while r[0] has at least
// stop_bits bits (and two limbs), each divisor keeping more than lbits
// bits: every quotient is Euclid's.  Returns whether it made a step.
bool lehmer_steps(state &st, size_t stop_bits, size_t lbits);

#ifdef KOLVANE_TESTING
// The testing build's count, in the calling thread, of matrices that
// lehmer_matrix certified and the checks on whole remainders then refused
// (the steps stop there and the slower steps take over, so results stay
// exact).  With a sound certificate it stays 0: a test holds it there.
unsigned long refused_matrices();
void reset_refused_matrices();
#endif

}  // namespace euclid_steps

}  // namespace kolvane

#endif
