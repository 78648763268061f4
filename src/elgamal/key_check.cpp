// Checks of keys and forms from outside the library.
#include "elgamal/key_check.h"

#include "classgroup/internal.h"

namespace {

mpz_t third;  // c of the form being tested, of room for b^2 - D of any accepted form

}  // namespace

KOLVANE_STARTUP(key_check_startup) { mpz_init2(third, 2 * KOLVANE_MAX_DISC_BITS + 64); }

namespace kolvane {

bool is_accepted_disc(const mpz_t D) {
    return is_negative_discriminant(D) && mpz_sizeinbase(D, 2) <= KOLVANE_MAX_DISC_BITS;
}

bool is_accepted_form(const qform *f, const mpz_t D) {
    const size_t bits = mpz_sizeinbase(D, 2);
    // The sizes first: they bound the cost of the primitivity test too.
    return mpz_sizeinbase(f->a, 2) <= bits && mpz_sizeinbase(f->b, 2) <= bits &&
           is_primitive_form(f, D);
}

bool is_accepted_key_form(const qform *f, const mpz_t D) {
    return is_accepted_form(f, D) && !has_order_at_most_2(f, D);
}

bool is_valid_pubk(const elgamal_pubk *k) {
    return is_accepted_disc(k->D) && is_accepted_key_form(&k->c, k->D) &&
           is_accepted_key_form(&k->a, k->D);
}

bool is_reduced_form(const qform *f, const mpz_t D) {
    const int b_vs_a = mpz_cmpabs(f->b, f->a);
    if (b_vs_a > 0) return false;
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
