// GMP's half gcd, declared in GMP's internal header only but exported by
// libgmp: on n limbs it reduces (a, b) to remainders of about n/2 limbs,
// keeping the matrix of the steps.  The benchmarks time it beside the
// partial Euclid of NUCOMP and NUDUPL, which does the same work.
#ifndef KOLVANE_BENCH_GMP_HALF_GCD_H
#define KOLVANE_BENCH_GMP_HALF_GCD_H

#include <gmp.h>

struct hgcd_matrix {
    mp_size_t alloc, n;
    mp_limb_t *p[2][2];
};

// Limbs of the matrix's storage for n limbs of operands.
constexpr mp_size_t hgcd_matrix_limbs(mp_size_t n) { return 4 * ((n + 1) / 2 + 1); }

extern "C" {
mp_size_t __gmpn_hgcd_itch(mp_size_t n);
void __gmpn_hgcd_matrix_init(hgcd_matrix *M, mp_size_t n, mp_limb_t *p);
mp_size_t __gmpn_hgcd(mp_limb_t *ap, mp_limb_t *bp, mp_size_t n, hgcd_matrix *M, mp_limb_t *tp);
}

#endif
