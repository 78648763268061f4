// Checks of keys and forms from outside the library.
#include "elgamal/key_check.h"

#include <sodium.h>

#include <cstring>
#include <initializer_list>

#include "base/secret.h"
#include "classgroup/context.h"
#include "classgroup/internal.h"
#include "classgroup/regular.h"
#include "elgamal/layout.h"
#include "elgamal/precomp.h"

namespace {

void feed_blake2b(void *state, const uint8_t *bytes, size_t length) {
    crypto_generichash_update(static_cast<crypto_generichash_state *>(state), bytes, length);
}

constexpr char pair_label[] = "kolvane key pair";  // without the NUL

// digest <- BLAKE2b-256 of the label, the key's layout, x's sign and its
// limbs padded with zero limbs to those of |D| (x has no more bits): the
// same bytes and the same reads for every x under one key, whatever its
// length.  The limb passed on and the digest's state are wiped.
void pair_digest(uint8_t digest[32], const elgamal_pubk *pubk, const mpz_t x) {
    crypto_generichash_state h;
    crypto_generichash_init(&h, nullptr, 0, 32);
    crypto_generichash_update(&h, reinterpret_cast<const uint8_t *>(pair_label), sizeof pair_label - 1);
    const kolvane::byte_sink sink{feed_blake2b, &h};
    kolvane::feed_integer(sink, pubk->D);
    kolvane::feed_form(sink, &pubk->c);
    kolvane::feed_form(sink, &pubk->a);
    const uint8_t sign = mpz_sgn(x) < 0;
    crypto_generichash_update(&h, &sign, 1);
    const mp_limb_t *limbs = mpz_limbs_read(x);
    const size_t used = mpz_size(x), padded = mpz_size(pubk->D);
    mp_limb_t limb;
    for (size_t i = 0; i < padded; ++i) {
        const mp_limb_t keep = static_cast<mp_limb_t>(0) - static_cast<mp_limb_t>(i < used);
        limb = limbs[i < used ? i : 0] & keep;
        crypto_generichash_update(&h, reinterpret_cast<const uint8_t *>(&limb), sizeof limb);
    }
    crypto_generichash_final(&h, digest, 32);
    sodium_memzero(&limb, sizeof limb);
    sodium_memzero(&h, sizeof h);
}

}  // namespace

namespace kolvane {

bool is_accepted_disc(const kolvane_context *ctx, const mpz_t D) {
    return is_negative_discriminant(D) && mpz_sizeinbase(D, 2) <= ctx->max_disc_bits;
}

bool is_accepted_form(kolvane_context *ctx, const qform *f, const mpz_t D) {
    const size_t bits = mpz_sizeinbase(D, 2);
    // The sizes first: they bound the cost of the primitivity test too.
    return mpz_sizeinbase(f->a, 2) <= bits && mpz_sizeinbase(f->b, 2) <= bits &&
           is_primitive_form(ctx, f, D);
}

bool is_accepted_key_form(kolvane_context *ctx, const qform *f, const mpz_t D) {
    return is_accepted_form(ctx, f, D) && !has_order_at_most_2(ctx, f, D);
}

bool is_valid_pubk(kolvane_context *ctx, const elgamal_pubk *k) {
    return is_accepted_disc(ctx, k->D) && is_accepted_key_form(ctx, &k->c, k->D) &&
           is_accepted_key_form(ctx, &k->a, k->D);
}

bool is_reduced_form(kolvane_context *ctx, const qform *f, const mpz_t D) {
    const int b_vs_a = mpz_cmpabs(f->b, f->a);
    if (b_vs_a > 0) return false;
    mpz_ptr third = ctx->valid.t;  // c of the form
    mpz_mul(third, f->b, f->b);
    mpz_sub(third, third, D);
    mpz_tdiv_q_2exp(third, third, 2);
    mpz_divexact(third, third, f->a);
    const int a_vs_c = mpz_cmp(f->a, third);
    if (a_vs_c > 0) return false;
    // On the boundary only the representative with b >= 0 is reduced.
    return (b_vs_a < 0 && a_vs_c < 0) || mpz_sgn(f->b) >= 0;
}

bool is_accepted_exponent(const mpz_t x, const mpz_t D) {
    return mpz_sizeinbase(x, 2) <= mpz_sizeinbase(D, 2);
}

bool pair_check(kolvane_context *ctx, const mpz_t D, const qform *c, const qform *a, const mpz_t x) {
    upper_block &u = ctx->upper;
    set_current_disc(ctx, D);
    qform_pow_regular(ctx, &ctx->group, &u.power, c, x, secret_exponent_bits(D));
    kolvane_qform_reduce(ctx, &ctx->group, &u.reduced, a);
    const bool same = mpz_cmp(u.power.a, u.reduced.a) == 0 && mpz_cmp(u.power.b, u.reduced.b) == 0;
    wipe_form(&u.power);
    return same;
}

pair_status check_pair(kolvane_context *ctx, const elgamal_pubk *pubk, const mpz_t x) {
    // The bounds first, which are cheap and bound the digest's work too.
    if (!is_accepted_disc(ctx, pubk->D) || !is_accepted_exponent(x, pubk->D)) return pair_malformed;
    const size_t bits = mpz_sizeinbase(pubk->D, 2);
    for (const qform *f : {&pubk->c, &pubk->a})
        if (mpz_sizeinbase(f->a, 2) > bits || mpz_sizeinbase(f->b, 2) > bits) return pair_malformed;
    upper_block &u = ctx->upper;
    uint8_t digest[32];
    pair_digest(digest, pubk, x);
    if (u.pair_known && sodium_memcmp(digest, u.pair_digest, sizeof digest) == 0) return pair_ok;
    if (!is_valid_pubk(ctx, pubk)) return pair_malformed;
    if (!pair_check(ctx, pubk->D, &pubk->c, &pubk->a, x)) {
        sodium_memzero(digest, sizeof digest);
        return pair_mismatched;
    }
    memcpy(u.pair_digest, digest, sizeof digest);
    u.pair_known = true;
    sodium_memzero(digest, sizeof digest);
    return pair_ok;
}

}  // namespace kolvane
