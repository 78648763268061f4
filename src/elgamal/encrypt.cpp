// Hashed ElGamal in the class group: a message is masked with the SHA-1
// digest of the shared form a^k = g^x, fed into the digest in a fixed byte
// layout of 32-bit words so that every machine derives the same mask.
//
// Besides the ephemeral exponent k and the shared form S, the module keeps
// in each context one more integer, layout, whose limb storage is the byte
// buffer of that layout: a buffer on the stack would have to be of the
// largest size, one from malloc allocated per call.  All three are wiped
// before an operation returns, so no exponent or shared form outlives it.
#include <cstring>

#include "base/error.h"
#include "classgroup/context.h"
#include "classgroup/internal.h"
#include "classgroup/regular.h"
#include "elgamal/key_check.h"
#include "elgamal/precomp.h"
#include "kolvane/elgamal.h"

namespace {

// Feeds x as its signed count of 32-bit words (little-endian) and, for
// x != 0, its magnitude as little-endian 32-bit words, least significant
// first: the same bytes whatever the width of GMP's limbs.
void hash_integer(mpz_t layout, sha1_context *sha, const mpz_t x) {
    const size_t n = mpz_sgn(x) == 0 ? 0 : (mpz_sizeinbase(x, 2) + 31) / 32;
    const uint32_t size_word =
        static_cast<uint32_t>(mpz_sgn(x) < 0 ? -static_cast<int32_t>(n) : static_cast<int32_t>(n));
    const uint8_t size_bytes[4] = {
        static_cast<uint8_t>(size_word), static_cast<uint8_t>(size_word >> 8),
        static_cast<uint8_t>(size_word >> 16), static_cast<uint8_t>(size_word >> 24)};
    (void)!sha1_input(sha, size_bytes, 4);  // a reset context never fails
    if (n == 0) return;
    const size_t limbs = (4 * n + sizeof(mp_limb_t) - 1) / sizeof(mp_limb_t);
    uint8_t *bytes = reinterpret_cast<uint8_t *>(mpz_limbs_write(layout, static_cast<mp_size_t>(limbs)));
    size_t words;
    mpz_export(bytes, &words, -1, 4, -1, 0, x);
    (void)!sha1_input(sha, bytes, 4 * words);
    mpz_limbs_finish(layout, 0);
}

// mask <- SHA-1 of the hashing layout of S; then S, the digest state and
// the layout's copy of S's words are wiped.
void hash_shared_form(kolvane_context *ctx, uint8_t mask[20]) {
    kolvane::upper_block &u = ctx->upper;
    sha1_context sha;
    (void)!hash_reset(&sha);  // nothing can fail on a context of our own
    kolvane_hash_qform(ctx, &sha, &u.S);
    (void)!hash_result(&sha, mask);
    explicit_bzero(&sha, sizeof sha);
    kolvane::wipe_form(&u.S);
    kolvane::wipe(u.layout);
}

// Makes D current and draws k: floor(bits of |D| / 2) random bits plus 2,
// the operation's only draw.  Returns 0 with the public bound on the
// length of k in *bits, or KOLVANE_ERR_RANDOM.
int draw_ephemeral(kolvane_context *ctx, const mpz_t D, size_t *bits) {
    kolvane::set_current_disc(ctx, D);
    if (const int status = kolvane::fresh_random(ctx)) return status;
    *bits = kolvane::secret_exponent_bits(D);
    mpz_urandomb(ctx->upper.k, ctx->random.state, *bits - 1);
    mpz_add_ui(ctx->upper.k, ctx->upper.k, 2);
    return 0;
}

// C <- message XOR SHA-1(S), once g and S are in place; k is wiped.
void finish_encryption(kolvane_context *ctx, const uint8_t message[20], elgamal_enc *enc) {
    kolvane::wipe(ctx->upper.k);
    hash_shared_form(ctx, enc->C);
    for (int i = 0; i < 20; ++i) enc->C[i] ^= message[i];
}

int refuse_key(kolvane_context *ctx) {
    return kolvane::fail_text(ctx->error, KOLVANE_ERR_KEY, "Cannot encrypt under a malformed key!");
}

}  // namespace

using kolvane::default_context;

