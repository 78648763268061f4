// A public key on one line: the prefix, then the unpadded URL-safe base64
// of the key's canonical bytes (those its digest hashes) followed by the
// digest's first four bytes, so that a mistyped or cut line is refused
// rather than read as another key.  Reading goes through the key text's
// reader, so that a line is held to exactly the checks of a key file.
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "classgroup/context.h"
#include "elgamal/key_check.h"
#include "elgamal/layout.h"
#include "kolvane/elgamal.h"

namespace {

constexpr size_t prefix_length = sizeof KOLVANE_PUBK_LINE_PREFIX - 1;
constexpr size_t check_bytes = 4;
// The canonical bytes of the largest key the library reads: five
// integers of at most KOLVANE_MAX_DISC_BITS bits, each with its count.
constexpr size_t max_words = (KOLVANE_MAX_DISC_BITS + 31) / 32;
constexpr size_t max_raw = 5 * (4 + 4 * max_words) + check_bytes;
static_assert(KOLVANE_PUBK_LINE_MAX >= prefix_length + (max_raw + 2) / 3 * 4 + 1);

struct byte_buffer {
    uint8_t *p;
    size_t length, size;
};

void feed_buffer(void *state, const uint8_t *bytes, size_t length) {
    auto *b = static_cast<byte_buffer *>(state);
    if (b->p && b->length + length <= b->size) memcpy(b->p + b->length, bytes, length);
    b->length += length;
}

// The canonical bytes of k into b (measured only when b->p is null).
void feed_key(byte_buffer *b, const elgamal_pubk *k) {
    const kolvane::byte_sink sink{feed_buffer, b};
    kolvane::feed_integer(sink, k->D);
    kolvane::feed_form(sink, &k->c);
    kolvane::feed_form(sink, &k->a);
}

// Reads one integer of the layout from p[0 .. end); false where it does
// not fit or has more words than any key's integer.
bool take_integer(mpz_t x, const uint8_t **p, const uint8_t *end) {
    if (end - *p < 4) return false;
    const uint32_t raw = static_cast<uint32_t>((*p)[0]) | static_cast<uint32_t>((*p)[1]) << 8 |
                         static_cast<uint32_t>((*p)[2]) << 16 | static_cast<uint32_t>((*p)[3]) << 24;
    *p += 4;
    const auto count = static_cast<int32_t>(raw);
    const size_t words = count < 0 ? 0u - static_cast<uint32_t>(count) : static_cast<uint32_t>(count);
    if (words > max_words || static_cast<size_t>(end - *p) < 4 * words) return false;
    mpz_import(x, 4 * words, -1, 1, 0, 0, *p);
    if (count < 0) mpz_neg(x, x);
    *p += 4 * words;
    return true;
}

int not_a_line(kolvane_context *ctx, const char *why) {
    char text[128];
    snprintf(text, sizeof text, "Cannot read a one-line public key: %s!", why);
    return kolvane::fail_text(ctx->error, KOLVANE_ERR_KEY, text);
}

// The canonical bytes of the line into raw (at most max_raw), *length
// their count with the check bytes; 0, or the failure.
int decode(kolvane_context *ctx, uint8_t *raw, size_t *length, const char *text, size_t n) {
    if (n > 0 && text[n - 1] == '\n') --n;
    if (n < prefix_length || memcmp(text, KOLVANE_PUBK_LINE_PREFIX, prefix_length) != 0)
        return not_a_line(ctx, "it does not start with " KOLVANE_PUBK_LINE_PREFIX);
    if (n + 1 > KOLVANE_PUBK_LINE_MAX) return not_a_line(ctx, "longer than any key's");
    if (sodium_base642bin(raw, max_raw, text + prefix_length, n - prefix_length, nullptr, length, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        return not_a_line(ctx, "not base64 after its prefix");
    return 0;
}

// k <- the key whose canonical bytes are raw[0 .. length) and whose check
// bytes follow, exactly: one spelling of every key.
int parse(kolvane_context *ctx, elgamal_pubk *k, const uint8_t *raw, size_t length) {
    const uint8_t *p = raw, *end = raw + length;
    if (!take_integer(k->D, &p, end) || !take_integer(k->c.a, &p, end) || !take_integer(k->c.b, &p, end) ||
        !take_integer(k->a.a, &p, end) || !take_integer(k->a.b, &p, end) ||
        static_cast<size_t>(end - p) != check_bytes)
        return not_a_line(ctx, "its bytes are not a key's");
    uint8_t digest[32];
    elgamal_pubk_digest(digest, k);
    byte_buffer measure{nullptr, 0, 0};
    feed_key(&measure, k);
    // A count with leading zero words reads to the same integers but is
    // not the writer's spelling; the digest covers only the writer's.
    if (measure.length != length - check_bytes || sodium_memcmp(digest, p, check_bytes) != 0)
        return not_a_line(ctx, "its checksum does not match (mistyped or cut?)");
    return 0;
}

// The checks of the key text's reader: the key is written as a key file
// would hold it and read back into k, which only a key the reader accepts
// changes.
int read_as_key_file(kolvane_context *ctx, elgamal_pubk *k, const elgamal_pubk *read) {
    size_t length;
    if (kolvane_elgamal_pubk_write_buffer(ctx, nullptr, 0, &length, read) != KOLVANE_ERR_SIZE)
        return kolvane::fail_text(ctx->error, KOLVANE_ERR_KEY, "Cannot read a one-line public key!");
    char *text = static_cast<char *>(malloc(length + 1));
    if (!text) return kolvane::fail_text(ctx->error, KOLVANE_ERR_MEMORY, "Cannot allocate a key's text!");
    int status = kolvane_elgamal_pubk_write_buffer(ctx, text, length + 1, &length, read);
    if (status == 0) status = kolvane_elgamal_pubk_read_buffer(ctx, k, text, length);
    free(text);
    return status;
}

}  // namespace

extern "C" {

int kolvane_elgamal_pubk_write_line(kolvane_context *ctx, char *text, size_t size, size_t *length,
                                    const elgamal_pubk *k) {
    *length = 0;
    if (!kolvane::is_valid_pubk(ctx, k))
        return kolvane::fail_text(ctx->error, KOLVANE_ERR_KEY, "Cannot write a malformed key!");
    uint8_t *raw = static_cast<uint8_t *>(malloc(max_raw));
    if (!raw) return kolvane::fail_text(ctx->error, KOLVANE_ERR_MEMORY, "Cannot allocate a key's text!");
    byte_buffer b{raw, 0, max_raw};
    feed_key(&b, k);
    uint8_t digest[32];
    elgamal_pubk_digest(digest, k);
    memcpy(raw + b.length, digest, check_bytes);
    const size_t raw_length = b.length + check_bytes;
    const size_t needed =
        prefix_length + sodium_base64_encoded_len(raw_length, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    int status = 0;
    if (size < needed) {
        status = kolvane::fail_text(ctx->error, KOLVANE_ERR_SIZE,
                                    "Cannot write a one-line public key into a buffer this small!");
    } else {
        memcpy(text, KOLVANE_PUBK_LINE_PREFIX, prefix_length);
        sodium_bin2base64(text + prefix_length, size - prefix_length, raw, raw_length,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING);
        *length = needed - 1;
    }
    free(raw);
    return status;
}

int kolvane_elgamal_pubk_read_line(kolvane_context *ctx, elgamal_pubk *k, const char *text, size_t length) {
    uint8_t *raw = static_cast<uint8_t *>(malloc(max_raw));
    if (!raw) return kolvane::fail_text(ctx->error, KOLVANE_ERR_MEMORY, "Cannot allocate a key's text!");
    size_t raw_length;
    int status = decode(ctx, raw, &raw_length, text, length);
    if (status == 0) {
        elgamal_pubk read;
        elgamal_pubk_init(&read);
        status = parse(ctx, &read, raw, raw_length);
        if (status == 0) status = read_as_key_file(ctx, k, &read);
        elgamal_pubk_clear(&read);
    }
    free(raw);
    return status;
}

}  // extern "C"
