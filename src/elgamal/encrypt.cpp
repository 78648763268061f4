// Hashed ElGamal in the class group: a message is masked with the SHA-1
// digest of the shared form a^k = g^x, fed into the digest in the hashing
// layout of 32-bit words so that every machine derives the same mask.  The
// key encapsulation (k, g and the shared form) is shared with sealing.
//
// Each context keeps the ephemeral exponent k and the shared form S; both
// are wiped before an operation returns, so no exponent or shared form
// outlives it.
#include <cstring>

#include "base/error.h"
#include "base/secret.h"
#include "classgroup/context.h"
#include "classgroup/internal.h"
#include "classgroup/regular.h"
#include "context/context.h"
#include "elgamal/blind.h"
#include "elgamal/encapsulate.h"
#include "elgamal/key_check.h"
#include "elgamal/precomp.h"
#include "classgroup/workers.h"
#include "kolvane/elgamal.h"

namespace {

void feed_sha1(void *state, const uint8_t *bytes, size_t length) {
    (void)!sha1_input(static_cast<sha1_context *>(state), bytes, length);  // our own context: never fails
}

// mask <- SHA-1 of the hashing layout of S; then S and the digest state
// are wiped.
void hash_shared_form(kolvane_context *ctx, uint8_t mask[20]) {
    sha1_context sha;
    (void)!hash_reset(&sha);
    kolvane::take_shared_form(ctx, {feed_sha1, &sha});
    (void)!hash_result(&sha, mask);
    explicit_bzero(&sha, sizeof sha);
}

// k <- floor(bits of |D| / 2) secret bits plus 2, from the kernel's
// generator; then D is made current.  *bits <- the public bound on the
// length of k.
// Returns: 0, or KOLVANE_ERR_RANDOM with nothing else changed.
int draw_ephemeral(kolvane_context *ctx, const mpz_t D, size_t *bits) {
    mpz_ptr k = ctx->upper->k;
    *bits = kolvane::secret_exponent_bits(D);
    if (const int status = kolvane::draw_context_secret(ctx, k, *bits - 1)) return status;
    mpz_add_ui(k, k, 2);
    kolvane::set_current_disc(ctx, D);
    return 0;
}

// C <- message XOR SHA-1(S), once g and S are in place.
void finish_encryption(kolvane_context *ctx, const uint8_t message[20], elgamal_enc *enc) {
    hash_shared_form(ctx, enc->C);
    for (int i = 0; i < 20; ++i) enc->C[i] ^= message[i];
}

int refuse_key(kolvane_context *ctx) {
    return kolvane::fail_text(ctx->error, KOLVANE_ERR_KEY, "Cannot encrypt under a malformed key!");
}

}  // namespace

namespace kolvane {

int encapsulate(kolvane_context *ctx, qform *g, const elgamal_pubk *pubk) {
    // A malformed key could make the exponentiation divide by zero or
    // never end; a refused one leaves everything as it was.
    if (!is_valid_pubk(ctx, pubk)) return refuse_key(ctx);
    size_t bits;
    if (const int status = draw_ephemeral(ctx, pubk->D, &bits)) return status;
    upper_block &u = *ctx->upper;
    run_both(ctx, {&u.S, &pubk->a, nullptr, u.k, pubk->D, bits}, {g, &pubk->c, nullptr, u.k, pubk->D, bits});
    wipe(u.k);
    return 0;
}

// The table is only read, so any number of contexts may encapsulate with
// it at once.
int encapsulate_precomp(kolvane_context *ctx, qform *g, const elgamal_precomp *t) {
    // The NULL of a failed elgamal_precomp_new, passed on unchecked.
    if (t == nullptr) return refuse_key(ctx);
    size_t bits;
    if (const int status = draw_ephemeral(ctx, t->D, &bits)) return status;
    upper_block &u = *ctx->upper;
    run_both(ctx, {&u.S, nullptr, &t->a, u.k, t->D, bits}, {g, nullptr, &t->c, u.k, t->D, bits});
    wipe(u.k);
    return 0;
}

int decapsulate(kolvane_context *ctx, const mpz_t D, const qform *c, const qform *a, const qform *g,
                const mpz_t x) {
    return blinded_power(ctx, &ctx->upper->S, g, D, c, a, x);
}

void take_shared_form(kolvane_context *ctx, byte_sink sink) {
    feed_form(sink, &ctx->upper->S);
    wipe_form(&ctx->upper->S);
}

}  // namespace kolvane

using kolvane::default_context;

extern "C" {

int hash_reset(sha1_context *ctx) { return sha1_reset(ctx); }

int hash_input(sha1_context *ctx, const uint8_t *bytes, size_t length) {
    return sha1_input(ctx, bytes, length);
}

int hash_result(sha1_context *ctx, uint8_t digest[20]) { return sha1_result(ctx, digest); }

void hash_qform(sha1_context *ctx, const qform *f) { kolvane::feed_form({feed_sha1, ctx}, f); }

int kolvane_elgamal_encrypt(kolvane_context *ctx, const elgamal_pubk *pubk,
                            const uint8_t message[20], elgamal_enc *enc) {
    if (const int status = kolvane::encapsulate(ctx, &enc->g, pubk)) return status;
    finish_encryption(ctx, message, enc);
    return 0;
}

int kolvane_elgamal_encrypt_precomp(kolvane_context *ctx, const elgamal_precomp *t,
                                    const uint8_t message[20], elgamal_enc *enc) {
    if (const int status = kolvane::encapsulate_precomp(ctx, &enc->g, t)) return status;
    finish_encryption(ctx, message, enc);
    return 0;
}

int kolvane_elgamal_decrypt(kolvane_context *ctx, const elgamal_pubk *pubk,
                            const elgamal_privk *privk, const elgamal_enc *enc,
                            uint8_t message[20]) {
    kolvane::set_current_disc(ctx, pubk->D);
    // An exponent raised in a group other than its own key's gives itself
    // away, and a g from outside that is not a form of D would send the
    // reduction into a division by zero or an endless loop, or one beyond
    // the bounds cost far more than an ordinary decryption.
    if (kolvane::check_pair(ctx, pubk, privk->a) != kolvane::pair_ok ||
        !kolvane::is_accepted_form(ctx, &enc->g, pubk->D))
        return 1;
    if (kolvane::decapsulate(ctx, pubk->D, &pubk->c, &pubk->a, &enc->g, privk->a)) return 1;
    hash_shared_form(ctx, message);
    for (int i = 0; i < 20; ++i) message[i] ^= enc->C[i];
    return 0;
}

}  // extern "C"

#ifdef KOLVANE_TESTING
bool kolvane::encryption_secrets_are_wiped(const kolvane_context *ctx) {
    const upper_block &u = *ctx->upper;
    return is_wiped(u.k) && is_wiped(u.S.a) && is_wiped(u.S.b) && regular_scratch_is_wiped(ctx) &&
           worker_scratch_is_wiped(ctx);
}
#endif
