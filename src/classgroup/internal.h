// Declarations shared between the class-group modules and the tests; not
// part of the installed interface.
#ifndef KOLVANE_CLASSGROUP_INTERNAL_H
#define KOLVANE_CLASSGROUP_INTERNAL_H

#include <cstdint>

#include "base/check.h"
#include "kolvane/classgroup.h"

namespace kolvane {

// c <- (b^2 - D) / 4a for a form f of the current discriminant (exact).
void derive_c(mpz_t c, const qform *f);

// Wipes the working integers of the reduction and of the classical
// formulas (wipe_composition_scratch calls it).
void wipe_reduction_scratch();

// Reseeds rand_state from the kernel's random source when the calling
// process is not the one that seeded it, so that children of one parent
// draw other discriminants and generators than it does; the parent's
// stream is left as it is.  Every operation that draws from rand_state
// calls it first.  rand_state serves public values only (no secret comes
// from it), so this is a convenience, not a safeguard: a process id can be
// reused (a child in a new PID namespace), and should the kernel refuse
// the seed the inherited stream simply goes on.
void rand_fresh();

// True when D is a discriminant of definite forms: D < 0, D = 0 or 1 (mod 4).
bool is_negative_discriminant(const mpz_t D);

// True when f is a primitive positive definite form of discriminant D:
// a > 0, 4a divides b^2 - D and gcd(a, b, c) = 1 for c = (b^2 - D)/4a.
// These test forms from outside, which the arithmetic never checks.
bool is_primitive_form(const qform *f, const mpz_t D);

// True when the class of f, a primitive positive definite form of D, has
// order 1 or 2 (the unit class, or an ambiguous one): a key whose c or a is
// such a form hides nothing, as every power of it is itself or the unit.
// The current discriminant is not read.
bool has_order_at_most_2(const qform *f, const mpz_t D);

// The sizes that discriminant generation accepts: below the minimums no
// discriminant exists; the maximum is the tool's 16384 bits (|D| of at
// most 16388 bits, half the bound on keys from outside), where a key takes
// about 40 s of processor time, most of it in the prime search, and every
// doubling costs five to eight times as much: a larger request would not
// finish in practice.
inline constexpr uint32_t max_generated_request = 16384;
inline constexpr uint32_t min_pq_request = 5;
inline constexpr uint32_t max_pq_request = max_generated_request;
inline constexpr uint32_t min_prime_request = 1;
inline constexpr uint32_t max_prime_request = max_generated_request;

// 0 when disc_generate_pq accepts a request of `bits`; otherwise records
// its refusal and returns KOLVANE_ERR_SIZE.
int check_pq_request(uint32_t bits);

// Counts of the paths and operations taken, kept only in the testing build
// so that tests can prove that their inputs reach every branch.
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
// True when every working integer of the reduction is wiped.
bool reduction_scratch_is_wiped();

// True when (a, b, c) has discriminant b^2 - 4ac = D.  Computed in a
// working integer of the testing build, preallocated to the largest
// discriminant, so that a check allocates nothing.
bool has_discriminant(const mpz_t a, const mpz_t b, const mpz_t c, const mpz_t D);
}  // namespace kolvane
#endif

// Path counters: in the testing build only, and in the shipped library
// nothing at all.
#ifdef KOLVANE_TESTING
#define KOLVANE_COUNT(field) (++::kolvane::counters.field)
#define KOLVANE_COUNT_N(field, n) (::kolvane::counters.field += (n))
#else
#define KOLVANE_COUNT(field) ((void)0)
#define KOLVANE_COUNT_N(field, n) ((void)0)
#endif

#endif
