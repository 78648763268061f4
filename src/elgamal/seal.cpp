// Sealing: the key encapsulation of the 20-byte scheme, a key derived from
// the shared form, and libsodium's secretstream over fixed-size chunks.
// The handles buffer at most one chunk, so memory stays bounded whatever
// the length; whole chunks of the caller's input are processed where they
// are, without a copy.
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/error.h"
#include "base/secret.h"
#include "classgroup/context.h"
#include "classgroup/internal.h"
#include "classgroup/regular.h"
#include "context/context.h"
#include "elgamal/encapsulate.h"
#include "elgamal/key_check.h"
#include "elgamal/precomp.h"
#include "kolvane/seal.h"

namespace {

using stream_state = crypto_secretstream_xchacha20poly1305_state;
constexpr size_t stream_header_bytes = crypto_secretstream_xchacha20poly1305_HEADERBYTES;
constexpr size_t key_bytes = crypto_secretstream_xchacha20poly1305_KEYBYTES;
constexpr unsigned char tag_message = crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
constexpr unsigned char tag_final = crypto_secretstream_xchacha20poly1305_TAG_FINAL;
static_assert(KOLVANE_SEAL_OVERHEAD == crypto_secretstream_xchacha20poly1305_ABYTES);
static_assert(stream_header_bytes == 24 && key_bytes == crypto_generichash_BYTES);

constexpr size_t chunk = KOLVANE_SEAL_CHUNK;
constexpr size_t sealed_chunk = KOLVANE_SEAL_SEALED_CHUNK;

constexpr char first_line[] = "Structure elgamal_sealed v1\n";
constexpr char structure[] = "Structure elgamal_sealed ";
constexpr char label[] = "kolvane elgamal_sealed v1";  // the key derivation's, without the NUL

// Version 2, several recipients: one stanza line per recipient, each
// wrapping the file key (the stream's key) under a key derived as v1's
// stream key is, with the label below.
constexpr char first_line_v2[] = "Structure elgamal_sealed v2\n";
constexpr char label_v2[] = "kolvane elgamal_sealed v2";
constexpr size_t wrapped_bytes = key_bytes + crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr size_t id_bytes = 4;  // the key digest's first bytes: which stanza to try
constexpr size_t max_tries = 2;  // stanzas of this key's id tried (ids collide with odds 2^-32)
static_assert(KOLVANE_SEAL_MAX_RECIPIENTS == 64);

// The longest stanza line under a key whose |D| has `digits` digits: "k: ",
// the id's 8 digits, " (", a, ",", a sign and b, ") ", the wrapped key's
// 96 digits and the line feed.
constexpr size_t stanza_bound(size_t digits) {
    return 3 + 2 * id_bytes + 2 + digits + 1 + 1 + digits + 2 + 2 * wrapped_bytes + 1;
}
constexpr size_t max_digits = KOLVANE_MAX_DISC_BITS * 30103 / 100000 + 1;
static_assert(stanza_bound(max_digits) <= KOLVANE_SEAL_HEADER_MAX);
static_assert(3 + 2 * stream_header_bytes + 1 <= stanza_bound(0));

// The longest header under a key whose |D| has `digits` decimal digits (or
// one fewer): the first line, "g: (", a, ",", a sign and b, ")\n", "s:",
// 24 blank-separated pairs of digits and the line feed.
constexpr size_t header_bound(size_t digits) {
    return (sizeof first_line - 1) + 4 + digits + 1 + 1 + digits + 2 + 2 + 3 * stream_header_bytes + 1;
}
static_assert(header_bound(KOLVANE_MAX_DISC_BITS * 30103 / 100000 + 1) <= KOLVANE_SEAL_HEADER_MAX);

}  // namespace

// The buffers need no initial value: only what was written is read.
// A handle belongs to the context it was made in: its failures are
// recorded there, and an opener works with its integers.
struct elgamal_sealer {
    kolvane_context *ctx;
    stream_state state;
    size_t header_length = 0;  // of header, the first chunk's associated data; 0 once sealed
    size_t buffered = 0;       // plaintext bytes held in text
    bool finished = false;
    uint8_t header[KOLVANE_SEAL_HEADER_MAX];
    uint8_t text[KOLVANE_SEAL_CHUNK];
};

