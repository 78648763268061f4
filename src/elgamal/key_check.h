// The checks of keys and forms that come from outside the library: from a
// file, or from a caller's record.  Beyond the shape that the arithmetic
// needs (a negative discriminant, primitive positive definite forms of it),
// every value is bounded, so that no input costs more than a small multiple
// of an ordinary operation.  Internal to the library.
#ifndef KOLVANE_ELGAMAL_KEY_CHECK_H
#define KOLVANE_ELGAMAL_KEY_CHECK_H

#include "kolvane/elgamal.h"

namespace kolvane {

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

// The public key's D passes the first check, its c and a the third.
bool is_valid_pubk(kolvane_context *ctx, const elgamal_pubk *k);

// f, an accepted form of D, is reduced: -a < b <= a <= c, and b >= 0 when
// a = c; the one representative of its class that the library writes.
bool is_reduced_form(kolvane_context *ctx, const qform *f, const mpz_t D);

// x has no more bits than |D| of an accepted D (a generated exponent has
// half as many), so that no private key costs more than a small multiple
// of an ordinary exponentiation.
bool is_accepted_exponent(const mpz_t x, const mpz_t D);

// a = c^x in the group of D: the one exponentiation of x in a group it
// was not generated in, made only with a public key the caller gave as
// x's own.  x is raised on a blinded base (blinded_pair_check), with D
// made current; c^x is reduced, a may not be.  The forms are taken to be
// accepted forms of an accepted D.  False too when the check could not be
// made (the kernel's generator failed, no memory for the tables).
bool pair_check(kolvane_context *ctx, const mpz_t D, const qform *c, const qform *a, const mpz_t x);

// Whether x may be raised in the group of pubk: 0 when pubk passes the
// public-key reader's checks, x is accepted and pubk's a = c^x; else
// pair_malformed or pair_mismatched.  A private exponent raised in a group
// of a stranger's choosing (a small-order c, say) gives x modulo that
// order away through what the result does, so every operation taking both
// keys asks this first.  The pair last found to match is remembered in the
// context, by a digest of the key and a copy of x (wiped when the context
// is released), so that repeated operations under one pair make the
// exponentiation once; a record changed since is checked again.
enum pair_status { pair_ok = 0, pair_malformed = 1, pair_mismatched = 2 };
pair_status check_pair(kolvane_context *ctx, const elgamal_pubk *pubk, const mpz_t x);

// Remembers pubk and x as the context's checked pair: for key generation,
// which has just made a = c^x itself.
void remember_pair(kolvane_context *ctx, const elgamal_pubk *pubk, const mpz_t x);

}  // namespace kolvane

#endif
