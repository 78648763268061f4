// Checks of keys and forms from outside the library.
#include "elgamal/key_check.h"

#include "classgroup/context.h"
#include "classgroup/internal.h"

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

bool is_valid_pubk(kolvane_context *ctx, const elgamal_pubk *k) {
    return is_accepted_disc(ctx, k->D) && is_accepted_form(ctx, &k->c, k->D) &&
           is_accepted_form(ctx, &k->a, k->D);
}

}  // namespace kolvane