struct elgamal_opener {
    enum class phase { header, chunks, done };
    kolvane_context *ctx;
    stream_state state;
    mpz_t D, x;  // x is wiped once the header is read
    qform c, a;  // of the public key, for the blinding
    uint8_t digest[32];
    phase at = phase::header;
    int failure = 0;            // the code of the first failure, returned again
    size_t header_limit;        // the longest header under D
    size_t header_length = 0;   // bytes of header read
    int lines = 0;              // line feeds in them
    bool associated = true;     // the header is still to be bound to the first chunk
    size_t buffered = 0;        // sealed bytes held in sealed
    uint8_t header[KOLVANE_SEAL_HEADER_MAX];
    uint8_t sealed[KOLVANE_SEAL_SEALED_CHUNK];
    // Version 2: the header is read a line at a time into header and
    // hashed; its digest is the first chunk's associated data.
    bool v2 = false;
    bool skipping = false;      // the line is another key's stanza, longer than this key allows
    bool opened = false;        // file_key holds the stream's key
    size_t line_bytes = 0;      // of the current line
    size_t stanzas = 0, tries = 0;
    crypto_generichash_state hash;
    uint8_t file_key[key_bytes];
    elgamal_opener() { mpz_inits(D, x, c.a, c.b, a.a, a.b, nullptr); }
    ~elgamal_opener() {
        kolvane::wipe(x);
        sodium_memzero(file_key, sizeof file_key);
        sodium_memzero(&hash, sizeof hash);
        mpz_clears(D, x, c.a, c.b, a.a, a.b, nullptr);
    }
    elgamal_opener(const elgamal_opener &) = delete;
    elgamal_opener &operator=(const elgamal_opener &) = delete;
};

