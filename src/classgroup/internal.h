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

// Reseeds rand_state from the kernel's random source when the calling
// process is not the one that seeded it, so that a child of fork() never
// repeats its parent's draws; the parent's stream is left as it is.  Every
// operation of the library that draws calls it first.  A process-id check
// rather than a fork handler: it needs no allocation inside fork, and it
// also covers children made by clone() or a raw fork system call.
void rand_fresh();

// True when D is a discriminant of definite forms: D < 0, D = 0 or 1 (mod 4).
bool is_negative_discriminant(const mpz_t D);

// True when f is a primitive positive definite form of discriminant D:
// a > 0, 4a divides b^2 - D and gcd(a, b, c) = 1 for c = (b^2 - D)/4a.
// These test forms from outside, which the arithmetic never checks.
bool is_primitive_form(const qform *f, const mpz_t D);

// The sizes that discriminant generation accepts, so that |D| has at most
// KOLVANE_MAX_DISC_BITS bits: D = -p*q has 2*ceil(bits/2) + 3 or + 4 bits,
// D = -p exactly bits + 2.  Below the minimums no discriminant exists.
inline constexpr uint32_t min_pq_request = 5;
inline constexpr uint32_t max_pq_request = KOLVANE_MAX_DISC_BITS - 4;
inline constexpr uint32_t min_prime_request = 1;
inline constexpr uint32_t max_prime_request = KOLVANE_MAX_DISC_BITS - 2;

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
