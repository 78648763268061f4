// Precomputed encryption under one public key: fixed-base combs of the
// generator c and of the public form a, built once, so that an encryption
// makes about an eighth of the squarings and compositions of two plain
// exponentiations.
#include <cstdlib>
#include <new>

#include "classgroup/context.h"
#include "classgroup/internal.h"
#include "elgamal/key_check.h"
#include "elgamal/precomp.h"

extern "C" {

elgamal_precomp *kolvane_elgamal_precomp_new(kolvane_context *ctx, const elgamal_pubk *pubk) {
    if (!kolvane::is_valid_pubk(ctx, pubk)) return nullptr;
    // malloc and placement new: the library needs no C++ run-time library.
    void *memory = malloc(sizeof(elgamal_precomp));
    if (memory == nullptr) return nullptr;
    elgamal_precomp *t = new (memory) elgamal_precomp;
    mpz_set(t->D, pubk->D);
    elgamal_pubk_digest(t->digest, pubk);
    kolvane::set_current_disc(ctx, t->D);
    const size_t bits = kolvane::secret_exponent_bits(t->D);
    if (!kolvane::comb_build(ctx, &ctx->group, &t->c, &pubk->c, bits) ||
        !kolvane::comb_build(ctx, &ctx->group, &t->a, &pubk->a, bits)) {
        elgamal_precomp_free(t);
        return nullptr;
    }
    return t;
}

void elgamal_precomp_free(elgamal_precomp *t) {
    if (t == nullptr) return;
    t->~elgamal_precomp();
    free(t);
}

}  // extern "C"
