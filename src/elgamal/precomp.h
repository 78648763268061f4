// The record behind the opaque elgamal_precomp, shared by the module that
// builds it and the encryption that uses it; private to the library.  It
// never changes after it is built, so threads may share it.
#ifndef KOLVANE_ELGAMAL_PRECOMP_H
#define KOLVANE_ELGAMAL_PRECOMP_H

#include "classgroup/regular.h"
#include "kolvane/elgamal.h"

struct elgamal_precomp {
    mpz_t D;
    uint8_t digest[32];        // elgamal_pubk_digest of the key, for sealing
    kolvane::comb_table c, a;  // combs of the generator and of the public form
    elgamal_precomp() { mpz_init(D); }
    ~elgamal_precomp() { mpz_clear(D); }
    elgamal_precomp(const elgamal_precomp &) = delete;
    elgamal_precomp &operator=(const elgamal_precomp &) = delete;
};

namespace kolvane {

// The public bound on the length of a secret exponent under a key of D:
// k of an encryption is floor(bits of |D| / 2) random bits plus 2, and so
// is at most 2^n + 1 with n = floor(bits / 2); a private exponent made by
// key generation for that D is no longer.
inline size_t secret_exponent_bits(const mpz_t D) { return mpz_sizeinbase(D, 2) / 2 + 1; }

#ifdef KOLVANE_TESTING
// True when nothing of the last encryption or decryption remains in the
// working integers of ctx (the default context's for the form without):
// k, the shared form, its hashing layout, and the exponentiation's
// working integers.
bool encryption_secrets_are_wiped(const kolvane_context *ctx);
bool encryption_secrets_are_wiped();
#endif
}  // namespace kolvane

#endif
