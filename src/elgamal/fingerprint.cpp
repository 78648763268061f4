// A public key's digest and its printable fingerprint.
#include <sodium.h>

#include <cstring>

#include "base/error.h"
#include "classgroup/context.h"
#include "elgamal/layout.h"
#include "kolvane/elgamal.h"

namespace {

// Adapts SHA-256 to the byte_sink callback; state must point to a hash state that is already
// initialised.
void feed_sha256(void *state, const uint8_t *bytes, size_t length) {
    crypto_hash_sha256_update(static_cast<crypto_hash_sha256_state *>(state), bytes, length);
}

}  // namespace

extern "C" {

// Hashes D, then c, then a; changing this order or the layout would change the fingerprint of a
// given key.
void elgamal_pubk_digest(uint8_t digest[32], const elgamal_pubk *k) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    const kolvane::byte_sink sink{feed_sha256, &state};
    kolvane::feed_integer(sink, k->D);
    kolvane::feed_form(sink, &k->c);
    kolvane::feed_form(sink, &k->a);
    crypto_hash_sha256_final(&state, digest);
}

int kolvane_elgamal_pubk_fingerprint(kolvane_context *ctx, char *text, size_t size,
                                     const elgamal_pubk *k) {
    // Refused before anything is written, so text stays untouched on failure.
    if (size < KOLVANE_FINGERPRINT_SIZE)
        return kolvane::fail_text(ctx->error, KOLVANE_ERR_SIZE,
                                  "Cannot write a fingerprint into a buffer this small!");
    uint8_t digest[32];
    elgamal_pubk_digest(digest, k);
    static constexpr char prefix[] = "SHA256:";
    memcpy(text, prefix, sizeof prefix - 1);
    // The 32 digest bytes become 43 unpadded characters, written over the spot after the
    // 7-character prefix, which was copied without its terminator; this call adds the final NUL,
    // 51 bytes in all.
    sodium_bin2base64(text + sizeof prefix - 1, size - (sizeof prefix - 1), digest, sizeof digest,
                      sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    return 0;
}

}  // extern "C"
