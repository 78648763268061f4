// The context assembled: the arithmetic's part (classgroup/context.h) and
// the working integers of the layers above it, the readers' and the
// scheme's, which the arithmetic holds by a pointer only.  Internal to the
// library.
#ifndef KOLVANE_CONTEXT_CONTEXT_H
#define KOLVANE_CONTEXT_CONTEXT_H

#include <cstdint>
#include <cstdio>

#include "classgroup/context.h"

namespace kolvane {

// The blinding tables of the scheme's private-key operations, owned by
// upper_block::blind and released with it (elgamal/blind.cpp).
struct blind_cache;
void blind_cache_free(blind_cache *b);

// The scheme's and the readers' working integers.  The key
// encapsulation's ephemeral exponent k and shared form S, wiped before an
// operation returns, and sealing's header form g; the records the readers
// fill before they copy them out (the private exponent x, a public key's
// D, c and a, a ciphertext's g and C), of the size of every value read
// from the first read on (readers_ready), so that no read allocates and a
// private exponent never leaves copies of itself in released storage; and
// c^x and the reduced a of a key pair being read, to compare; and the key
// pair last checked to match (elgamal/key_check.h): the digest of its
// public key and its exponent, wiped when the context is released; and
// the blinding's tables of the last key a private exponent was raised
// under.
struct upper_block {
    mpz_t k;
    qform S, seal_g;
    bool readers_ready;
    char read_buffer[BUFSIZ];  // the stdio buffer of the text being read, wiped after it
    mpz_t D, x;
    qform c, a, g;
    uint8_t C[20];
    qform power, reduced;
    bool pair_known;
    uint8_t pair_key[32];
    mpz_t pair_x;
    blind_cache *blind;  // made on first use
};

}  // namespace kolvane

#endif
