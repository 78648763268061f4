// Hashed ElGamal in the class group: a message is masked with the SHA-1
// digest of the shared form a^k = g^x, fed into the digest in the hashing
// layout of 32-bit words so that every machine derives the same mask.  The
// key encapsulation (k, g and the shared form) is shared with sealing.
//
// The module keeps the ephemeral exponent k and the shared form S; both
// are wiped before an operation returns, so no exponent or shared form
// outlives it.
#include <cstring>

#include "base/error.h"
#include "base/secret.h"
#include "classgroup/internal.h"
#include "classgroup/regular.h"
#include "elgamal/encapsulate.h"
#include "elgamal/key_check.h"
#include "elgamal/precomp.h"
#include "kolvane/elgamal.h"

namespace {

// The ephemeral exponent and the shared form of an operation; both are
// wiped before it returns.
mpz_t k;
qform S;

}  // namespace

KOLVANE_STARTUP(encrypt_startup) {
    mpz_init(k);
    mpz_init(S.a);
    mpz_init(S.b);
}

namespace {

void feed_sha1(void *state, const uint8_t *bytes, size_t length) {
    sha1_input(static_cast<sha1_context *>(state), bytes, length);
}

// mask <- SHA-1 of the hashing layout of S; then S, the digest state and
// the layout's copy of S's words are wiped.
void hash_shared_form(uint8_t mask[20]) {
    sha1_context ctx;
    hash_reset(&ctx);
    kolvane::take_shared_form({feed_sha1, &ctx});
    hash_result(&ctx, mask);
    explicit_bzero(&ctx, sizeof ctx);
}

// k <- floor(bits of |D| / 2) secret bits plus 2, from the kernel's
// generator; then D is made current.  *bits <- the public bound on the
// length of k.
// Returns: 0, or KOLVANE_ERR_RANDOM with nothing else changed.
int draw_ephemeral(const mpz_t D, size_t *bits) {
    *bits = kolvane::secret_exponent_bits(D);
    if (const int status = kolvane::draw_secret(k, *bits - 1)) return status;
    mpz_add_ui(k, k, 2);
    disc_set_current(D);
    return 0;
}

// C <- message XOR SHA-1(S), once g and S are in place.
void finish_encryption(const uint8_t message[20], elgamal_enc *enc) {
    hash_shared_form(enc->C);
    for (int i = 0; i < 20; ++i) enc->C[i] ^= message[i];
}

}  // namespace

namespace kolvane {

int encapsulate(qform *g, const elgamal_pubk *pubk) {
    // A malformed key could make the exponentiation divide by zero or
    // never end; a refused one leaves everything as it was.
    if (!is_valid_pubk(pubk)) return fail_text(KOLVANE_ERR_KEY, "Cannot encrypt under a malformed key!");
    size_t bits;
    if (const int status = draw_ephemeral(pubk->D, &bits)) return status;
    qform_pow_regular(g, &pubk->c, k, bits);
    qform_pow_regular(&S, &pubk->a, k, bits);
    wipe(k);
    return 0;
}

int encapsulate_precomp(qform *g, const elgamal_precomp *t) {
    // The NULL of a failed elgamal_precomp_new, passed on unchecked.
    if (t == nullptr) return fail_text(KOLVANE_ERR_KEY, "Cannot encrypt under a malformed key!");
    size_t bits;
    if (const int status = draw_ephemeral(t->D, &bits)) return status;
    comb_pow(g, &t->c, k);
    comb_pow(&S, &t->a, k);
    wipe(k);
    return 0;
}

void decapsulate(const mpz_t D, const qform *g, const mpz_t x) {
    disc_set_current(D);
    // A longer exponent from elsewhere runs at its own length.
    qform_pow_regular(&S, g, x, secret_exponent_bits(D));
}

void take_shared_form(byte_sink sink) {
    feed_form(sink, &S);
    wipe_form(&S);
    wipe_layout();
}

}  // namespace kolvane

extern "C" {

int hash_reset(sha1_context *ctx) { return sha1_reset(ctx); }

int hash_input(sha1_context *ctx, const uint8_t *bytes, size_t length) {
    return sha1_input(ctx, bytes, length);
}

int hash_result(sha1_context *ctx, uint8_t digest[20]) { return sha1_result(ctx, digest); }

void hash_qform(sha1_context *ctx, const qform *f) { kolvane::feed_form({feed_sha1, ctx}, f); }

int elgamal_encrypt(const elgamal_pubk *pubk, const uint8_t message[20], elgamal_enc *enc) {
    if (const int status = kolvane::encapsulate(&enc->g, pubk)) return status;
    finish_encryption(message, enc);
    return 0;
}

int elgamal_encrypt_precomp(const elgamal_precomp *t, const uint8_t message[20], elgamal_enc *enc) {
    if (const int status = kolvane::encapsulate_precomp(&enc->g, t)) return status;
    finish_encryption(message, enc);
    return 0;
}

int elgamal_decrypt(const elgamal_pubk *pubk, const elgamal_privk *privk,
                    const elgamal_enc *enc, uint8_t message[20]) {
    disc_set_current(pubk->D);
    // A g from outside that is not a form of D would send the reduction into
    // a division by zero or an endless loop, and one beyond the bounds, or
    // an exponent of more bits than |D| (a generated one has half as many),
    // would cost far more than an ordinary decryption.
    if (!kolvane::is_accepted_disc(pubk->D) || !kolvane::is_accepted_form(&enc->g, pubk->D) ||
        !kolvane::is_accepted_exponent(privk->a, pubk->D))
        return 1;
    kolvane::decapsulate(pubk->D, &enc->g, privk->a);
    hash_shared_form(message);
    for (int i = 0; i < 20; ++i) message[i] ^= enc->C[i];
    return 0;
}

}  // extern "C"

#ifdef KOLVANE_TESTING
bool kolvane::encryption_secrets_are_wiped() {
    return is_wiped(k) && is_wiped(S.a) && is_wiped(S.b) && layout_is_wiped() &&
           regular_scratch_is_wiped();
}
#endif