namespace {

int too_small(kolvane_context *ctx) {
    return kolvane::fail_text(ctx->error, KOLVANE_ERR_SIZE, "Cannot seal or open into a buffer this small!");
}
int after_end(kolvane_context *ctx) {
    return kolvane::fail_text(ctx->error, KOLVANE_ERR_SIZE,
                              "Cannot seal or open after the end of the stream!");
}
int no_memory(kolvane_context *ctx) {
    return kolvane::fail_text(ctx->error, KOLVANE_ERR_MEMORY, "Cannot allocate a sealing handle!");
}

// True when `size` bytes hold the output of n bytes of input that become
// at most ceil(n / per) units of `unit` bytes, without overflow.
bool has_room(size_t size, size_t n, size_t per, size_t unit) {
    const size_t units = n / per + (n % per != 0);
    return units <= size / unit;
}

void feed_blake2b(void *state, const uint8_t *bytes, size_t length) {
    crypto_generichash_update(static_cast<crypto_generichash_state *>(state), bytes, length);
}

// key <- BLAKE2b-256 of the label, the layouts of the header's form g and
// of the shared form left by the key encapsulation in ctx (which is taken
// and wiped), and the key's digest.
void derive_key(kolvane_context *ctx, uint8_t key[key_bytes], const uint8_t digest[32],
                const char *with = label) {
    const qform &g = ctx->upper->seal_g;
    crypto_generichash_state h;
    crypto_generichash_init(&h, nullptr, 0, key_bytes);
    crypto_generichash_update(&h, reinterpret_cast<const uint8_t *>(with), strlen(with));
    const kolvane::byte_sink sink{feed_blake2b, &h};
    kolvane::feed_form(sink, &g);
    kolvane::take_shared_form(ctx, sink);
    crypto_generichash_update(&h, digest, 32);
    crypto_generichash_final(&h, key, key_bytes);
    sodium_memzero(&h, sizeof h);
}

// The header's text for g and the stream's header; returns its length.
size_t write_header(uint8_t *out, const qform &g, const uint8_t stream_header[stream_header_bytes]) {
    char *text = reinterpret_cast<char *>(out);
    size_t n = static_cast<size_t>(
        gmp_snprintf(text, KOLVANE_SEAL_HEADER_MAX, "%sg: (%Zd,%Zd)\ns:", first_line, g.a, g.b));
    KOLVANE_CHECK(n + 3 * stream_header_bytes + 1 < KOLVANE_SEAL_HEADER_MAX);
    for (size_t i = 0; i < stream_header_bytes; ++i, n += 3)
        snprintf(text + n, 4, " %02X", static_cast<unsigned>(stream_header[i]));
    text[n++] = '\n';
    return n;
}

// The sealer after a key encapsulation that left g and the shared form and
// wrote the key's digest: the stream's key, its header and the text header.
template <class Encapsulation>
int new_sealer(kolvane_context *ctx, elgamal_sealer **out, uint8_t *header, size_t size,
               size_t *length, Encapsulation encapsulate) {
    *out = nullptr;
    if (size < KOLVANE_SEAL_HEADER_MAX) return too_small(ctx);
    if (const int status = kolvane::sodium_ready(ctx->error)) return status;
    void *memory = malloc(sizeof(elgamal_sealer));
    if (memory == nullptr) return no_memory(ctx);
    elgamal_sealer *s = new (memory) elgamal_sealer;
    s->ctx = ctx;
    uint8_t digest[32];
    if (const int status = encapsulate(digest)) {
        free(s);
        return status;
    }
    uint8_t key[key_bytes], stream_header[stream_header_bytes];
    derive_key(ctx, key, digest);
    crypto_secretstream_xchacha20poly1305_init_push(&s->state, stream_header, key);
    sodium_memzero(key, sizeof key);
    s->header_length = write_header(s->header, ctx->upper->seal_g, stream_header);
    memcpy(header, s->header, s->header_length);
    *length = s->header_length;
    *out = s;
    return 0;
}

// The stanza of pubk, to text: a key encapsulation to it (which leaves g
// and the shared form) and the file key wrapped under the key derived
// from them.  Returns the line's length, or 0 with *status the failure.
size_t write_stanza(kolvane_context *ctx, char *text, size_t room, const elgamal_pubk *pubk,
                    const uint8_t file_key[key_bytes], int *status) {
    const qform &g = ctx->upper->seal_g;
    if ((*status = kolvane::encapsulate(ctx, &ctx->upper->seal_g, pubk))) return 0;
    uint8_t digest[32], key[key_bytes], wrapped[wrapped_bytes];
    elgamal_pubk_digest(digest, pubk);
    derive_key(ctx, key, digest, label_v2);
    // The wrapping key is fresh for every stanza (a fresh k): a fixed nonce
    // is never used twice under one key.
    static const uint8_t nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES] = {};
    crypto_aead_xchacha20poly1305_ietf_encrypt(wrapped, nullptr, file_key, key_bytes, nullptr, 0, nullptr,
                                               nonce, key);
    sodium_memzero(key, sizeof key);
    size_t n = static_cast<size_t>(gmp_snprintf(text, room, "k: %02X%02X%02X%02X (%Zd,%Zd) ", digest[0], digest[1],
                                                digest[2], digest[3], g.a, g.b));
    KOLVANE_CHECK(n + 2 * wrapped_bytes + 1 < room);
    for (size_t i = 0; i < wrapped_bytes; ++i, n += 2) snprintf(text + n, 3, "%02X", static_cast<unsigned>(wrapped[i]));
    text[n++] = '\n';
    return n;
}

// A sealer to several keys (version 2): a random file key, the stream's,
// wrapped in one stanza per key.
int new_sealer_v2(kolvane_context *ctx, elgamal_sealer **out, uint8_t *header, size_t size, size_t *length,
                  const elgamal_pubk *const *keys, size_t count) {
    *out = nullptr;
    if (count == 0 || count > KOLVANE_SEAL_MAX_RECIPIENTS)
        return kolvane::fail_text(ctx->error, KOLVANE_ERR_SIZE,
                                  "Cannot seal to no recipient or to more than KOLVANE_SEAL_MAX_RECIPIENTS!");
    if (size < KOLVANE_SEAL_MULTI_HEADER_MAX(count)) return too_small(ctx);
    if (const int status = kolvane::sodium_ready(ctx->error)) return status;
    void *memory = malloc(sizeof(elgamal_sealer));
    if (memory == nullptr) return no_memory(ctx);
    elgamal_sealer *s = new (memory) elgamal_sealer;
    s->ctx = ctx;
    uint8_t file_key[key_bytes];
    crypto_secretstream_xchacha20poly1305_keygen(file_key);
    char *text = reinterpret_cast<char *>(header);
    size_t n = sizeof first_line_v2 - 1;
    memcpy(text, first_line_v2, n);
    for (size_t i = 0; i < count; ++i) {
        int status;
        const size_t line = write_stanza(ctx, text + n, size - n, keys[i], file_key, &status);
        if (line == 0) {
            sodium_memzero(file_key, sizeof file_key);
            elgamal_sealer_free(s);
            return status;
        }
        n += line;
    }
    uint8_t stream_header[stream_header_bytes];
    crypto_secretstream_xchacha20poly1305_init_push(&s->state, stream_header, file_key);
    sodium_memzero(file_key, sizeof file_key);
    memcpy(text + n, "s: ", 3);
    n += 3;
    for (size_t i = 0; i < stream_header_bytes; ++i, n += 2)
        snprintf(text + n, 3, "%02X", static_cast<unsigned>(stream_header[i]));
    text[n++] = '\n';
    crypto_generichash(s->header, 32, header, n, nullptr, 0);
    s->header_length = 32;
    *length = n;
    *out = s;
    return 0;
}

