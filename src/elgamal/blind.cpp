// Blinded exponentiation by a private exponent (blind.h).  Each context
// keeps the combs of the last key it used, with the key they belong to,
// and the working integers of a call: r, c^r and a^r, wiped before the
// call returns.
#include "elgamal/blind.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "base/secret.h"
#include "classgroup/context.h"
#include "classgroup/internal.h"
#include "classgroup/nucomp.h"
#include "classgroup/regular.h"
#include "context/context.h"
#include "elgamal/key_check.h"
#include "elgamal/precomp.h"

namespace kolvane {

struct blind_cache {
    bool built = false;
    mpz_t D;
    qform c, a;            // the key of the combs
    size_t S = 0;          // the squarings of the power the second comb is for
    comb_table cc, ca;     // of c and of a·c^(2^S), for exponents of blinding_bits bits
    mpz_t r;
    qform U, V, W;         // c^r, (a·c^(2^S))^r (then its inverse), g·c^r
    blind_cache() {
        for (mpz_ptr z : {D, c.a, c.b, a.a, a.b}) mpz_init(z);
        working_init(r, blinding_bits + 64);
        for (qform *f : {&U, &V, &W}) working_init_form(f, 0);
    }
    ~blind_cache() {
        drop_tables();
        // The key is public, but a freed context hands back only wiped blocks.
        for (mpz_ptr z : {D, c.a, c.b, a.a, a.b}) working_clear(z);
        working_clear(r);
        for (qform *f : {&U, &V, &W}) working_clear_form(f);
    }
    // Overwrites the combs' entries and bases, public though they are: a
    // key's tables go with the key.
    void drop_tables() {
        for (comb_table *t : {&cc, &ca}) {
            if (t->entries != nullptr) {
                const size_t count = (size_t{t->blocks} << (t->rows - 1)) * flat_stride(t->width);
                explicit_bzero(t->entries, count * sizeof(mp_limb_t));
                free(t->entries);
                t->entries = nullptr;
            }
            wipe_form(&t->base);
        }
        built = false;
    }
    blind_cache(const blind_cache &) = delete;
    blind_cache &operator=(const blind_cache &) = delete;
};

void blind_cache_free(blind_cache *b) {
    if (b == nullptr) return;
    b->~blind_cache();
    free(b);
}

#ifdef KOLVANE_TESTING
void (*blind_watch)(const mpz_t r) = nullptr;
#endif

namespace {

bool same_form(const qform *x, const qform *y) {
    return mpz_cmp(x->a, y->a) == 0 && mpz_cmp(x->b, y->b) == 0;
}

// The context's tables for the key (D, c, a) and powers of `bits` bits,
// built when the context has none or another key's; D is current.
// Returns null with *status set when the key fails the checks or memory
// ran out.
blind_cache *tables_for(kolvane_context *ctx, const mpz_t D, const qform *c, const qform *a,
                        size_t bits, int *status) {
    blind_cache *&b = ctx->upper->blind;
    const size_t S = regular_squarings(bits);
    if (b != nullptr && b->built && b->S == S && mpz_cmp(b->D, D) == 0 && same_form(&b->c, c) &&
        same_form(&b->a, a))
        return b;
    if (b == nullptr) {
        // malloc and placement new: the library needs no C++ run-time library.
        void *memory = malloc(sizeof(blind_cache));
        if (memory == nullptr) {
            *status = KOLVANE_ERR_MEMORY;
            return nullptr;
        }
        b = new (memory) blind_cache;
    }
    b->drop_tables();
    // Room for the reduced forms of D, so that no call grows U or V and
    // leaves a copy of them in released storage.
    for (qform *f : {&b->U, &b->V, &b->W}) {
        working_clear_form(f);
        working_init_form(f, mpz_sizeinbase(D, 2) + 64);
    }
    // The key is read-only here, but is_valid_pubk takes a record.
    elgamal_pubk key;
    *key.D = *D;
    *key.c.a = *c->a;
    *key.c.b = *c->b;
    *key.a.a = *a->a;
    *key.a.b = *a->b;
    if (!is_valid_pubk(ctx, &key)) {
        *status = KOLVANE_ERR_KEY;
        return nullptr;
    }
    set_current_disc(ctx, D);
    // a·c^(2^S): its power by r also takes away what the power's start,
    // c^r, became in its S squarings.
    const kolvane_group *group = &ctx->group;
    kolvane_qform_reduce(ctx, group, &b->V, c);
    for (size_t i = 0; i < S; ++i) kolvane_qform_square(ctx, group, &b->V, &b->V);
    kolvane_qform_compose(ctx, group, &b->V, &b->V, a);
    const bool made = comb_build(ctx, group, &b->cc, c, blinding_bits) &&
                      comb_build(ctx, group, &b->ca, &b->V, blinding_bits);
    wipe_form(&b->V);
    wipe_composition_scratch(ctx);
    if (!made) {
        b->drop_tables();
        *status = KOLVANE_ERR_MEMORY;
        return nullptr;
    }
    mpz_set(b->D, D);
    mpz_set(b->c.a, c->a);
    mpz_set(b->c.b, c->b);
    mpz_set(b->a.a, a->a);
    mpz_set(b->a.b, a->b);
    b->S = S;
    b->built = true;
    return b;
}

// result <- (g·c^r)^x, its running power started at c^r, times
// (a·c^(2^S))^-r: g^x · a^r · c^(r·2^S) · a^-r · c^(-r·2^S) = g^x, with
// b->r = r; then r and the working forms are wiped.
void power_with(kolvane_context *ctx, blind_cache *b, qform *result, const qform *g, const mpz_t x,
                size_t bits) {
    const kolvane_group *group = &ctx->group;
    comb_pow(ctx, group, &b->U, &b->cc, b->r);
    comb_pow(ctx, group, &b->V, &b->ca, b->r);
    wipe(b->r);
    forget_known_forms(ctx);
    kolvane_qform_compose(ctx, group, &b->W, &b->U, g);
    kolvane_qform_inverse(ctx, group, &b->V, &b->V);
    qform_pow_regular(ctx, group, result, &b->W, x, bits, &b->U);
    forget_known_forms(ctx);
    kolvane_qform_compose(ctx, group, result, result, &b->V);
    for (qform *f : {&b->U, &b->V, &b->W}) wipe_form(f);
    wipe_composition_scratch(ctx);
}

// The length the power of x runs at: the public bound, or x's own length
// if longer (a longer exponent from elsewhere, whose timing shows it).
size_t power_bits(const mpz_t D, const mpz_t x) {
    const size_t bound = secret_exponent_bits(D), own = mpz_sizeinbase(x, 2);
    return own > bound ? own : bound;
}

}  // namespace

int blinded_power(kolvane_context *ctx, qform *result, const qform *g, const mpz_t D,
                  const qform *c, const qform *a, const mpz_t x) {
    set_current_disc(ctx, D);
    int status = 0;
    const size_t bits = power_bits(D, x);
    blind_cache *b = tables_for(ctx, D, c, a, bits, &status);
    if (b == nullptr) return status;
    if ((status = draw_context_secret(ctx, b->r, blinding_bits))) return status;
#ifdef KOLVANE_TESTING
    if (blind_watch != nullptr) blind_watch(b->r);
#endif
    power_with(ctx, b, result, g, x, bits);
    return 0;
}

int blinded_pair_check(kolvane_context *ctx, bool *same, const mpz_t D, const qform *c,
                       const qform *a, const mpz_t x) {
    *same = false;
    set_current_disc(ctx, D);
    int status = 0;
    const size_t bits = power_bits(D, x);
    blind_cache *b = tables_for(ctx, D, c, a, bits, &status);
    if (b == nullptr) return status;
    // r even and r + 1 prime: about 45 draws of 128 bits.
    for (;;) {
        if ((status = draw_context_secret(ctx, b->r, blinding_bits))) return status;
        mpz_setbit(b->r, 0);
        if (mpz_probab_prime_p(b->r, 32) != 0) break;
    }
    mpz_sub_ui(b->r, b->r, 1);
#ifdef KOLVANE_TESTING
    if (blind_watch != nullptr) blind_watch(b->r);
#endif
    upper_block &u = *ctx->upper;
    power_with(ctx, b, &u.power, c, x, bits);
    kolvane_qform_reduce(ctx, &ctx->group, &u.reduced, a);
    *same = mpz_cmp(u.power.a, u.reduced.a) == 0 && mpz_cmp(u.power.b, u.reduced.b) == 0;
    wipe_form(&u.power);
    return 0;
}

#ifdef KOLVANE_TESTING
int blinded_power_with(kolvane_context *ctx, qform *result, const qform *g, const mpz_t D,
                       const qform *c, const qform *a, const mpz_t x, const mpz_t r) {
    set_current_disc(ctx, D);
    int status = 0;
    const size_t bits = power_bits(D, x);
    blind_cache *b = tables_for(ctx, D, c, a, bits, &status);
    if (b == nullptr) return status;
    mpz_set(b->r, r);
    power_with(ctx, b, result, g, x, bits);
    return 0;
}

int prepare_blinding(kolvane_context *ctx, const elgamal_pubk *pubk) {
    set_current_disc(ctx, pubk->D);
    int status = 0;
    return tables_for(ctx, pubk->D, &pubk->c, &pubk->a, secret_exponent_bits(pubk->D), &status) ? 0 : status;
}

const mp_limb_t *blind_table_limbs(const kolvane_context *ctx, size_t *count) {
    const blind_cache *b = ctx->upper->blind;
    if (b == nullptr || !b->built) return nullptr;
    *count = flat_stride(b->cc.width);
    return b->cc.entries;
}

bool blinding_is_wiped(const kolvane_context *ctx) {
    const blind_cache *b = ctx->upper->blind;
    return b == nullptr || (is_wiped(b->r) && is_wiped(b->U.a) && is_wiped(b->U.b) &&
                            is_wiped(b->V.a) && is_wiped(b->V.b) && is_wiped(b->W.a) &&
                            is_wiped(b->W.b));
}
#endif

}  // namespace kolvane
