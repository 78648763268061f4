// Exponentiation by a private exponent on a blinded base.  The arithmetic
// under the regular exponentiation takes time that depends on the values it
// meets, and whoever chooses the base chooses those values: a small base
// runs the first windows on small forms and shows the exponent's top
// digits.  So the base is first multiplied by c^r for a fresh secret r and
// the result divided by a^r:
//   (g·c^r)^x · a^(-r) = g^x · (c^x)^r · a^(-r) = g^x   when a = c^x,
// with no need of the group's order.  The window power's running form
// also starts at c^r, so that the leading windows of a short x do not
// return to the base each window; that start, squared S times, is taken
// away with a^r: the second comb is of a·c^(2^S).  c^r and (a·c^(2^S))^r
// come from fixed-base combs of the public key, built once per key in each
// context and wiped when the key changes or the context goes.  Internal
// to the library.
#ifndef KOLVANE_ELGAMAL_BLIND_H
#define KOLVANE_ELGAMAL_BLIND_H

#include <cstddef>

#include "kolvane/elgamal.h"

namespace kolvane {

// The length of the blinding exponent r under any key: 128 bits.  What
// r must do is keep g·c^r unknown to whoever chose g: an attacker who
// predicts the values of an exponentiation needs its base, and c^r has
// 2^128 values for r < 2^128 (c's order is far larger), each as likely;
// an attacker who could see g·c^r would have that base already and
// nothing to gain from r.  A length making c^r statistically uniform in
// <c>, bits of |D| / 2 plus about 150, would cost about a third to a half
// of a decryption more (the cost grows with the length: 256 bits cost 19 %
// of a decryption at 1024 bits, 128 bits 10 %).
constexpr size_t blinding_bits = 128;

// result <- g^x under the key (D, c, a), whose a must be c^x for the
// result to be g^x (with another a it is g^x·(c^x/a)^r, a different form
// each call; so the result for g = c equals a also when (c^x/a)^(r+1) is
// the unit, e.g. for every odd r when c^x/a is of order 2).  The tables
// are for powers of the public bound's length, or of x's if longer: a
// longer x from elsewhere has tables of its own.  g is an accepted form of D; the key must pass the public-key
// reader's checks, which are made here whenever its tables are built.
// D becomes current.  The power of x runs as qform_pow_regular's with the
// public bound on the length of secret exponents under D.
// Returns: 0, KOLVANE_ERR_KEY for a key that fails the checks,
// KOLVANE_ERR_MEMORY when its tables cannot be built, or
// KOLVANE_ERR_RANDOM; result is untouched on failure.
int blinded_power(kolvane_context *ctx, qform *result, const qform *g, const mpz_t D,
                  const qform *c, const qform *a, const mpz_t x);
inline int blinded_power(kolvane_context *ctx, qform *result, const qform *g,
                         const elgamal_pubk *pubk, const elgamal_privk *privk) {
    return blinded_power(ctx, result, g, pubk->D, &pubk->c, &pubk->a, privk->a);
}

// Whether a = c^x, with x raised only on the blinded base c·c^r: *same is
// set.  The blinded c^x is c^x·e^(-r) for a = c^x·e, equal to a exactly
// when e^(r+1) is the unit; r + 1 is drawn prime here, so only an e whose
// order is that very 128-bit prime, drawn afresh, could pass.  The tables
// are the decryption's (built here if they are not yet, and kept).
// Returns: as blinded_power; *same is false on failure.
int blinded_pair_check(kolvane_context *ctx, bool *same, const mpz_t D, const qform *c,
                       const qform *a, const mpz_t x);

#ifdef KOLVANE_TESTING
// The testing build's view of the blinding: while blind_watch is not null,
// every blinded_power passes it the r it drew before using it.
extern void (*blind_watch)(const mpz_t r);

// blinded_power with the given r (0 <= r < 2^blinding_bits) instead of a
// drawn one.
int blinded_power_with(kolvane_context *ctx, qform *result, const qform *g, const mpz_t D,
                       const qform *c, const qform *a, const mpz_t x, const mpz_t r);

// The limbs of the context's first comb entry (of c^..., then of a^...)
// and their number, or null when no tables are built: for the residue scan.
const mp_limb_t *blind_table_limbs(const kolvane_context *ctx, size_t *count);

// Builds the context's tables for the key, as the first blinded_power
// under it would.  Returns: 0, or blinded_power's KOLVANE_ERR_KEY or
// KOLVANE_ERR_MEMORY.
int prepare_blinding(kolvane_context *ctx, const elgamal_pubk *pubk);

// True when the context's blinding working forms and r are wiped.
bool blinding_is_wiped(const kolvane_context *ctx);
#endif

}  // namespace kolvane

#endif