// Seals text[0 .. n) into out (n + KOLVANE_SEAL_OVERHEAD bytes), the header
// bound to the first chunk.
void push(elgamal_sealer *s, uint8_t *out, const uint8_t *text, size_t n, unsigned char tag) {
    crypto_secretstream_xchacha20poly1305_push(&s->state, out, nullptr, text, n,
                                               s->header_length ? s->header : nullptr,
                                               s->header_length, tag);
    s->header_length = 0;
}

// Records the opener's first failure, which every later call returns, and
// wipes its stream state and what it holds of the key (x, a file key).
int fail(elgamal_opener *o, int code, const char *text) {
    o->failure = code;
    o->at = elgamal_opener::phase::done;
    sodium_memzero(&o->state, sizeof o->state);
    sodium_memzero(o->file_key, sizeof o->file_key);
    kolvane::wipe(o->x);
    return kolvane::fail_text(o->ctx->error, code, text);
}

int malformed(elgamal_opener *o) { return fail(o, KOLVANE_ERR_FORMAT, "Cannot open sealed data: malformed header!"); }
int unauthentic(elgamal_opener *o) {
    return fail(o, KOLVANE_ERR_AUTH, "Cannot open sealed data: authentication failed!");
}
int cut_short(elgamal_opener *o) { return fail(o, KOLVANE_ERR_AUTH, "Cannot open sealed data: cut short!"); }
// A g with more digits than the key's D allows: sealed data, to another
// (larger) key, or changed.
int too_long(elgamal_opener *o) {
    return fail(o, KOLVANE_ERR_AUTH, "Cannot open sealed data: its header is longer than this key allows!");
}

// A cursor over the header's text, matching it exactly: the format has one
// spelling of every header, the one the sealer writes.
struct cursor {
    uint8_t *p, *end;
    bool too_many_digits = false;  // an integer failed for its length alone
    bool literal(const char *text) {
        const size_t n = strlen(text);
        if (static_cast<size_t>(end - p) < n || memcmp(p, text, n) != 0) return false;
        p += n;
        return true;
    }
    // A decimal integer as GMP writes it: an optional "-" (where allowed),
    // then "0" alone or a non-zero digit and at most digits - 1 more.
    bool integer(mpz_t x, bool sign, size_t digits) {
        uint8_t *start = p;
        if (sign && p < end && *p == '-') ++p;
        uint8_t *first = p;
        while (p < end && *p >= '0' && *p <= '9' && static_cast<size_t>(p - first) <= digits) ++p;
        const size_t n = static_cast<size_t>(p - first);
        too_many_digits = n > digits;
        if (n == 0 || n > digits || (*first == '0' && (n > 1 || first != start))) return false;
        // The text is the opener's own: terminated in place for GMP.
        const uint8_t after = *p;
        *p = '\0';
        mpz_set_str(x, reinterpret_cast<const char *>(start), 10);
        *p = after;
        return true;
    }
    bool hex_byte(uint8_t *byte) {
        if (end - p < 2) return false;
        unsigned value = 0;
        for (int i = 0; i < 2; ++i, ++p) {
            const uint8_t ch = *p;
            if (ch >= '0' && ch <= '9') value = 16 * value + (ch - '0');
            else if (ch >= 'A' && ch <= 'F') value = 16 * value + (ch - 'A' + 10);
            else return false;
        }
        *byte = static_cast<uint8_t>(value);
        return true;
    }
};

