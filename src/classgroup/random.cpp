// Random forms: the composite of m + floor(m/8) prime forms (p, b) of small
// random primes p < 2^16, each taken with a random sign, where m is the size
// of |D| in 32-bit words.
#include "classgroup/internal.h"

namespace {

qform P;  // the prime form under construction
mpz_t Q;  // the candidate prime

}  // namespace

KOLVANE_STARTUP(random_startup) {
    mpz_init(P.a);
    mpz_init(P.b);
    mpz_init(Q);
}

namespace {

// The number of draws of one call is capped so that the call ends for
// every discriminant, even one for which no prime below 2^16 gives a form.
// A typical discriminant accepts about one draw in ten.
constexpr unsigned long draw_limit_base = 1ul << 20;
constexpr unsigned long draw_limit_per_form = 1ul << 8;

// m + floor(m / 8) with m = ceil(bits(|D|) / 32); 0 for D = 0.
unsigned long prime_form_count() {
    if (mpz_sgn(current_disc) == 0) return 0;
    const unsigned long m = (mpz_sizeinbase(current_disc, 2) + 31) / 32;
    return m + m / 8;
}

// P <- (2, D mod 2) when that is a primitive form of D: D = 1 (mod 8) or
// D = 8 (mod 16).  For D = 4 (mod 8) the pair is no form of D, and for
// D = 0 (mod 16) its c is even, so the form is not primitive; both are
// skipped (D = 5 (mod 8) never gets here: its Kronecker symbol is -1).
bool prime_form_2() {
    const unsigned long r = mpz_fdiv_ui(current_disc, 16);
    if (r % 8 == 4 || r == 0) return false;
    mpz_set_ui(P.a, 2);
    mpz_set_ui(P.b, r & 1);
    return true;
}

// P <- the reduced prime form of the odd prime p, (p, b) with 0 < b < p,
// b^2 = D (mod p) and b = D (mod 2); false when p divides D.
bool prime_form_odd(unsigned long p) {
    mpz_set_ui(P.a, p);
    if (sqrt_mod_prime(P.b, current_disc, P.a) <= 0) return false;
    if (mpz_tstbit(P.b, 0) != mpz_tstbit(current_disc, 0)) mpz_ui_sub(P.b, p, P.b);
    qform_reduce(&P, &P);
    return true;
}

// P <- the prime form of the candidate p, or false when p is rejected.
bool prime_form(unsigned long p) {
    mpz_set_ui(Q, p);
    if (!mpz_probab_prime_p(Q, 20)) return false;
    if (mpz_kronecker_ui(current_disc, p) == -1) return false;
    return p == 2 ? prime_form_2() : prime_form_odd(p);
}

}  // namespace

extern "C" {

void qform_random(qform *result) {
    kolvane::rand_fresh();
    qform_set_unit(result);
    const unsigned long count = prime_form_count();
    const unsigned long limit = draw_limit_base + draw_limit_per_form * count;
    unsigned long accepted = 0;
    for (unsigned long draws = 0; accepted < count && draws < limit; ++draws) {
        // r = 0 stands for 2, r > 0 for the odd number 2r + 1.
        const unsigned long r = gmp_urandomb_ui(rand_state, 15);
        if (!prime_form(r == 0 ? 2 : 2 * r + 1)) continue;
        if (gmp_urandomb_ui(rand_state, 1)) qform_inverse(&P, &P);
        qform_compose(result, result, &P);
        KOLVANE_COUNT(random_prime_forms);
        ++accepted;
    }
}

}  // extern "C"
