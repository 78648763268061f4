// Key generation: a new discriminant D = -p*q, a random generator c of its
// class group, a random private exponent x and the public form c^x.
#include "classgroup/context.h"
#include "classgroup/internal.h"
#include "classgroup/regular.h"
#include "kolvane/elgamal.h"

extern "C" {

int kolvane_elgamal_keygen(kolvane_context *ctx, int32_t bit_size, elgamal_pubk *pubk,
                           elgamal_privk *privk) {
    // The size is refused here, before anything is drawn or written; a
    // negative one becomes a request above the maximum.
    if (const int status = kolvane_disc_generate_pq(ctx, pubk->D, static_cast<uint32_t>(bit_size)))
        return status;
    kolvane::set_current_disc(ctx, pubk->D);
    if (const int status = kolvane_qform_random(ctx, &ctx->group, &pubk->c)) return status;
    // floor(bit_size / 2) random bits (an arithmetic shift), plus 2: x has
    // at most n + 1 bits, the public length of its exponentiation.
    if (const int status = kolvane::fresh_random(ctx)) return status;
    const mp_bitcnt_t n = static_cast<mp_bitcnt_t>(bit_size >> 1);
    mpz_urandomb(privk->a, ctx->random.state, n);
    mpz_add_ui(privk->a, privk->a, 2);
    kolvane::qform_pow_regular(ctx, &ctx->group, &pubk->a, &pubk->c, privk->a, n + 1);
    return 0;
}

int elgamal_keygen(int32_t bit_size, elgamal_pubk *pubk, elgamal_privk *privk) {
    return kolvane_elgamal_keygen(kolvane::default_context(), bit_size, pubk, privk);
}

}  // extern "C"
