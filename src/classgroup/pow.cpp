// Exponentiation in the class group: signed binary digits (the non-adjacent
// form, produced on the fly from the least significant end) and the plain
// right-to-left binary method.
#include <initializer_list>

#include "classgroup/context.h"
#include "classgroup/internal.h"

namespace kolvane {

void pow_init(pow_block &b, mp_bitcnt_t bits) {
    working_init(b.E, bits);
    working_init_form(&b.B, bits);
    working_init_form(&b.T, bits);
}

void pow_clear(pow_block &b) {
    working_clear(b.E);
    working_clear_form(&b.B);
    working_clear_form(&b.T);
}

}  // namespace kolvane

namespace {

// B <- base or its inverse, E <- |e|, and returns the bit length of |e|;
// returns 0 (result set to the unit form) when e = 0.
// The base is not read for e = 0, so it is checked only otherwise.
size_t pow_start(kolvane_context *ctx, const kolvane_group *g, qform *result, const qform *base,
                 const mpz_t e) {
    kolvane::pow_block &p = ctx->pow;
    const int sign = mpz_sgn(e);
    if (sign == 0) {
        kolvane_qform_set_unit(ctx, g, result);
        return 0;
    }
    KOLVANE_CHECK_FORM(ctx, g, base);
    if (sign > 0) {
        mpz_set(p.B.a, base->a);
        mpz_set(p.B.b, base->b);
    } else {
        kolvane_qform_inverse(ctx, g, &p.B, base);
    }
    mpz_abs(p.E, e);
    return mpz_sizeinbase(p.E, 2);
}

}  // namespace

extern "C" {

void kolvane_qform_pow(kolvane_context *ctx, const kolvane_group *g, qform *result,
                       const qform *base, const mpz_t e) {
    kolvane::pow_block &p = ctx->pow;
    const size_t n = pow_start(ctx, g, result, base, e);
    if (n == 0) return;
    kolvane_qform_set_unit(ctx, g, result);
    // Digit d_i = t - 2·carry with t = carry + bit i and carry = (t + bit i+1) / 2.
    unsigned carry = 0;
    for (size_t i = 0; i < n || carry != 0;) {
        const unsigned t = carry + static_cast<unsigned>(mpz_tstbit(p.E, i));
        const unsigned u = t + static_cast<unsigned>(mpz_tstbit(p.E, i + 1));
        ++i;
        carry = u >> 1;
        const int digit = static_cast<int>(t) - 2 * static_cast<int>(carry);
        if (digit > 0) {
            kolvane_qform_compose(ctx, g, result, result, &p.B);
        } else if (digit < 0) {
            kolvane_qform_inverse(ctx, g, &p.T, &p.B);
            kolvane_qform_compose(ctx, g, result, result, &p.T);
        }
        if (i < n || carry != 0) kolvane_qform_square(ctx, g, &p.B, &p.B);
    }
    KOLVANE_CHECK_REDUCED(ctx, g, result);
}

void kolvane_qform_pow_binary(kolvane_context *ctx, const kolvane_group *g, qform *result,
                              const qform *base, const mpz_t e) {
    kolvane::pow_block &p = ctx->pow;
    const size_t n = pow_start(ctx, g, result, base, e);
    if (n == 0) return;
    if (mpz_tstbit(p.E, 0)) {
        mpz_set(result->a, p.B.a);
        mpz_set(result->b, p.B.b);
    } else {
        kolvane_qform_set_unit(ctx, g, result);
    }
    for (size_t i = 1; i < n; ++i) {
        kolvane_qform_square(ctx, g, &p.B, &p.B);
        if (mpz_tstbit(p.E, i)) kolvane_qform_compose(ctx, g, result, result, &p.B);
    }
    // For |e| = 1 the base itself, unreduced.
    KOLVANE_CHECK_FORM(ctx, g, result);
}

}  // extern "C"
