// Checks of discriminants, forms and exponents from outside the library.
#include "classgroup/input_check.h"

#include "base/error.h"
#include "classgroup/context.h"
#include "classgroup/internal.h"

namespace kolvane {

bool is_negative_discriminant(const mpz_t D) {
    return mpz_sgn(D) < 0 && mpz_fdiv_ui(D, 4) <= 1;
}

bool is_primitive_form(kolvane_context *ctx, const qform *f, const mpz_t D) {
    validity_block &v = ctx->valid;
    if (mpz_sgn(f->a) <= 0) return false;
    mpz_mul(v.t, f->b, f->b);
    mpz_sub(v.t, v.t, D);
    mpz_mul_2exp(v.m, f->a, 2);
    if (!mpz_divisible_p(v.t, v.m)) return false;
    mpz_divexact(v.m, v.t, v.m);
    mpz_gcd(v.g, f->a, f->b);
    mpz_gcd(v.g, v.g, v.m);
    return mpz_cmp_ui(v.g, 1) == 0;
}

bool has_order_at_most_2(kolvane_context *ctx, const qform *f, const mpz_t D) {
    validity_block &v = ctx->valid;
    mpz_mul(v.m, f->b, f->b);
    mpz_sub(v.m, v.m, D);
    mpz_tdiv_q_2exp(v.m, v.m, 2);
    mpz_divexact(v.m, v.m, f->a);
    kolvane_qform_normalize_reduce(ctx, &v.r, f->a, f->b, v.m);
    // A reduced form is its own inverse's reduced form, (a, -b), exactly
    // when b = 0, b = a or a = c.
    return mpz_sgn(v.r.b) == 0 || mpz_cmp(v.r.a, v.r.b) == 0 || mpz_cmp(v.r.a, v.m) == 0;
}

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

extern "C" {

int kolvane_qform_check(kolvane_context *ctx, const kolvane_group *g, const qform *f) {
    if (kolvane::is_accepted_form(ctx, f, g->D)) return 0;
    return kolvane::fail_text(ctx->error, KOLVANE_ERR_KEY, "Cannot take a form that is not a form of the group!");
}

}  // extern "C"
