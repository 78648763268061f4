// The byte layout in which integers and forms are hashed (hash_qform's, in
// the public header), fed into whichever digest needs it: SHA-1 for the
// 20-byte scheme's mask, BLAKE2b for the sealing key, SHA-256 for a key's
// digest.  Internal to the library.
#ifndef KOLVANE_ELGAMAL_LAYOUT_H
#define KOLVANE_ELGAMAL_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "kolvane/classgroup.h"

namespace kolvane {

// A digest's input: feed(state, bytes, length) takes the next bytes.
struct byte_sink {
    void (*feed)(void *state, const uint8_t *bytes, size_t length);
    void *state;
};

// Feeds x as a signed 32-bit count n of the 32-bit words of |x| (negative
// for x < 0, 0 for x = 0), then |x| as n 32-bit words, least significant
// first, every word least significant byte first: the same bytes on every
// machine, whatever the width of GMP's limbs.  The words are taken from
// the limbs a few at a time through a small buffer on the stack, wiped
// afterwards (x may be a shared form): no state, so any thread may call it.
void feed_integer(byte_sink sink, const mpz_t x);

// Feeds the layouts of f's a and then b.
void feed_form(byte_sink sink, const qform *f);

}  // namespace kolvane

#endif
