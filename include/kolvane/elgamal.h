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

/* Key files: the header line "Structure elgamal_pubk" or
 * "Structure elgamal_privk", then one line per member, integers in GMP's
 * decimal form and forms as "(a,b)":
 *     D: -23            c: (2,1)            a: (3,-1)        (public)
 *     a: 1234                                                 (private)
 * The writers create or truncate the file; the private key's file is
 * created with access 0600, and an existing regular file is narrowed to
 * 0600 before it is truncated (if that fails, the file is left as it was
 * and the open fails).  A failed open prints "Cannot open file %s!", a
 * failed write or close "Cannot write file %s!"; both exit with status 1.
 * The readers accept the text by the rules of formatted input (white space
 * where the format has it, "+" signs, leading zeros, a missing header,
 * anything after the last member) and print "Cannot load member X!" for
 * the first member that cannot be read.  elgamal_pubk_load also refuses a
 * D that is not negative and 0 or 1 (mod 4) (member D) and forms that are
 * not primitive positive definite forms of D (members c and a).  The
 * readers do not make D current. */
void elgamal_pubk_save(const elgamal_pubk *k, const char *path);
void elgamal_privk_save(const elgamal_privk *k, const char *path);
void elgamal_pubk_load(elgamal_pubk *k, const char *path);
void elgamal_privk_load(elgamal_privk *k, const char *path);

/* Ciphertext file: "Structure elgamal_enc", then "g: (a,b)" and "C:"
 * followed by the 20 bytes, each as a blank and two upper-case hexadecimal
 * digits.  Failures as for the key files.  The reader takes each byte as
 * the low eight bits of a value read with %X (so lower case, one digit,
 * "0x" and line breaks are accepted) and refuses a g whose a is not
 * positive (member g); a missing or non-hexadecimal value fails member C. */
void elgamal_enc_save(const elgamal_enc *e, const char *path);
void elgamal_enc_load(elgamal_enc *e, const char *path);

#ifdef __cplusplus
}
#endif

#endif
