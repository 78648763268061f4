// Checks of keys and forms from outside the library.
#include "elgamal/key_check.h"

#include "classgroup/internal.h"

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

}  // namespace kolvane
