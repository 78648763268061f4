/* kolvane: hashed ElGamal in the class group of an imaginary quadratic
 * order.
 *
 * A public key is (D, c, a): the discriminant, a generator form c and the
 * public form a = c^x; the private key is the exponent x.  A ciphertext of
 * a 20-byte message m is (g, C) with g = c^k and C = m XOR SHA-1(a^k) for a
 * fresh random k.  Records belong to the caller, who initialises and
 * clears them; every operation overwrites the fields it fills.
 *
 * The file operations never return an error: on failure they print a
 * one-line message ending in "!" to standard error and end the process
 * with exit status 1.
 */
#ifndef KOLVANE_ELGAMAL_H
#define KOLVANE_ELGAMAL_H

#include <stddef.h>
#include <stdint.h>
#include <gmp.h>
#include "kolvane/classgroup.h"
#include "kolvane/sha1.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct elgamal_pubk  { mpz_t D; qform c; qform a; } elgamal_pubk;
typedef struct elgamal_privk { mpz_t a; } elgamal_privk;
typedef struct elgamal_enc   { qform g; uint8_t C[20]; } elgamal_enc;

/* Initialise every integer of the record to 0, or release them all.
 * elgamal_enc_init and elgamal_enc_clear leave the bytes of C alone. */
void elgamal_pubk_init(elgamal_pubk *k);   void elgamal_pubk_clear(elgamal_pubk *k);
void elgamal_privk_init(elgamal_privk *k); void elgamal_privk_clear(elgamal_privk *k);
void elgamal_enc_init(elgamal_enc *e);     void elgamal_enc_clear(elgamal_enc *e);

/* The digest facade: sha1_reset, sha1_input and sha1_result, their result
 * codes returned unchanged. */
int  hash_reset(sha1_context *ctx);
int  hash_input(sha1_context *ctx, const uint8_t *bytes, size_t length);
int  hash_result(sha1_context *ctx, uint8_t digest[20]);

/* Feeds f into ctx: for a, then b, a signed 32-bit count n of the 32-bit
 * words of |x| (negative for x < 0, 0 for x = 0), then |x| as n 32-bit
 * words, least significant first; every word least significant byte first.
 * The same bytes on every machine, whatever the width of GMP's limbs. */
void hash_qform(sha1_context *ctx, const qform *f);

/* enc <- (g, C) with g = c^k and C = message XOR SHA-1(a^k) for a fresh k
 * uniform in [2, 2^n + 1], n = floor(bits of |D| / 2), drawn from
 * rand_state.  Makes the key's D current.  The key is not checked. */
void elgamal_encrypt(const elgamal_pubk *pubk, const uint8_t message[20], elgamal_enc *enc);

/* message <- C XOR SHA-1(g^x), x = privk->a; only D of pubk is used, and it
 * is made current.  Returns 0, or 1 without touching message when g is not
 * a primitive positive definite form of D (D < 0, a > 0, 4a | b^2 - D,
 * gcd(a, b, c) = 1).  A wrong private key is not detected: it gives 20
 * unrelated bytes.  message must not overlap enc->C. */
int  elgamal_decrypt(const elgamal_pubk *pubk, const elgamal_privk *privk,
                     const elgamal_enc *enc, uint8_t message[20]);

#ifdef __cplusplus
}
#endif

#endif
