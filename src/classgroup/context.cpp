// The arithmetic context: the current discriminant, its NUCOMP bound and the
// library-wide random state; the unit form, the inverse and the validity test.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/secret.h"
#include "classgroup/internal.h"

mpz_t current_disc;
gmp_randstate_t rand_state;

namespace {

#ifdef KOLVANE_TESTING
mpz_t check_disc;  // b^2 - 4ac of a checked form, in the testing build
#endif

mpz_t valid_t, valid_m;  // b^2 - D and 4a (then c) of the validity tests
mpz_t valid_g;           // gcd(a, b, c)
qform valid_r;           // the reduced form of the test of order 2

constexpr size_t seed_bytes = 32;  // 256 bits of seed for MT19937
pid_t seeded_pid;                  // the process whose seed rand_state holds

// Seeds rand_state from the kernel's generator and notes the process.
// Returns: 0, or KOLVANE_ERR_RANDOM with the state as it was.
int seed_rand_state() {
    unsigned char seed[seed_bytes];
    if (const int status = kolvane::random_bytes(seed, sizeof seed)) return status;
    mpz_t s;  // once per process: not an operation's working integer
    mpz_init(s);
    mpz_import(s, seed_bytes, 1, 1, 0, 0, seed);
    gmp_randseed(rand_state, s);
    kolvane::wipe(s);
    mpz_clear(s);
    explicit_bzero(seed, sizeof seed);
    seeded_pid = getpid();
    return 0;
}

}  // namespace

KOLVANE_STARTUP(context_startup) {
#ifdef KOLVANE_TESTING
    // b^2 and 4ac of a reduced form have about as many bits as D.
    mpz_init2(check_disc, KOLVANE_MAX_DISC_BITS + 4 * GMP_NUMB_BITS);
#endif
    mpz_init(current_disc);
    mpz_init(valid_t);
    mpz_init(valid_m);
    mpz_init(valid_g);
    mpz_inits(valid_r.a, valid_r.b, nullptr);
    gmp_randinit_mt(rand_state);
    // Before main nothing can be returned: without a seed every discriminant
    // and generator would be predictable, so the process ends.
    if (seed_rand_state() != 0) {
        fputs("kolvane: cannot read the system's random source to seed the random state!\n",
              stderr);
        exit(1);
    }
}

extern "C" {

void disc_set_current(const mpz_t D) {
    if (mpz_cmp(D, current_disc) == 0) return;
    mpz_set(current_disc, D);
    disc_compute_bound();
}

void disc_get_current(mpz_t out) { mpz_set(out, current_disc); }

int disc_compute_bound(void) {
    // For a positive D this is the root of D itself: the bound of |D|.
    mpz_abs(nucomp_bound, current_disc);
    return mpz_root(nucomp_bound, nucomp_bound, 4);
}

void qform_set_unit(qform *r) {
    mpz_set_ui(r->a, 1);
    mpz_set_ui(r->b, mpz_tstbit(current_disc, 0));
}

void qform_inverse(qform *r, const qform *f) {
    KOLVANE_COUNT(inverse_calls);
    mpz_set(r->a, f->a);
    if (mpz_cmp(f->a, f->b) == 0)
        mpz_set(r->b, f->b);
    else
        mpz_neg(r->b, f->b);
}

int qform_is_valid(const qform *f) {
    mpz_neg(valid_t, current_disc);
    mpz_addmul(valid_t, f->b, f->b);
    mpz_mul_2exp(valid_m, f->a, 2);
    return mpz_divisible_p(valid_t, valid_m);
}

}  // extern "C"

namespace kolvane {

void rand_fresh() {
    if (getpid() != seeded_pid) seed_rand_state();  // on failure the inherited stream goes on
}

bool is_negative_discriminant(const mpz_t D) {
    return mpz_sgn(D) < 0 && mpz_fdiv_ui(D, 4) <= 1;
}

bool is_primitive_form(const qform *f, const mpz_t D) {
    if (mpz_sgn(f->a) <= 0) return false;
    mpz_mul(valid_t, f->b, f->b);
    mpz_sub(valid_t, valid_t, D);
    mpz_mul_2exp(valid_m, f->a, 2);
    if (!mpz_divisible_p(valid_t, valid_m)) return false;
    mpz_divexact(valid_m, valid_t, valid_m);
    mpz_gcd(valid_g, f->a, f->b);
    mpz_gcd(valid_g, valid_g, valid_m);
    return mpz_cmp_ui(valid_g, 1) == 0;
}

bool has_order_at_most_2(const qform *f, const mpz_t D) {
    mpz_mul(valid_m, f->b, f->b);
    mpz_sub(valid_m, valid_m, D);
    mpz_tdiv_q_2exp(valid_m, valid_m, 2);
    mpz_divexact(valid_m, valid_m, f->a);
    qform_normalize_reduce(&valid_r, f->a, f->b, valid_m);
    // A reduced form is its own inverse's reduced form, (a, -b), exactly
    // when b = 0, b = a or a = c.
    return mpz_sgn(valid_r.b) == 0 || mpz_cmp(valid_r.a, valid_r.b) == 0 ||
           mpz_cmp(valid_r.a, valid_m) == 0;
}

#ifdef KOLVANE_TESTING
path_counters counters;

bool has_discriminant(const mpz_t a, const mpz_t b, const mpz_t c, const mpz_t D) {
    mpz_mul(check_disc, a, c);
    mpz_mul_2exp(check_disc, check_disc, 2);
    mpz_neg(check_disc, check_disc);
    mpz_addmul(check_disc, b, b);
    return mpz_cmp(check_disc, D) == 0;
}
#endif

}  // namespace kolvane
