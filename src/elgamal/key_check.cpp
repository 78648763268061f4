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

}  // namespace kolvane
