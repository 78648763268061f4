// The checks of discriminants, forms and exponents that come from outside
// the library: from a file, a caller's record or a caller's group.  The
// arithmetic never checks its inputs; every reader, the scheme and the
// group maker ask these instead.  Beyond the shape that the arithmetic
// needs (a negative discriminant, primitive positive definite forms of it),
// every value is bounded, so that no input costs more than a small multiple
// of an ordinary operation.  Internal to the library.
#ifndef KOLVANE_CLASSGROUP_INPUT_CHECK_H
#define KOLVANE_CLASSGROUP_INPUT_CHECK_H

#include "kolvane/classgroup.h"

namespace kolvane {

// True when D is a discriminant of definite forms: D < 0, D = 0 or 1 (mod 4).
bool is_negative_discriminant(const mpz_t D);

// True when f is a primitive positive definite form of discriminant D:
// a > 0, 4a divides b^2 - D and gcd(a, b, c) = 1 for c = (b^2 - D)/4a.
// These test forms from outside, which the arithmetic never checks.
bool is_primitive_form(kolvane_context *ctx, const qform *f, const mpz_t D);

// True when the class of f, a primitive positive definite form of D, has
// order 1 or 2 (the unit class, or an ambiguous one): a key whose c or a is
// such a form hides nothing, as every power of it is itself or the unit.
// No discriminant of ctx is read; its working integers are used.
bool has_order_at_most_2(kolvane_context *ctx, const qform *f, const mpz_t D);

// D < 0, D = 0 or 1 (mod 4), and |D| of at most the limit of ctx
// (KOLVANE_MAX_DISC_BITS unless lowered) bits.
bool is_accepted_disc(const kolvane_context *ctx, const mpz_t D);

// f is a primitive positive definite form of D whose a and b have no more
// bits than |D| (a reduced form's a has about half as many).  D is taken
// to be accepted already.
bool is_accepted_form(kolvane_context *ctx, const qform *f, const mpz_t D);

// f is accepted, and of a class of order greater than 2: the unit form
// and the forms of order 2 (reduced, b = 0, b = a or a = c) are refused as
// a key's c or a, since the powers of such a c or a give k or x away.
bool is_accepted_key_form(kolvane_context *ctx, const qform *f, const mpz_t D);

// f, an accepted form of D, is reduced: -a < b <= a <= c, and b >= 0 when
// a = c; the one representative of its class that the library writes.
bool is_reduced_form(kolvane_context *ctx, const qform *f, const mpz_t D);

// x has no more bits than |D| of an accepted D (a generated exponent has
// half as many), so that no private key costs more than a small multiple
// of an ordinary exponentiation.
bool is_accepted_exponent(const mpz_t x, const mpz_t D);

}  // namespace kolvane

#endif
