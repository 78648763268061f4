// The partial extended Euclidean algorithm of NUCOMP and NUDUPL, and NUCOMP
// itself, private to the library; declared here for the tests.
#ifndef KOLVANE_NUCOMP_H
#define KOLVANE_NUCOMP_H

#include <gmp.h>

#include "kolvane/classgroup.h"

namespace kolvane {

// Runs Euclid's algorithm on (A, k) until |R1| <= L of g, keeping the
// cofactors: R1 = C1·k and R0 = C0·k (mod A), and after the sign correction
// R0·C1 - R1·C0 = A.  C0 = 0 exactly when no step was made.  The six
// integers are distinct and none is a working integer of ctx; A > 0.  The
// form without ctx and g works in the default context.
void partial_euclid(kolvane_context *ctx, const kolvane_group *g, mpz_t R1, mpz_t C1, mpz_t R0,
                    mpz_t C0, const mpz_t A, const mpz_t k);
void partial_euclid(mpz_t R1, mpz_t C1, mpz_t R0, mpz_t C0, const mpz_t A, const mpz_t k);

// r <- f1 * f2 by NUCOMP alone, whatever the sizes of the operands;
// kolvane_qform_compose takes the classical route instead when one operand
// is small.
void nucomp(kolvane_context *ctx, const kolvane_group *g, qform *r, const qform *f1,
            const qform *f2);
void nucomp(qform *r, const qform *f1, const qform *f2);

// NUCOMP and NUDUPL take the c of an operand from the last few forms they
// met in ctx where they can.  Forgets them: the regular exponentiations
// call it before each operation on a form chosen by a secret digit, so that
// every c is derived there and only a squaring of the last result finds
// its c, whatever the digits.
void forget_known_forms(kolvane_context *ctx);

}  // namespace kolvane

#endif
