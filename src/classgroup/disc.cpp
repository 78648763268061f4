// Discriminant generation: D = -p*q from two random primes of equal size
// with p != q (mod 4), and the prime discriminant D = -p with p = 3 (mod 4).
#include "internal.h"

mpz_t generated_disc;

namespace {

mpz_t p, q, T;  // the candidate primes and the offset 2^(b+1)

// x <- a random b-bit odd number plus T; one draw per candidate.
void draw_candidate(mpz_t x, unsigned long b) {
    mpz_urandomb(x, rand_state, b);
    mpz_setbit(x, 0);
    mpz_add(x, x, T);
}

}  // namespace

KOLVANE_STARTUP(disc_startup) {
    mpz_init(generated_disc);
    mpz_init(p);
    mpz_init(q);
    mpz_init(T);
}

extern "C" {

void disc_generate_pq(mpz_t D, uint32_t bits) {
    const unsigned long b = (static_cast<unsigned long>(bits) + 1) / 2;
    mpz_set_ui(T, 2);
    mpz_mul_2exp(T, T, b);
    do {
        draw_candidate(p, b);
    } while (!mpz_probab_prime_p(p, 20));
    // Equal bits 1 mean p = q (mod 4): rejected before the primality test.
    do {
        draw_candidate(q, b);
    } while (mpz_tstbit(p, 1) == mpz_tstbit(q, 1) || !mpz_probab_prime_p(q, 20));
    mpz_mul(D, p, q);
    mpz_neg(D, D);
}

void disc_generate_prime(mpz_t D, uint32_t bits) {
    mpz_set_ui(T, 2);
    mpz_mul_2exp(T, T, bits);
    do {
        mpz_urandomb(p, rand_state, bits);
        mpz_setbit(p, 0);
        mpz_setbit(p, 1);
        mpz_add(p, p, T);
    } while (!mpz_probab_prime_p(p, 20));
    mpz_neg(D, p);
}

void disc_generate_current_pq(uint32_t bits) {
    disc_generate_pq(generated_disc, bits);
    disc_set_current(generated_disc);
}

void disc_generate_current_prime(uint32_t bits) {
    disc_generate_prime(generated_disc, bits);
    disc_set_current(generated_disc);
}

}  // extern "C"
