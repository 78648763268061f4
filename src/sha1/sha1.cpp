// SHA-1 (FIPS 180-1) over a caller-owned context: bytes are gathered one at
// a time into a 64-byte block that is compressed as soon as it is full, and
// the message length is a 64-bit count of bits in two 32-bit words.
#include <cstring>

#include "kolvane/sha1.h"

namespace {

constexpr uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

uint32_t load_be32(const uint8_t *p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void store_be32(uint8_t *p, uint32_t w) {
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
}

// chaining_value <- the compression of block into it; empties the block.
void sha1_process_block(sha1_context *ctx) {
    uint32_t w[80];
    for (int t = 0; t < 16; ++t) w[t] = load_be32(ctx->block + 4 * t);
    for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t *H = ctx->chaining_value;
    uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);  // Ch
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;  // Parity
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);  // Maj
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;  // Parity
            k = 0xCA62C1D6;
        }
        const uint32_t temp = rotl(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    H[0] += a;
    H[1] += b;
    H[2] += c;
    H[3] += d;
    H[4] += e;
    ctx->block_used = 0;
}

// Appends 0x80, zero bytes and the 64-bit bit count, and compresses; a block
// already holding more than 55 bytes has no room for the count, so the
// count goes into one more block.
void sha1_pad_message(sha1_context *ctx) {
    ctx->block[ctx->block_used++] = 0x80;
    if (ctx->block_used > 56) {
        while (ctx->block_used < 64) ctx->block[ctx->block_used++] = 0;
        sha1_process_block(ctx);
    }
    while (ctx->block_used < 56) ctx->block[ctx->block_used++] = 0;
    store_be32(ctx->block + 56, ctx->bit_count_high);
    store_be32(ctx->block + 60, ctx->bit_count_low);
    sha1_process_block(ctx);
}

}  // namespace

extern "C" {

int sha1_reset(sha1_context *ctx) {
    if (!ctx) return 1;
    ctx->bit_count_low = 0;
    ctx->bit_count_high = 0;
    ctx->block_used = 0;
    ctx->chaining_value[0] = 0x67452301;
    ctx->chaining_value[1] = 0xEFCDAB89;
    ctx->chaining_value[2] = 0x98BADCFE;
    ctx->chaining_value[3] = 0x10325476;
    ctx->chaining_value[4] = 0xC3D2E1F0;
    ctx->finished = 0;
    ctx->error = 0;
    return 0;
}

int sha1_input(sha1_context *ctx, const uint8_t *bytes, size_t length) {
    if (length == 0) return 0;
    if (!ctx || !bytes) return 1;
    if (ctx->finished) return ctx->error = 3;
    if (ctx->error) return ctx->error;
    for (size_t i = 0; i < length && ctx->error == 0; ++i) {
        ctx->block[ctx->block_used++] = bytes[i];
        ctx->bit_count_low += 8;
        // The count wrapping in both words means 2^64 bits: the overflow
        // shows from the next call on.
        if (ctx->bit_count_low == 0 && ++ctx->bit_count_high == 0) ctx->error = 1;
        if (ctx->block_used == 64) sha1_process_block(ctx);
    }
    return 0;
}

int sha1_result(sha1_context *ctx, uint8_t digest[20]) {
    if (!ctx || !digest) return 1;
    if (ctx->error) return ctx->error;
    if (!ctx->finished) {
        sha1_pad_message(ctx);
        memset(ctx->block, 0, sizeof ctx->block);
        ctx->bit_count_low = 0;
        ctx->bit_count_high = 0;
        ctx->finished = 1;
    }
    for (int i = 0; i < 20; ++i)
        digest[i] = static_cast<uint8_t>(ctx->chaining_value[i / 4] >> (24 - 8 * (i % 4)));
    return 0;
}

}  // extern "C"
