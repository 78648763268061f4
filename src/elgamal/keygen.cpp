// Key generation: a new discriminant D = -p*q, a random generator c of its
// class group, a random private exponent x and the public form c^x.
#include "classgroup/internal.h"
#include "classgroup/regular.h"
#include "kolvane/elgamal.h"

extern "C" {

int elgamal_keygen(int32_t bit_size, elgamal_pubk *pubk, elgamal_privk *privk) {
    // The size is refused here, before anything is drawn or written; a
    // negative one becomes a request above the maximum.
    if (const int status = disc_generate_pq(pubk->D, static_cast<uint32_t>(bit_size)))
        return status;
    disc_set_current(pubk->D);
    qform_random(&pubk->c);
    // floor(bit_size / 2) random bits (an arithmetic shift), plus 2: x has
    // at most n + 1 bits, the public length of its exponentiation.
    kolvane::rand_fresh();
    const mp_bitcnt_t n = static_cast<mp_bitcnt_t>(bit_size >> 1);
    mpz_urandomb(privk->a, rand_state, n);
    mpz_add_ui(privk->a, privk->a, 2);
    kolvane::qform_pow_regular(&pubk->a, &pubk->c, privk->a, n + 1);
    return 0;
}

}  // extern "C"
