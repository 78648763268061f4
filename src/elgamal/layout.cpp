// The hashing layout of integers and forms.
#include "elgamal/layout.h"

#include <cstring>

namespace {

// The words of a limb are 32-bit pieces of it, least significant first.
static_assert(GMP_NUMB_BITS % 32 == 0, "a limb holds whole 32-bit words");

// Shifts make the bytes independent of the host's byte order: 0x01020304 gives 04 03 02 01.
void put_word(uint8_t *p, uint32_t w) {
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
    p[2] = static_cast<uint8_t>(w >> 16);
    p[3] = static_cast<uint8_t>(w >> 24);
}

}  // namespace

namespace kolvane {

void feed_integer(byte_sink sink, const mpz_t x) {
    // mpz_sizeinbase gives 1 for zero, hence the separate case; 33 bits round up to 2 words.
    const size_t n = mpz_sgn(x) == 0 ? 0 : (mpz_sizeinbase(x, 2) + 31) / 32;
    uint8_t size_bytes[4];
    put_word(size_bytes,
             static_cast<uint32_t>(mpz_sgn(x) < 0 ? -static_cast<int32_t>(n) : static_cast<int32_t>(n)));
    sink.feed(sink.state, size_bytes, 4);
    uint8_t block[64];
    size_t used = 0;
    for (size_t w = 0; w < n; ++w) {
        // With 64-bit limbs, word 3 is limb 1 shifted right by 32; mpz_getlimbn ignores the sign.
        const mp_limb_t limb = mpz_getlimbn(x, static_cast<mp_size_t>(w * 32 / GMP_NUMB_BITS));
        put_word(block + used, static_cast<uint32_t>(limb >> (w * 32 % GMP_NUMB_BITS)));
        used += 4;
        // 20 words go out as 64 bytes, then 16; zero feeds its count alone.
        if (used == sizeof block || w + 1 == n) {
            sink.feed(sink.state, block, used);
            used = 0;
        }
    }
    explicit_bzero(block, sizeof block);
}

// Each integer's leading count marks where a ends and b begins.
void feed_form(byte_sink sink, const qform *f) {
    feed_integer(sink, f->a);
    feed_integer(sink, f->b);
}

}  // namespace kolvane
