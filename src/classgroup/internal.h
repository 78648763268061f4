// Declarations shared between the class-group modules and the tests; not
// part of the installed interface.
#ifndef KOLVANE_CLASSGROUP_INTERNAL_H
#define KOLVANE_CLASSGROUP_INTERNAL_H

#include <cstdint>

#include "base/check.h"
#include "kolvane/classgroup.h"

namespace kolvane {

// c <- (b^2 - D) / 4a for a form f of g's discriminant (exact).
void derive_c(mpz_t c, const kolvane_group *g, const qform *f);

// Wipes the working integers of the reduction and of the classical
// formulas in ctx (wipe_composition_scratch calls it).
void wipe_reduction_scratch(kolvane_context *ctx);

// The sizes that discriminant generation accepts: below the minimums no
// discriminant exists; the maximum, KOLVANE_MAX_KEY_BITS, gives |D| of at
// most 16388 bits, half the bound on keys from outside.  A context's lower limit lowers the maximums so that
// |D| has at most `limit` bits: D = -p*q has 2*ceil(bits/2) + 3 or + 4
// bits, D = -p exactly bits + 2.
inline constexpr uint32_t max_generated_request = KOLVANE_MAX_KEY_BITS;
inline constexpr uint32_t min_pq_request = KOLVANE_MIN_KEY_BITS;
inline constexpr uint32_t max_pq_request = max_generated_request;
inline constexpr uint32_t min_prime_request = 1;
inline constexpr uint32_t max_prime_request = max_generated_request;
inline constexpr uint32_t largest_pq_request(uint32_t limit) {
    return limit < 4 ? 0 : limit - 4 < max_pq_request ? limit - 4 : max_pq_request;
}
inline constexpr uint32_t largest_prime_request(uint32_t limit) {
    return limit < 2 ? 0 : limit - 2 < max_prime_request ? limit - 2 : max_prime_request;
}

// 0 when kolvane_disc_generate_pq accepts a request of `bits` in ctx;
// otherwise records its refusal and returns KOLVANE_ERR_SIZE.
int check_pq_request(kolvane_context *ctx, uint32_t bits);

// Counts of the paths and operations taken, kept only in the testing build
// so that tests can prove that their inputs reach every branch.  Each
// context has its own; kolvane::counters are the default context's.
struct path_counters {
    uint64_t compose_case1, compose_case2, compose_case3_h1, compose_case3_hgt1;
    uint64_t compose_no_step, compose_steps;
    uint64_t square_no_step, square_steps, square_g_gt1;
    uint64_t compose_calls, compose_classic_route, square_calls, inverse_calls;
    uint64_t random_prime_forms;
    uint64_t table_entries_read;  // entries scanned by the constant-time table selection
    uint64_t derived_c;           // operands' c derived by NUCOMP and NUDUPL, not known
};
extern path_counters counters;

// True when x has an odd prime factor below the bound of the prime search's
// pre-test (20000) and so, for x above the bound, is composite.  Used by
// discriminant generation before mpz_probab_prime_p; declared for the tests.
bool has_small_factor(const mpz_t x);
}  // namespace kolvane

#ifdef KOLVANE_TESTING
namespace kolvane {
// True when every working integer of the reduction in ctx is wiped.
bool reduction_scratch_is_wiped(const kolvane_context *ctx);
}  // namespace kolvane
#endif

#ifdef KOLVANE_CHECKING
namespace kolvane {
// True when (a, b, c) has discriminant b^2 - 4ac = D.  Computed in a
// working integer of the context, preallocated to the largest
// discriminant, so that a check allocates nothing.
bool has_discriminant(kolvane_context *ctx, const mpz_t a, const mpz_t b, const mpz_t c,
                      const mpz_t D);
// True when f is a form of g's D: a > 0 and 4a divides b^2 - D (so b = D
// (mod 2)); and, for the second, also reduced (-a < b <= a <= c, b >= 0
// when a = c) where D < 0.
bool is_form_of(kolvane_context *ctx, const kolvane_group *g, const qform *f);
bool is_reduced_form_of(kolvane_context *ctx, const kolvane_group *g, const qform *f);
}  // namespace kolvane
#endif

// The checking build checks every form on entry to and exit from each form
// operation: an operand must be a form of the group, a result reduced
// where the operation promises it.  Nothing in the shipped library.
#ifdef KOLVANE_CHECKING
#define KOLVANE_CHECK_FORM(ctx, g, f) KOLVANE_CHECK(::kolvane::is_form_of(ctx, g, f))
#define KOLVANE_CHECK_REDUCED(ctx, g, f) KOLVANE_CHECK(::kolvane::is_reduced_form_of(ctx, g, f))
#else
// (The context and group are named, not evaluated for anything.)
#define KOLVANE_CHECK_FORM(ctx, g, f) ((void)(ctx), (void)(g))
#define KOLVANE_CHECK_REDUCED(ctx, g, f) ((void)(ctx), (void)(g))
#endif

#endif
