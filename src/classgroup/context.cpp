// The arithmetic context: the current discriminant, its NUCOMP bound and the
// library-wide random state; the unit form, the inverse and the validity test.
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "classgroup/internal.h"

mpz_t current_disc;
gmp_randstate_t rand_state;

namespace {

#ifdef KOLVANE_TESTING
mpz_t check_disc;  // b^2 - 4ac of a checked form, in the testing build
#endif

mpz_t valid_t, valid_m;  // b^2 - D and 4a (then c) of the validity tests
mpz_t valid_g;           // gcd(a, b, c)

constexpr size_t seed_bytes = 32;  // 256 bits of seed for MT19937
pid_t seeded_pid;                  // the process whose seed rand_state holds

// Reads the seed from the kernel's random source; running unseeded would
// make every key predictable, so a failure ends the process.
void seed_rand_state() {
    unsigned char seed[seed_bytes];
    size_t got = 0;
    while (got < seed_bytes) {
        ssize_t n = getrandom(seed + got, seed_bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fputs("kolvane: cannot read the system's random source to seed the "
                  "random state!\n", stderr);
            exit(1);
        }
        got += static_cast<size_t>(n);
    }
    mpz_t s;  // once per process: not an operation's working integer
    mpz_init(s);
    mpz_import(s, seed_bytes, 1, 1, 0, 0, seed);
    gmp_randseed(rand_state, s);
    mpz_clear(s);
    explicit_bzero(seed, sizeof seed);
    seeded_pid = getpid();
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
    gmp_randinit_mt(rand_state);
    seed_rand_state();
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
    if (getpid() != seeded_pid) seed_rand_state();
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
