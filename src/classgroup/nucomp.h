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

// f <- f(X, tX + Y) = (a + bt + ct^2, b + 2ct), t = shift, a form of the same class
// whose c is f's own, remembered among the known forms of ctx so that the
// next operation finds it.  The regular exponentiations pass every operand
// of the running power through it, with t from a fixed sequence, so that no
// two operations of one call see the same integers: otherwise the leading
// windows of a short exponent, all at the running power base^1, would
// repeat one computation and let the processor learn its branches, and
// the call would run faster the shorter the exponent.
void disguise(kolvane_context *ctx, const kolvane_group *g, qform *f, unsigned long shift);

// Wipes every working integer of NUCOMP and NUDUPL in ctx, the known forms
// among them, and those of the reduction and of the classical formulas
// (only their allocated limbs): the end of an exponentiation by a secret,
// whose last operations leave intermediate values, and its result with its
// c, there.  The discriminant of the known forms is kept.
void wipe_composition_scratch(kolvane_context *ctx);
void wipe_composition_scratch();  // the default context's

#ifdef KOLVANE_TESTING
// True when every integer that wipe_composition_scratch wipes is wiped (in
// ctx, or in the default context).
bool composition_scratch_is_wiped(const kolvane_context *ctx);
bool composition_scratch_is_wiped();
#endif

}  // namespace kolvane

#endif
