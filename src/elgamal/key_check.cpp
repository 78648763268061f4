// Checks of keys and forms from outside the library.
#include "elgamal/key_check.h"

#include <sodium.h>

#include <cstring>
#include <initializer_list>

#include "base/secret.h"
#include "classgroup/context.h"
#include "classgroup/internal.h"
#include "classgroup/regular.h"
#include "context/context.h"
#include "elgamal/blind.h"
#include "elgamal/layout.h"
#include "elgamal/precomp.h"

namespace {

void feed_blake2b(void *state, const uint8_t *bytes, size_t length) {
    crypto_generichash_update(static_cast<crypto_generichash_state *>(state), bytes, length);
}

// digest <- BLAKE2b-256 of the key's layout: public, so it may pass
// through the digest's frames on the stack.
void key_digest(uint8_t digest[32], const elgamal_pubk *pubk) {
    crypto_generichash_state h;
    crypto_generichash_init(&h, nullptr, 0, 32);
    const kolvane::byte_sink sink{feed_blake2b, &h};
    kolvane::feed_integer(sink, pubk->D);
    kolvane::feed_form(sink, &pubk->c);
    kolvane::feed_form(sink, &pubk->a);
    crypto_generichash_final(&h, digest, 32);
}

// x = y, both of no more than `limbs` limbs: the same reads and operations
// whatever their values and lengths, the differences gathered in a
// register (nothing of either is stored on the way).
bool same_exponent(const mpz_t x, const mpz_t y, size_t limbs) {
    const mp_limb_t *p = mpz_limbs_read(x), *q = mpz_limbs_read(y);
    const size_t np = mpz_size(x), nq = mpz_size(y);
    mp_limb_t differ = static_cast<mp_limb_t>((mpz_sgn(x) < 0) ^ (mpz_sgn(y) < 0));
    for (size_t i = 0; i < limbs; ++i) {
        const mp_limb_t keep_p = static_cast<mp_limb_t>(0) - static_cast<mp_limb_t>(i < np);
        const mp_limb_t keep_q = static_cast<mp_limb_t>(0) - static_cast<mp_limb_t>(i < nq);
        differ |= (p[i < np ? i : 0] & keep_p) ^ (q[i < nq ? i : 0] & keep_q);
    }
    return differ == 0;
}

}  // namespace

namespace kolvane {

bool is_valid_pubk(kolvane_context *ctx, const elgamal_pubk *k) {
    return is_accepted_disc(ctx, k->D) && is_accepted_key_form(ctx, &k->c, k->D) &&
           is_accepted_key_form(ctx, &k->a, k->D);
}

bool pair_check(kolvane_context *ctx, const mpz_t D, const qform *c, const qform *a, const mpz_t x) {
    bool same;
    return blinded_pair_check(ctx, &same, D, c, a, x) == 0 && same;
}

void remember_pair(kolvane_context *ctx, const elgamal_pubk *pubk, const mpz_t x) {
    upper_block &u = *ctx->upper;
    key_digest(u.pair_key, pubk);
    wipe(u.pair_x);  // should GMP move it to grow it, the storage it frees holds zeros
    mpz_set(u.pair_x, x);
    u.pair_known = true;
}

pair_status check_pair(kolvane_context *ctx, const elgamal_pubk *pubk, const mpz_t x) {
    // The bounds first, which are cheap and bound the digest's work too.
    if (!is_accepted_disc(ctx, pubk->D) || !is_accepted_exponent(x, pubk->D)) return pair_malformed;
    const size_t bits = mpz_sizeinbase(pubk->D, 2);
    for (const qform *f : {&pubk->c, &pubk->a})
        if (mpz_sizeinbase(f->a, 2) > bits || mpz_sizeinbase(f->b, 2) > bits) return pair_malformed;
    upper_block &u = *ctx->upper;
    uint8_t digest[32];
    key_digest(digest, pubk);
    if (u.pair_known && memcmp(digest, u.pair_key, sizeof digest) == 0 &&
        same_exponent(x, u.pair_x, mpz_size(pubk->D)))
        return pair_ok;
    if (!is_valid_pubk(ctx, pubk)) return pair_malformed;
    if (!pair_check(ctx, pubk->D, &pubk->c, &pubk->a, x)) return pair_mismatched;
    remember_pair(ctx, pubk, x);
    return pair_ok;
}

}  // namespace kolvane