extern "C" {

int hash_reset(sha1_context *ctx) { return sha1_reset(ctx); }

int hash_input(sha1_context *ctx, const uint8_t *bytes, size_t length) {
    return sha1_input(ctx, bytes, length);
}

int hash_result(sha1_context *ctx, uint8_t digest[20]) { return sha1_result(ctx, digest); }

void kolvane_hash_qform(kolvane_context *ctx, sha1_context *sha, const qform *f) {
    hash_integer(ctx->upper.layout, sha, f->a);
    hash_integer(ctx->upper.layout, sha, f->b);
}

void hash_qform(sha1_context *sha, const qform *f) { kolvane_hash_qform(default_context(), sha, f); }

int kolvane_elgamal_encrypt(kolvane_context *ctx, const elgamal_pubk *pubk,
                            const uint8_t message[20], elgamal_enc *enc) {
    // A malformed key could make the exponentiation divide by zero or
    // never end; a refused one leaves everything as it was.
    if (!kolvane::is_valid_pubk(ctx, pubk)) return refuse_key(ctx);
    size_t bits;
    if (const int status = draw_ephemeral(ctx, pubk->D, &bits)) return status;
    kolvane::qform_pow_regular(ctx, &ctx->group, &enc->g, &pubk->c, ctx->upper.k, bits);
    kolvane::qform_pow_regular(ctx, &ctx->group, &ctx->upper.S, &pubk->a, ctx->upper.k, bits);
    finish_encryption(ctx, message, enc);
    return 0;
}

int elgamal_encrypt(const elgamal_pubk *pubk, const uint8_t message[20], elgamal_enc *enc) {
    return kolvane_elgamal_encrypt(default_context(), pubk, message, enc);
}

// The table is only read, so any number of contexts may encrypt with it at
// once.
int kolvane_elgamal_encrypt_precomp(kolvane_context *ctx, const elgamal_precomp *t,
                                    const uint8_t message[20], elgamal_enc *enc) {
    // The NULL of a failed elgamal_precomp_new, passed on unchecked.
    if (t == nullptr) return refuse_key(ctx);
    size_t bits;
    if (const int status = draw_ephemeral(ctx, t->D, &bits)) return status;
    kolvane::comb_pow(ctx, &ctx->group, &enc->g, &t->c, ctx->upper.k);
    kolvane::comb_pow(ctx, &ctx->group, &ctx->upper.S, &t->a, ctx->upper.k);
    finish_encryption(ctx, message, enc);
    return 0;
}

int elgamal_encrypt_precomp(const elgamal_precomp *t, const uint8_t message[20], elgamal_enc *enc) {
    return kolvane_elgamal_encrypt_precomp(default_context(), t, message, enc);
}

int kolvane_elgamal_decrypt(kolvane_context *ctx, const elgamal_pubk *pubk,
                            const elgamal_privk *privk, const elgamal_enc *enc,
                            uint8_t message[20]) {
    kolvane::set_current_disc(ctx, pubk->D);
    // A g from outside that is not a form of D would send the reduction into
    // a division by zero or an endless loop, and one beyond the bounds
    // would cost far more than an ordinary decryption.
    if (!kolvane::is_accepted_disc(ctx, pubk->D) || !kolvane::is_accepted_form(ctx, &enc->g, pubk->D))
        return 1;
    // A longer exponent from elsewhere runs at its own length.
    kolvane::qform_pow_regular(ctx, &ctx->group, &ctx->upper.S, &enc->g, privk->a,
                               kolvane::secret_exponent_bits(pubk->D));
    hash_shared_form(ctx, message);
    for (int i = 0; i < 20; ++i) message[i] ^= enc->C[i];
    return 0;
}

int elgamal_decrypt(const elgamal_pubk *pubk, const elgamal_privk *privk, const elgamal_enc *enc,
                    uint8_t message[20]) {
    return kolvane_elgamal_decrypt(default_context(), pubk, privk, enc, message);
}

}  // extern "C"

#ifdef KOLVANE_TESTING
bool kolvane::encryption_secrets_are_wiped(const kolvane_context *ctx) {
    const upper_block &u = ctx->upper;
    return is_wiped(u.k) && is_wiped(u.S.a) && is_wiped(u.S.b) && is_wiped(u.layout) &&
           regular_scratch_is_wiped(ctx);
}

bool kolvane::encryption_secrets_are_wiped() {
    return encryption_secrets_are_wiped(default_context());
}
#endif
