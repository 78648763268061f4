// Key generation: a new discriminant D = -p*q, a random generator c of its
// class group, a secret exponent x from the kernel's generator and the
// public form c^x.
#include "classgroup/context.h"
#include "classgroup/internal.h"
#include "classgroup/regular.h"
#include "elgamal/key_check.h"
#include "kolvane/elgamal.h"

namespace {

// x <- floor(bit_size / 2) secret bits plus 2: at most n + 1 bits, the
// public length of its exponentiation.
int draw_exponent(kolvane_context *ctx, mpz_t x, mp_bitcnt_t n) {
    const int status = kolvane::draw_context_secret(ctx, x, n);
    if (status == 0) mpz_add_ui(x, x, 2);
    return status;
}

}  // namespace

extern "C" {

int kolvane_elgamal_keygen(kolvane_context *ctx, int32_t bit_size, elgamal_pubk *pubk,
                           elgamal_privk *privk) {
    // The size is refused before anything is drawn or written; a negative
    // one becomes a request above the maximum.  x is drawn first, so that a
    // kernel that refuses leaves the public key as it was.
    const uint32_t request = static_cast<uint32_t>(bit_size);
    if (const int status = kolvane::check_pq_request(ctx, request)) return status;
    const mp_bitcnt_t n = request >> 1;
    if (const int status = draw_exponent(ctx, privk->a, n)) return status;
    (void)!kolvane_disc_generate_pq(ctx, pubk->D, request);  // the request was accepted above
    kolvane::set_current_disc(ctx, pubk->D);
    // Only the smallest groups (|D| below about 40 bits) have a fair chance
    // of a c or a c^x of order 2 or 1, which every key reader and
    // encryption refuses: c, then x, is drawn again.  Half the classes at
    // least are of larger order, so the loops end; at real sizes they never
    // repeat, and the draws for D and c are those of one pass.
    do kolvane_qform_random(ctx, &ctx->group, &pubk->c);
    while (kolvane::has_order_at_most_2(ctx, &pubk->c, pubk->D));
    for (;;) {
        kolvane::qform_pow_regular(ctx, &ctx->group, &pubk->a, &pubk->c, privk->a, n + 1);
        if (!kolvane::has_order_at_most_2(ctx, &pubk->a, pubk->D)) {
            // A pair made here is one: writing or using it needs no check.
            kolvane::remember_pair(ctx, pubk, privk->a);
            return 0;
        }
        if (const int status = draw_exponent(ctx, privk->a, n)) return status;
    }
}

}  // extern "C"
