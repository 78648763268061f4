// Random forms: the composite of m + floor(m/8) prime forms (p, b) of small
// random primes p < 2^16, each taken with a random sign, where m is the size
// of |D| in 32-bit words.
#include "classgroup/context.h"
#include "classgroup/internal.h"

namespace kolvane {

void random_init(random_block &b, mp_bitcnt_t bits) {
    working_init_form(&b.P, bits);
    working_init(b.Q, bits != 0 ? GMP_NUMB_BITS : 0);
}

void random_clear(random_block &b) {
    working_clear_form(&b.P);
    working_clear(b.Q);
}

}  // namespace kolvane

namespace {

// The number of draws of one call is capped so that the call ends for
// every discriminant, even one for which no prime below 2^16 gives a form.
// A typical discriminant accepts about one draw in ten.
constexpr unsigned long draw_limit_base = 1ul << 20;
constexpr unsigned long draw_limit_per_form = 1ul << 8;

// m + floor(m / 8) with m = ceil(bits(|D|) / 32); 0 for D = 0.
unsigned long prime_form_count(const mpz_t D) {
    if (mpz_sgn(D) == 0) return 0;
    const unsigned long m = (mpz_sizeinbase(D, 2) + 31) / 32;
    return m + m / 8;
}

// P <- (2, D mod 2) when that is a primitive form of D: D = 1 (mod 8) or
// D = 8 (mod 16).  For D = 4 (mod 8) the pair is no form of D, and for
// D = 0 (mod 16) its c is even, so the form is not primitive; both are
// skipped (D = 5 (mod 8) never gets here: its Kronecker symbol is -1).
bool prime_form_2(qform *P, const mpz_t D) {
    const unsigned long r = mpz_fdiv_ui(D, 16);
    if (r % 8 == 4 || r == 0) return false;
    mpz_set_ui(P->a, 2);
    mpz_set_ui(P->b, r & 1);
    return true;
}

// P <- the reduced prime form of the odd prime p, (p, b) with 0 < b < p,
// b^2 = D (mod p) and b = D (mod 2); false when p divides D.
bool prime_form_odd(kolvane_context *ctx, const kolvane_group *g, unsigned long p) {
    qform *P = &ctx->rand.P;
    mpz_set_ui(P->a, p);
    if (kolvane_sqrt_mod_prime(ctx, P->b, g->D, P->a) <= 0) return false;
    if (mpz_tstbit(P->b, 0) != mpz_tstbit(g->D, 0)) mpz_ui_sub(P->b, p, P->b);
    kolvane_qform_reduce(ctx, g, P, P);
    return true;
}

// P <- the prime form of the candidate p, or false when p is rejected.
bool prime_form(kolvane_context *ctx, const kolvane_group *g, unsigned long p) {
    mpz_set_ui(ctx->rand.Q, p);
    if (!mpz_probab_prime_p(ctx->rand.Q, 20)) return false;
    if (mpz_kronecker_ui(g->D, p) == -1) return false;
    return p == 2 ? prime_form_2(&ctx->rand.P, g->D) : prime_form_odd(ctx, g, p);
}

}  // namespace

extern "C" {

void kolvane_qform_random(kolvane_context *ctx, const kolvane_group *g, qform *result) {
    kolvane::fresh_random(ctx);
    __gmp_randstate_struct *state = ctx->random.state;
    qform *P = &ctx->rand.P;
    kolvane_qform_set_unit(ctx, g, result);
    const unsigned long count = prime_form_count(g->D);
    const unsigned long limit = draw_limit_base + draw_limit_per_form * count;
    unsigned long accepted = 0;
    for (unsigned long draws = 0; accepted < count && draws < limit; ++draws) {
        // r = 0 stands for 2, r > 0 for the odd number 2r + 1.
        const unsigned long r = gmp_urandomb_ui(state, 15);
        if (!prime_form(ctx, g, r == 0 ? 2 : 2 * r + 1)) continue;
        if (gmp_urandomb_ui(state, 1)) kolvane_qform_inverse(ctx, g, P, P);
        kolvane_qform_compose(ctx, g, result, result, P);
        KOLVANE_COUNT(ctx, random_prime_forms);
        ++accepted;
    }
    KOLVANE_CHECK_REDUCED(ctx, g, result);
}

}  // extern "C"