// The first line, as soon as it is complete: the version decides how the
// rest is read.
int check_first_line(elgamal_opener *o) {
    cursor c{o->header, o->header + o->header_length};
    if (c.literal(first_line)) return 0;
    if (c.literal(first_line_v2)) {
        o->v2 = true;
        crypto_generichash_init(&o->hash, nullptr, 0, 32);
        crypto_generichash_update(&o->hash, o->header, o->header_length);
        o->header_length = 0;
        o->header_limit = stanza_bound(mpz_sizeinbase(o->D, 10));
        return 0;
    }
    if (c.literal(structure))
        return fail(o, KOLVANE_ERR_FORMAT, "Cannot open sealed data of an unknown version!");
    return malformed(o);
}

// The whole header: g, checked against the key's D before the
// exponentiation, then the shared form, the stream's key and its state.
// A g of order 1 or 2 (the unit form, an ambiguous form) is refused as
// the keys' weak forms are: its shared form is g or the unit whatever x
// is, so the stream's key would follow from the public key alone.
int start_stream(elgamal_opener *o) {
    kolvane_context *ctx = o->ctx;
    qform &g = ctx->upper->seal_g;
    cursor c{o->header + (sizeof first_line - 1), o->header + o->header_length};
    const size_t digits = mpz_sizeinbase(o->D, 10);
    uint8_t stream_header[stream_header_bytes];
    bool ok = c.literal("g: (") && c.integer(g.a, false, digits) && c.literal(",") &&
              c.integer(g.b, true, digits) && c.literal(")\ns:");
    for (size_t i = 0; ok && i < stream_header_bytes; ++i) ok = c.literal(" ") && c.hex_byte(&stream_header[i]);
    if (!ok) return c.too_many_digits ? too_long(o) : malformed(o);
    if (!c.literal("\n") || c.p != c.end) return malformed(o);
    if (!kolvane::is_accepted_form(ctx, &g, o->D) || !kolvane::is_reduced_form(ctx, &g, o->D))
        return unauthentic(o);
    if (kolvane::has_order_at_most_2(ctx, &g, o->D))
        return fail(o, KOLVANE_ERR_AUTH, "Cannot open sealed data: its g is of order 1 or 2!");
    const int status = kolvane::decapsulate(ctx, o->D, &o->c, &o->a, &g, o->x);
    kolvane::wipe(o->x);
    if (status == KOLVANE_ERR_RANDOM) return fail(o, status, "Cannot read the kernel's random generator!");
    if (status == KOLVANE_ERR_KEY) return fail(o, status, "Cannot open under a malformed key!");
    if (status) return fail(o, status, "Cannot open: no memory for the key's tables!");
    uint8_t key[key_bytes];
    derive_key(ctx, key, o->digest);
    crypto_secretstream_xchacha20poly1305_init_pull(&o->state, stream_header, key);
    sodium_memzero(key, sizeof key);
    o->at = elgamal_opener::phase::chunks;
    return 0;
}

bool hex_bytes(cursor *c, uint8_t *bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!c->hex_byte(&bytes[i])) return false;
    return true;
}

// A stanza of version 2: its syntax checked whoever it is for; one with
// this key's id (at most max_tries of them) has its g checked as v1's and
// its wrapped key opened.  A stanza that does not open is another key's
// whose id collides: not a failure by itself.
int take_stanza(elgamal_opener *o, cursor *c) {
    kolvane_context *ctx = o->ctx;
    qform &g = ctx->upper->seal_g;
    uint8_t id[id_bytes], wrapped[wrapped_bytes];
    if (!hex_bytes(c, id, id_bytes) || !c->literal(" (") || !c->integer(g.a, false, max_digits) ||
        !c->literal(",") || !c->integer(g.b, true, max_digits) || !c->literal(") ") ||
        !hex_bytes(c, wrapped, wrapped_bytes) || !c->literal("\n") || c->p != c->end)
        return malformed(o);
    if (o->opened || o->tries == max_tries || memcmp(id, o->digest, id_bytes) != 0) return 0;
    ++o->tries;
    if (!kolvane::is_accepted_form(ctx, &g, o->D) || !kolvane::is_reduced_form(ctx, &g, o->D) ||
        kolvane::has_order_at_most_2(ctx, &g, o->D))
        return 0;
    const int status = kolvane::decapsulate(ctx, o->D, &o->c, &o->a, &g, o->x);
    if (status == KOLVANE_ERR_RANDOM) return fail(o, status, "Cannot read the kernel's random generator!");
    if (status == KOLVANE_ERR_KEY) return fail(o, status, "Cannot open under a malformed key!");
    if (status) return fail(o, status, "Cannot open: no memory for the key's tables!");
    uint8_t key[key_bytes];
    derive_key(ctx, key, o->digest, label_v2);
    static const uint8_t nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES] = {};
    o->opened = crypto_aead_xchacha20poly1305_ietf_decrypt(o->file_key, nullptr, nullptr, wrapped, wrapped_bytes,
                                                           nullptr, 0, nonce, key) == 0;
    sodium_memzero(key, sizeof key);
    return 0;
}

