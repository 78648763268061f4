// Hashed ElGamal in the class group: a message is masked with the SHA-1
// digest of the shared form a^k = g^x, fed into the digest in a fixed byte
// layout of 32-bit words so that every machine derives the same mask.
//
// Besides the ephemeral exponent k and the shared form S, the module keeps
// one more integer, layout, whose limb storage is the byte buffer of that
// layout: a buffer on the stack would have to be of the largest size, one
// from malloc allocated per call.  All three are wiped before an operation
// returns, so no exponent or shared form outlives it.
#include <cstring>

#include "base/error.h"
#include "base/secret.h"
#include "classgroup/internal.h"
#include "classgroup/regular.h"
#include "elgamal/key_check.h"
#include "elgamal/precomp.h"
#include "kolvane/elgamal.h"

namespace {

// The ephemeral exponent and the shared form of an operation; both are
// wiped before it returns.
mpz_t k;
qform S;
// The magnitude of an integer as 32-bit words for the digest.  Its bytes are
// the limb storage of a module integer, so the buffer grows with the largest
// integer hashed and is never allocated per call.
mpz_t layout;

}  // namespace

KOLVANE_STARTUP(encrypt_startup) {
    mpz_init(k);
    mpz_init(S.a);
    mpz_init(S.b);
    mpz_init(layout);
}

namespace {

// Feeds x as its signed count of 32-bit words (little-endian) and, for
// x != 0, its magnitude as little-endian 32-bit words, least significant
// first: the same bytes whatever the width of GMP's limbs.
void hash_integer(sha1_context *ctx, const mpz_t x) {
    const size_t n = mpz_sgn(x) == 0 ? 0 : (mpz_sizeinbase(x, 2) + 31) / 32;
    const uint32_t size_word =
        static_cast<uint32_t>(mpz_sgn(x) < 0 ? -static_cast<int32_t>(n) : static_cast<int32_t>(n));
    const uint8_t size_bytes[4] = {
        static_cast<uint8_t>(size_word), static_cast<uint8_t>(size_word >> 8),
        static_cast<uint8_t>(size_word >> 16), static_cast<uint8_t>(size_word >> 24)};
    sha1_input(ctx, size_bytes, 4);
    if (n == 0) return;
    const size_t limbs = (4 * n + sizeof(mp_limb_t) - 1) / sizeof(mp_limb_t);
    uint8_t *bytes = reinterpret_cast<uint8_t *>(mpz_limbs_write(layout, static_cast<mp_size_t>(limbs)));
    size_t words;
    mpz_export(bytes, &words, -1, 4, -1, 0, x);
    sha1_input(ctx, bytes, 4 * words);
    mpz_limbs_finish(layout, 0);
}

// mask <- SHA-1 of the hashing layout of S; then S, the digest state and
// the layout's copy of S's words are wiped.
void hash_shared_form(uint8_t mask[20]) {
    sha1_context ctx;
    hash_reset(&ctx);
    hash_qform(&ctx, &S);
    hash_result(&ctx, mask);
    explicit_bzero(&ctx, sizeof ctx);
    kolvane::wipe_form(&S);
    kolvane::wipe(layout);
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

// C <- message XOR SHA-1(S), once g and S are in place; k is wiped.
void finish_encryption(const uint8_t message[20], elgamal_enc *enc) {
    kolvane::wipe(k);
    hash_shared_form(enc->C);
    for (int i = 0; i < 20; ++i) enc->C[i] ^= message[i];
}

}  // namespace

extern "C" {

int hash_reset(sha1_context *ctx) { return sha1_reset(ctx); }

int hash_input(sha1_context *ctx, const uint8_t *bytes, size_t length) {
    return sha1_input(ctx, bytes, length);
}

int hash_result(sha1_context *ctx, uint8_t digest[20]) { return sha1_result(ctx, digest); }

void hash_qform(sha1_context *ctx, const qform *f) {
    hash_integer(ctx, f->a);
    hash_integer(ctx, f->b);
}

int elgamal_encrypt(const elgamal_pubk *pubk, const uint8_t message[20], elgamal_enc *enc) {
    // A malformed key could make the exponentiation divide by zero or
    // never end; a refused one leaves everything as it was.
    if (!kolvane::is_valid_pubk(pubk))
        return kolvane::fail_text(KOLVANE_ERR_KEY, "Cannot encrypt under a malformed key!");
    size_t bits;
    if (const int status = draw_ephemeral(pubk->D, &bits)) return status;
    kolvane::qform_pow_regular(&enc->g, &pubk->c, k, bits);
    kolvane::qform_pow_regular(&S, &pubk->a, k, bits);
    finish_encryption(message, enc);
    return 0;
}

int elgamal_encrypt_precomp(const elgamal_precomp *t, const uint8_t message[20], elgamal_enc *enc) {
    // The NULL of a failed elgamal_precomp_new, passed on unchecked.
    if (t == nullptr)
        return kolvane::fail_text(KOLVANE_ERR_KEY, "Cannot encrypt under a malformed key!");
    size_t bits;
    if (const int status = draw_ephemeral(t->D, &bits)) return status;
    kolvane::comb_pow(&enc->g, &t->c, k);
    kolvane::comb_pow(&S, &t->a, k);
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
        mpz_sizeinbase(privk->a, 2) > mpz_sizeinbase(pubk->D, 2))
        return 1;
    // A longer exponent from elsewhere runs at its own length.
    kolvane::qform_pow_regular(&S, &enc->g, privk->a, kolvane::secret_exponent_bits(pubk->D));
    hash_shared_form(message);
    for (int i = 0; i < 20; ++i) message[i] ^= enc->C[i];
    return 0;
}

}  // extern "C"

#ifdef KOLVANE_TESTING
bool kolvane::encryption_secrets_are_wiped() {
    return is_wiped(k) && is_wiped(S.a) && is_wiped(S.b) && is_wiped(layout) &&
           regular_scratch_is_wiped();
}
#endif
