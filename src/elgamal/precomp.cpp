// Precomputed encryption under one public key: fixed-base combs of the
// generator c and of the public form a, built once, so that an encryption
// makes about an eighth of the squarings and compositions of two plain
// exponentiations.
#include <cstdlib>
#include <new>

#include "classgroup/internal.h"
#include "precomp.h"

namespace {

// KOLVANE-MERGE: use kolvane::is_valid_pubk
// The checks of the public-key reader: D a negative discriminant within the
// size limit, c and a primitive positive definite forms of D.
bool key_is_valid(const elgamal_pubk *pubk) {
    return kolvane::is_negative_discriminant(pubk->D) &&
           mpz_sizeinbase(pubk->D, 2) <= KOLVANE_MAX_DISC_BITS &&
           kolvane::is_primitive_form(&pubk->c, pubk->D) &&
           kolvane::is_primitive_form(&pubk->a, pubk->D);
}

}  // namespace

extern "C" {

elgamal_precomp *elgamal_precomp_new(const elgamal_pubk *pubk) {
    if (!key_is_valid(pubk)) return nullptr;
    // malloc and placement new: the library needs no C++ run-time library.
    void *memory = malloc(sizeof(elgamal_precomp));
    if (memory == nullptr) return nullptr;
    elgamal_precomp *t = new (memory) elgamal_precomp;
    mpz_set(t->D, pubk->D);
    disc_set_current(t->D);
    // k of an encryption has at most floor(bits of |D| / 2) + 1 bits.
    const size_t bits = mpz_sizeinbase(t->D, 2) / 2 + 1;
    if (!kolvane::comb_build(&t->c, &pubk->c, bits) || !kolvane::comb_build(&t->a, &pubk->a, bits)) {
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
