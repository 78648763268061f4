// Square roots modulo a prime: the closed forms for p = 3 (mod 4) and
// p = 5 (mod 8), Tonelli-Shanks for p = 1 (mod 8).
#include <initializer_list>

#include "classgroup/context.h"
#include "classgroup/internal.h"

namespace kolvane {

// Of the size of the modulus: a prime below 2^16 for random forms.
void sqrt_init(sqrt_block &s, mp_bitcnt_t bits) {
    for (mpz_ptr x : {s.ex, s.t, s.b, s.zc}) working_init(x, bits != 0 ? 2 * GMP_NUMB_BITS : 0);
}

void sqrt_clear(sqrt_block &s) {
    for (mpz_ptr x : {s.ex, s.t, s.b, s.zc}) working_clear(x);
}

}  // namespace kolvane

namespace {

using kolvane::sqrt_block;

// root <- a root of a modulo p = 5 (mod 8), a a non-zero square.  When
// a^((p-1)/4) = -1 the candidate a^((p+3)/8) squares to -a; 2 is a
// non-residue for such p, so 4^((p-1)/4) = 2^((p-1)/2) = -1 and
// 2a·(4a)^((p-5)/8), which squares to a^((p+3)/4)·4^((p-1)/4), is a root.
void root_5_mod_8(sqrt_block &s, mpz_t root, const mpz_t a, const mpz_t p) {
    mpz_ptr ex = s.ex, t = s.t, b = s.b;
    mpz_sub_ui(ex, p, 1);
    mpz_tdiv_q_2exp(ex, ex, 2);
    mpz_powm(t, a, ex, p);
    if (mpz_cmp_ui(t, 1) == 0) {
        mpz_add_ui(ex, p, 3);
        mpz_tdiv_q_2exp(ex, ex, 3);
        mpz_powm(root, a, ex, p);
        return;
    }
    mpz_sub_ui(ex, p, 5);
    mpz_tdiv_q_2exp(ex, ex, 3);
    mpz_mul_2exp(b, a, 2);
    mpz_powm(root, b, ex, p);
    mpz_mul(root, root, a);
    mpz_mul_2exp(root, root, 1);
    mpz_mod(root, root, p);
}

// root <- a root of the non-zero square a modulo p = 1 (mod 8), by
// Tonelli-Shanks with p - 1 = 2^e·q, q odd.  Invariant, with R in root:
// R^2 = a·t, c has order 2^M and the order of t divides 2^(M-1).
void root_tonelli_shanks(sqrt_block &s, mpz_t root, const mpz_t a, const mpz_t p) {
    mpz_ptr ex = s.ex, t = s.t, b = s.b, zc = s.zc;
    mpz_set_ui(zc, 2);
    while (mpz_jacobi(zc, p) != -1) mpz_add_ui(zc, zc, 1);
    mpz_sub_ui(ex, p, 1);
    mp_bitcnt_t M = mpz_scan1(ex, 0);
    mpz_tdiv_q_2exp(ex, ex, M);
    mpz_powm(zc, zc, ex, p);
    mpz_sub_ui(ex, ex, 1);
    mpz_tdiv_q_2exp(ex, ex, 1);
    mpz_powm(t, a, ex, p);
    mpz_mul(root, a, t);
    mpz_mod(root, root, p);
    mpz_mul(t, t, root);
    mpz_mod(t, t, p);
    while (mpz_cmp_ui(t, 1) != 0) {
        mp_bitcnt_t i = 1;
        mpz_mul(b, t, t);
        mpz_mod(b, b, p);
        while (mpz_cmp_ui(b, 1) != 0) {
            mpz_mul(b, b, b);
            mpz_mod(b, b, p);
            ++i;
        }
        mpz_set_ui(ex, 1);
        mpz_mul_2exp(ex, ex, M - i - 1);
        mpz_powm(b, zc, ex, p);
        mpz_mul(zc, b, b);
        mpz_mod(zc, zc, p);
        mpz_mul(root, root, b);
        mpz_mod(root, root, p);
        mpz_mul(t, t, zc);
        mpz_mod(t, t, p);
        M = i;
    }
}

}  // namespace

extern "C" {

int kolvane_sqrt_mod_prime(kolvane_context *ctx, mpz_t root, const mpz_t a, const mpz_t p) {
    sqrt_block &s = ctx->sqrt;
    if (mpz_cmp_ui(p, 2) == 0) {
        mpz_mod(root, a, p);
        return static_cast<int>(mpz_get_ui(root));
    }
    if (mpz_jacobi(a, p) == -1) return -1;
    if (mpz_divisible_p(a, p)) {
        mpz_set_ui(root, 0);
        return 0;
    }
    if (mpz_tstbit(p, 1)) {  // p = 3 (mod 4): a^((p+1)/4)
        mpz_add_ui(s.ex, p, 1);
        mpz_tdiv_q_2exp(s.ex, s.ex, 2);
        mpz_powm(root, a, s.ex, p);
    } else if (mpz_tstbit(p, 2)) {
        root_5_mod_8(s, root, a, p);
    } else {
        root_tonelli_shanks(s, root, a, p);
    }
    return 1;
}

}  // extern "C"
