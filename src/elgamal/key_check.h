// The checks of keys that come from outside the library: from a file, or
// from a caller's record; built on the checks of their discriminants,
// forms and exponents (classgroup/input_check.h).  Internal to the
// library.
#ifndef KOLVANE_ELGAMAL_KEY_CHECK_H
#define KOLVANE_ELGAMAL_KEY_CHECK_H

#include "classgroup/input_check.h"
#include "kolvane/elgamal.h"

namespace kolvane {

// The public key's D passes the first check, its c and a the third.
bool is_valid_pubk(kolvane_context *ctx, const elgamal_pubk *k);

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