// A whole line of a version 2 header, after the first: a stanza, or the
// stream's header that ends it.
int take_line_v2(elgamal_opener *o) {
    cursor c{o->header, o->header + o->header_length};
    if (o->skipping || c.literal("k: ")) {
        if (++o->stanzas > KOLVANE_SEAL_MAX_RECIPIENTS)
            return fail(o, KOLVANE_ERR_FORMAT, "Cannot open sealed data: more recipients than allowed!");
        return o->skipping ? 0 : take_stanza(o, &c);
    }
    uint8_t stream_header[stream_header_bytes];
    if (o->stanzas == 0 || !c.literal("s: ") || !hex_bytes(&c, stream_header, stream_header_bytes) ||
        !c.literal("\n") || c.p != c.end)
        return malformed(o);
    kolvane::wipe(o->x);
    if (!o->opened) return fail(o, KOLVANE_ERR_AUTH, "Cannot open sealed data: not sealed to this key!");
    crypto_generichash_final(&o->hash, o->header, 32);
    o->header_length = 32;
    crypto_secretstream_xchacha20poly1305_init_pull(&o->state, stream_header, o->file_key);
    sodium_memzero(o->file_key, sizeof o->file_key);
    o->at = elgamal_opener::phase::chunks;
    return 0;
}

// Takes the next bytes of a version 2 header, to the end of a line; each
// is hashed.  A line longer than this key allows is kept only while it may
// be this key's stanza; another key's is hashed and counted, not kept.
size_t take_header_v2(elgamal_opener *o, const uint8_t *in, size_t n, int *status) {
    const void *feed = memchr(in, '\n', n);
    const size_t take = feed ? static_cast<size_t>(static_cast<const uint8_t *>(feed) - in) + 1 : n;
    crypto_generichash_update(&o->hash, in, take);
    o->line_bytes += take;
    if (o->line_bytes > stanza_bound(max_digits)) {
        *status = malformed(o);
        return take;
    }
    if (!o->skipping) {
        const size_t room = o->header_limit - o->header_length;
        const size_t keep = take < room ? take : room;
        memcpy(o->header + o->header_length, in, keep);
        o->header_length += keep;
        if (keep < take) {
            // Longer than this key allows (header_limit > the id's end):
            // another key's stanza, or this key's changed.
            uint8_t id[id_bytes];
            cursor c{o->header, o->header + o->header_length};
            if (!c.literal("k: ") || !hex_bytes(&c, id, id_bytes)) {
                *status = malformed(o);
                return take;
            }
            if (memcmp(id, o->digest, id_bytes) == 0 && !o->opened && o->tries < max_tries) {
                *status = too_long(o);
                return take;
            }
            o->skipping = true;
        }
    }
    if (feed) {
        *status = take_line_v2(o);
        if (o->at == elgamal_opener::phase::header) o->header_length = 0;
        o->line_bytes = 0;
        o->skipping = false;
    }
    return take;
}

