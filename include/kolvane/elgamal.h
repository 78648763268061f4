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

#ifdef __cplusplus
}
#endif

#endif
