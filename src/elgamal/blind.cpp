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
#include "elgamal/key_check.h"
#include "elgamal/precomp.h"

namespace kolvane {

struct blind_cache {
    bool built = false;
    mpz_t D;
    qform c, a;            // the key of the combs
    comb_table cc, ca;     // of c and of a, for exponents of blinding_bits bits
    mpz_t r;
    qform U, V;            // c^r (then g·c^r) and a^r (then a^-r)
    blind_cache() {
        for (mpz_ptr z : {D, c.a, c.b, a.a, a.b}) mpz_init(z);
        working_init(r, blinding_bits + 64);
        for (qform *f : {&U, &V}) working_init_form(f, 0);
    }
    ~blind_cache() {
        drop_tables();
        for (mpz_ptr z : {D, c.a, c.b, a.a, a.b}) mpz_clear(z);
        working_clear(r);
        for (qform *f : {&U, &V}) working_clear_form(f);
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

// The context's tables for the key (D, c, a), built when the context has
// none or another key's; D is current.  Returns null with *status set when
// the key fails the checks or memory ran out.
blind_cache *tables_for(kolvane_context *ctx, const mpz_t D, const qform *c, const qform *a,
                        int *status) {
    blind_cache *&b = ctx->upper.blind;
    if (b != nullptr && b->built && mpz_cmp(b->D, D) == 0 && same_form(&b->c, c) && same_form(&b->a, a))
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
    for (qform *f : {&b->U, &b->V}) {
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
    if (!comb_build(ctx, &ctx->group, &b->cc, c, blinding_bits) ||
        !comb_build(ctx, &ctx->group, &b->ca, a, blinding_bits)) {
        b->drop_tables();
        *status = KOLVANE_ERR_MEMORY;
        return nullptr;
    }
    mpz_set(b->D, D);
    mpz_set(b->c.a, c->a);
    mpz_set(b->c.b, c->b);
    mpz_set(b->a.a, a->a);
    mpz_set(b->a.b, a->b);
    b->built = true;
    return b;
}

// result <- (g·c^r)^x · a^-r with b->r = r; then r and the working forms
// are wiped.
void power_with(kolvane_context *ctx, blind_cache *b, qform *result, const qform *g, const mpz_t x) {
    const kolvane_group *group = &ctx->group;
    comb_pow(ctx, group, &b->U, &b->cc, b->r);
    comb_pow(ctx, group, &b->V, &b->ca, b->r);
    wipe(b->r);
    forget_known_forms(ctx);
    kolvane_qform_compose(ctx, group, &b->U, &b->U, g);
    kolvane_qform_inverse(ctx, group, &b->V, &b->V);
    // A longer exponent from elsewhere runs at its own length.
    qform_pow_regular(ctx, group, result, &b->U, x, secret_exponent_bits(b->D));
    forget_known_forms(ctx);
    kolvane_qform_compose(ctx, group, result, result, &b->V);
    wipe_form(&b->U);
    wipe_form(&b->V);
    wipe_composition_scratch(ctx);
}

}  // namespace

int blinded_power(kolvane_context *ctx, qform *result, const qform *g, const mpz_t D,
                  const qform *c, const qform *a, const mpz_t x) {
    set_current_disc(ctx, D);
    int status = 0;
    blind_cache *b = tables_for(ctx, D, c, a, &status);
    if (b == nullptr) return status;
    if ((status = draw_context_secret(ctx, b->r, blinding_bits))) return status;
#ifdef KOLVANE_TESTING
    if (blind_watch != nullptr) blind_watch(b->r);
#endif
    power_with(ctx, b, result, g, x);
    return 0;
}

#ifdef KOLVANE_TESTING
int blinded_power_with(kolvane_context *ctx, qform *result, const qform *g, const mpz_t D,
                       const qform *c, const qform *a, const mpz_t x, const mpz_t r) {
    set_current_disc(ctx, D);
    int status = 0;
    blind_cache *b = tables_for(ctx, D, c, a, &status);
    if (b == nullptr) return status;
    mpz_set(b->r, r);
    power_with(ctx, b, result, g, x);
    return 0;
}

int prepare_blinding(kolvane_context *ctx, const elgamal_pubk *pubk) {
    set_current_disc(ctx, pubk->D);
    int status = 0;
    return tables_for(ctx, pubk->D, &pubk->c, &pubk->a, &status) ? 0 : status;
}

const mp_limb_t *blind_table_limbs(const kolvane_context *ctx, size_t *count) {
    const blind_cache *b = ctx->upper.blind;
    if (b == nullptr || !b->built) return nullptr;
    *count = flat_stride(b->cc.width);
    return b->cc.entries;
}

bool blinding_is_wiped(const kolvane_context *ctx) {
    const blind_cache *b = ctx->upper.blind;
    return b == nullptr || (is_wiped(b->r) && is_wiped(b->U.a) && is_wiped(b->U.b) &&
                            is_wiped(b->V.a) && is_wiped(b->V.b));
}
#endif

}  // namespace kolvane