// Takes header bytes from in up to the header's third line feed; returns
// the bytes taken, the opener's failure in *status.
size_t take_header(elgamal_opener *o, const uint8_t *in, size_t n, int *status) {
    if (o->v2) return take_header_v2(o, in, n, status);
    const size_t room = o->header_limit - o->header_length;
    const size_t span = n < room ? n : room;
    const void *feed = memchr(in, '\n', span);
    const size_t take = feed ? static_cast<size_t>(static_cast<const uint8_t *>(feed) - in) + 1 : span;
    memcpy(o->header + o->header_length, in, take);
    o->header_length += take;
    if (!feed) {
        // A second line that began as the format's and goes on past the
        // longest this key allows is a larger key's header.
        static constexpr char g_start[] = "g: (";
        const size_t start = sizeof first_line - 1;
        const bool g_begun = o->lines == 1 && o->header_length >= start + sizeof g_start - 1 &&
                             memcmp(o->header + start, g_start, sizeof g_start - 1) == 0;
        if (o->header_length == o->header_limit) *status = g_begun ? too_long(o) : malformed(o);
    } else if (++o->lines == 1) {
        *status = check_first_line(o);
    } else if (o->lines == 3) {
        *status = start_stream(o);
    }
    return take;
}

// Authenticates the sealed chunk c[0 .. n) and writes its plaintext to out;
// *length grows by its size.  A chunk tagged final ends the stream; a
// short chunk must be final.
int open_chunk(elgamal_opener *o, uint8_t *out, size_t *length, const uint8_t *c, size_t n) {
    unsigned long long text_length;
    unsigned char tag;
    const uint8_t *ad = o->associated ? o->header : nullptr;
    const size_t ad_length = o->associated ? o->header_length : 0;
    if (crypto_secretstream_xchacha20poly1305_pull(&o->state, out, &text_length, &tag, c, n, ad, ad_length) != 0 ||
        (tag != tag_message && tag != tag_final))
        return unauthentic(o);
    o->associated = false;
    if (tag == tag_message && n != sealed_chunk) return cut_short(o);
    *length += static_cast<size_t>(text_length);
    if (tag == tag_final) {
        o->at = elgamal_opener::phase::done;
        sodium_memzero(&o->state, sizeof o->state);
    }
    return 0;
}

}  // namespace

