// Exponentiation in the class group: signed binary digits (the non-adjacent
// form, produced on the fly from the least significant end) and the plain
// right-to-left binary method.
#include "classgroup/internal.h"

namespace {

mpz_t E;     // |e|
qform B, T;  // the running power, and its inverse for a -1 digit

}  // namespace

KOLVANE_STARTUP(pow_startup) {
    mpz_init(E);
    mpz_init(B.a);
    mpz_init(B.b);
    mpz_init(T.a);
    mpz_init(T.b);
}

namespace {

// B <- base or its inverse, E <- |e|, and returns the bit length of |e|;
// returns 0 (result set to the unit form) when e = 0.
size_t pow_start(qform *result, const qform *base, const mpz_t e) {
    const int sign = mpz_sgn(e);
    if (sign == 0) {
        qform_set_unit(result);
        return 0;
    }
    if (sign > 0) {
        mpz_set(B.a, base->a);
        mpz_set(B.b, base->b);
    } else {
        qform_inverse(&B, base);
    }
    mpz_abs(E, e);
    return mpz_sizeinbase(E, 2);
}

}  // namespace

extern "C" {

void qform_pow(qform *result, const qform *base, const mpz_t e) {
    const size_t n = pow_start(result, base, e);
    if (n == 0) return;
    qform_set_unit(result);
    // Digit d_i = t - 2·carry with t = carry + bit i and carry = (t + bit i+1) / 2.
    unsigned carry = 0;
    for (size_t i = 0; i < n || carry != 0;) {
        const unsigned t = carry + static_cast<unsigned>(mpz_tstbit(E, i));
        const unsigned u = t + static_cast<unsigned>(mpz_tstbit(E, i + 1));
        ++i;
        carry = u >> 1;
        const int digit = static_cast<int>(t) - 2 * static_cast<int>(carry);
        if (digit > 0) {
            qform_compose(result, result, &B);
        } else if (digit < 0) {
            qform_inverse(&T, &B);
            qform_compose(result, result, &T);
        }
        if (i < n || carry != 0) qform_square(&B, &B);
    }
}

void qform_pow_binary(qform *result, const qform *base, const mpz_t e) {
    const size_t n = pow_start(result, base, e);
    if (n == 0) return;
    if (mpz_tstbit(E, 0)) {
        mpz_set(result->a, B.a);
        mpz_set(result->b, B.b);
    } else {
        qform_set_unit(result);
    }
    for (size_t i = 1; i < n; ++i) {
        qform_square(&B, &B);
        if (mpz_tstbit(E, i)) qform_compose(result, result, &B);
    }
}

}  // extern "C"
