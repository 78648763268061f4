// Discriminant generation: D = -p*q from two random primes of equal size
// with p != q (mod 4), and the prime discriminant D = -p with p = 3 (mod 4).
#include <array>
#include <climits>

#include "base/error.h"
#include "classgroup/context.h"
#include "classgroup/internal.h"

namespace kolvane {

// Candidates have half the bits of D.
void disc_init(disc_block &b, mp_bitcnt_t bits) {
    for (mpz_ptr x : {b.p, b.q, b.T}) working_init(x, bits != 0 ? bits / 2 + GMP_NUMB_BITS : 0);
}

void disc_clear(disc_block &b) {
    for (mpz_ptr x : {b.p, b.q, b.T}) working_clear(x);
}

}  // namespace kolvane

namespace {

// The odd primes below small_prime_limit, grouped into products that fit an
// unsigned long, so that one mpz_tdiv_ui per group gives a residue from
// which every prime of the group is tested with word arithmetic.
constexpr unsigned small_prime_limit = 20000;

constexpr auto sieve() {
    std::array<bool, small_prime_limit> composite{};
    for (unsigned i = 3; i * i < small_prime_limit; i += 2)
        if (!composite[i])
            for (unsigned j = i * i; j < small_prime_limit; j += 2 * i) composite[j] = true;
    return composite;
}

constexpr unsigned count_odd_primes() {
    const auto composite = sieve();
    unsigned n = 0;
    for (unsigned i = 3; i < small_prime_limit; i += 2) n += !composite[i];
    return n;
}

struct prime_table {
    std::array<unsigned, count_odd_primes()> primes{};
    std::array<unsigned long, count_odd_primes()> products{};  // per group
    std::array<unsigned, count_odd_primes() + 1> group_start{};
    unsigned groups = 0;
};

constexpr prime_table make_prime_table() {
    prime_table t;
    const auto composite = sieve();
    unsigned n = 0;
    for (unsigned i = 3; i < small_prime_limit; i += 2)
        if (!composite[i]) t.primes[n++] = i;
    unsigned long product = 1;
    for (unsigned i = 0; i < n; ++i) {
        if (product > ULONG_MAX / t.primes[i]) {
            t.products[t.groups++] = product;
            t.group_start[t.groups] = i;
            product = 1;
        }
        product *= t.primes[i];
    }
    t.products[t.groups++] = product;
    t.group_start[t.groups] = n;
    return t;
}

constexpr prime_table small_primes = make_prime_table();

// x <- a random b-bit odd number plus T; one draw per candidate.
void draw_candidate(kolvane_context *ctx, mpz_t x, unsigned long b) {
    mpz_urandomb(x, ctx->random.state, b);
    mpz_setbit(x, 0);
    mpz_add(x, x, ctx->disc.T);
}

// The full primality test, after the cheap rejection of candidates with an
// odd prime factor below small_prime_limit.  A candidate that is itself such
// a prime goes straight to the full test, so no prime is ever rejected.
bool is_probable_prime(const mpz_t x) {
    if (mpz_cmp_ui(x, small_prime_limit) > 0 && kolvane::has_small_factor(x)) return false;
    return mpz_probab_prime_p(x, 20) != 0;
}

// The refusal of a size outside [lowest, highest], before anything is
// drawn or written.
int refuse_size(kolvane_context *ctx, uint32_t bits, uint32_t lowest, uint32_t highest) {
    if (bits >= lowest && bits <= highest) return 0;
    return kolvane::fail_text(ctx->error, KOLVANE_ERR_SIZE,
                              "Cannot generate a discriminant of this size!");
}

}  // namespace

namespace kolvane {

int check_pq_request(kolvane_context *ctx, uint32_t bits) {
    return refuse_size(ctx, bits, min_pq_request, largest_pq_request(ctx->max_disc_bits));
}

bool has_small_factor(const mpz_t x) {
    for (unsigned g = 0; g < small_primes.groups; ++g) {
        const unsigned long r = mpz_tdiv_ui(x, small_primes.products[g]);
        for (unsigned i = small_primes.group_start[g]; i < small_primes.group_start[g + 1]; ++i)
            if (r % small_primes.primes[i] == 0) return true;
    }
    return false;
}

}  // namespace kolvane

extern "C" {

int kolvane_disc_generate_pq(kolvane_context *ctx, mpz_t D, uint32_t bits) {
    if (const int status = kolvane::check_pq_request(ctx, bits)) return status;
    kolvane::fresh_random(ctx);
    kolvane::disc_block &d = ctx->disc;
    const unsigned long b = (static_cast<unsigned long>(bits) + 1) / 2;
    mpz_set_ui(d.T, 2);
    mpz_mul_2exp(d.T, d.T, b);
    do {
        draw_candidate(ctx, d.p, b);
    } while (!is_probable_prime(d.p));
    // Equal bits 1 mean p = q (mod 4): rejected before the primality test.
    do {
        draw_candidate(ctx, d.q, b);
    } while (mpz_tstbit(d.p, 1) == mpz_tstbit(d.q, 1) || !is_probable_prime(d.q));
    mpz_mul(D, d.p, d.q);
    mpz_neg(D, D);
    return 0;
}

int kolvane_disc_generate_prime(kolvane_context *ctx, mpz_t D, uint32_t bits) {
    if (const int status = refuse_size(ctx, bits, kolvane::min_prime_request,
                                       kolvane::largest_prime_request(ctx->max_disc_bits)))
        return status;
    kolvane::fresh_random(ctx);
    kolvane::disc_block &d = ctx->disc;
    mpz_set_ui(d.T, 2);
    mpz_mul_2exp(d.T, d.T, bits);
    do {
        mpz_urandomb(d.p, ctx->random.state, bits);
        mpz_setbit(d.p, 0);
        mpz_setbit(d.p, 1);
        mpz_add(d.p, d.p, d.T);
    } while (!is_probable_prime(d.p));
    mpz_neg(D, d.p);
    return 0;
}

}  // extern "C"