extern "C" {

int kolvane_elgamal_sealer_new(kolvane_context *ctx, elgamal_sealer **s, uint8_t *header,
                               size_t size, size_t *length, const elgamal_pubk *pubk) {
    return new_sealer(ctx, s, header, size, length, [ctx, pubk](uint8_t digest[32]) {
        if (const int status = kolvane::encapsulate(ctx, &ctx->upper->seal_g, pubk)) return status;
        elgamal_pubk_digest(digest, pubk);
        return 0;
    });
}

int kolvane_elgamal_sealer_new_precomp(kolvane_context *ctx, elgamal_sealer **s, uint8_t *header,
                                       size_t size, size_t *length, const elgamal_precomp *t) {
    return new_sealer(ctx, s, header, size, length, [ctx, t](uint8_t digest[32]) {
        if (const int status = kolvane::encapsulate_precomp(ctx, &ctx->upper->seal_g, t)) return status;
        memcpy(digest, t->digest, 32);
        return 0;
    });
}

int kolvane_elgamal_sealer_new_multi(kolvane_context *ctx, elgamal_sealer **s, uint8_t *header, size_t size,
                                     size_t *length, const elgamal_pubk *const *keys, size_t count) {
    if (count == 1) return kolvane_elgamal_sealer_new(ctx, s, header, size, length, keys[0]);
    return new_sealer_v2(ctx, s, header, size, length, keys, count);
}

int elgamal_sealer_update(elgamal_sealer *s, uint8_t *out, size_t size, size_t *length,
                          const uint8_t *in, size_t in_length) {
    *length = 0;
    if (s->finished) return after_end(s->ctx);
    if (!has_room(size, in_length, chunk, sealed_chunk)) return too_small(s->ctx);
    // A full chunk waits for the next byte: only then is it known not to
    // be the last.
    while (in_length > 0) {
        if (s->buffered == chunk) {
            push(s, out + *length, s->text, chunk, tag_message);
            *length += sealed_chunk;
            s->buffered = 0;
        }
        if (s->buffered == 0 && in_length > chunk) {
            push(s, out + *length, in, chunk, tag_message);
            *length += sealed_chunk;
            in += chunk;
            in_length -= chunk;
            continue;
        }
        const size_t take = in_length < chunk - s->buffered ? in_length : chunk - s->buffered;
        memcpy(s->text + s->buffered, in, take);
        s->buffered += take;
        in += take;
        in_length -= take;
    }
    return 0;
}

int elgamal_sealer_final(elgamal_sealer *s, uint8_t *out, size_t size, size_t *length) {
    *length = 0;
    if (s->finished) return after_end(s->ctx);
    if (size < KOLVANE_SEAL_FINAL_MAX) return too_small(s->ctx);
    push(s, out, s->text, s->buffered, tag_final);
    *length = s->buffered + KOLVANE_SEAL_OVERHEAD;
    s->finished = true;
    sodium_memzero(&s->state, sizeof s->state);
    sodium_memzero(s->text, sizeof s->text);
    return 0;
}

void elgamal_sealer_free(elgamal_sealer *s) {
    if (s == nullptr) return;
    sodium_memzero(s, sizeof *s);
    free(s);
}

int kolvane_elgamal_opener_new(kolvane_context *ctx, elgamal_opener **o, const elgamal_pubk *pubk,
                               const elgamal_privk *privk) {
    *o = nullptr;
    switch (kolvane::check_pair(ctx, pubk, privk->a)) {
        case kolvane::pair_ok: break;
        case kolvane::pair_malformed:
            return kolvane::fail_text(ctx->error, KOLVANE_ERR_KEY, "Cannot open under a malformed key!");
        case kolvane::pair_mismatched:
            return kolvane::fail_text(ctx->error, KOLVANE_ERR_KEY,
                                      "Cannot open with a private key that is not the public key's!");
    }
    if (const int status = kolvane::sodium_ready(ctx->error)) return status;
    void *memory = malloc(sizeof(elgamal_opener));
    if (memory == nullptr) return no_memory(ctx);
    elgamal_opener *opener = new (memory) elgamal_opener;
    opener->ctx = ctx;
    mpz_set(opener->D, pubk->D);
    mpz_set(opener->x, privk->a);
    mpz_set(opener->c.a, pubk->c.a);
    mpz_set(opener->c.b, pubk->c.b);
    mpz_set(opener->a.a, pubk->a.a);
    mpz_set(opener->a.b, pubk->a.b);
    elgamal_pubk_digest(opener->digest, pubk);
    opener->header_limit = header_bound(mpz_sizeinbase(pubk->D, 10));
    *o = opener;
    return 0;
}

int elgamal_opener_update(elgamal_opener *o, uint8_t *out, size_t size, size_t *length,
                          const uint8_t *in, size_t in_length) {
    using phase = elgamal_opener::phase;
    *length = 0;
    if (o->failure) return o->failure;
    if (!has_room(size, in_length, sealed_chunk, chunk)) return too_small(o->ctx);
    int status = 0;
    while (in_length > 0 && status == 0) {
        size_t take;
        if (o->at == phase::header) {
            take = take_header(o, in, in_length, &status);
        } else if (o->at == phase::done) {
            return fail(o, KOLVANE_ERR_AUTH, "Cannot open sealed data: data after its end!");
        } else if (o->buffered == 0 && in_length >= sealed_chunk) {
            take = sealed_chunk;
            status = open_chunk(o, out + *length, length, in, sealed_chunk);
        } else {
            take = in_length < sealed_chunk - o->buffered ? in_length : sealed_chunk - o->buffered;
            memcpy(o->sealed + o->buffered, in, take);
            o->buffered += take;
            if (o->buffered == sealed_chunk) {
                o->buffered = 0;
                status = open_chunk(o, out + *length, length, o->sealed, sealed_chunk);
            }
        }
        in += take;
        in_length -= take;
    }
    return status;
}

int elgamal_opener_final(elgamal_opener *o, uint8_t *out, size_t size, size_t *length) {
    using phase = elgamal_opener::phase;
    *length = 0;
    if (o->failure) return o->failure;
    if (size < KOLVANE_OPEN_FINAL_MAX) return too_small(o->ctx);
    if (o->at == phase::header) return malformed(o);
    if (o->at == phase::done) return 0;
    if (o->buffered == 0) return cut_short(o);
    const size_t n = o->buffered;
    o->buffered = 0;
    if (const int status = open_chunk(o, out, length, o->sealed, n)) return status;
    return o->at == phase::done ? 0 : cut_short(o);
}

void elgamal_opener_free(elgamal_opener *o) {
    if (o == nullptr) return;
    o->~elgamal_opener();
    sodium_memzero(o, sizeof *o);
    free(o);
}

}  // extern "C"
