// Random draws: each context's Mersenne Twister (MT19937, GMP's
// gmp_randinit_mt), seeded from the kernel's random generator or by the
// caller, and reseeded in a child of fork() before its next draw.
// Internal to the library.
#ifndef KOLVANE_BASE_RANDOM_H
#define KOLVANE_BASE_RANDOM_H

#include <gmp.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace kolvane {

// A context's source of random numbers: public values only (discriminants,
// generators, random forms); no secret is drawn from it, since a Mersenne
// Twister's output is linear in its state.  state is the exported
// rand_state for the default context and own for every other.  seeded_pid
// is the process whose kernel seed state holds, 0 for a caller's seed,
// which is kept in a child too (the caller asked for that stream).
struct random_source {
    __gmp_randstate_struct *state;
    gmp_randstate_t own;
    pid_t seeded_pid;
};

// state <- MT19937 seeded with 256 bits of the kernel's random generator.
// Returns: 0, or KOLVANE_ERR_RANDOM when the kernel fails (state is left
// as it was).
int seed_from_kernel(__gmp_randstate_struct *state);

// Reseeds r from the kernel when the calling process is not the one that
// seeded it, so that children of one parent draw other discriminants and
// generators than it does; the parent's stream is left as it is.  Every
// operation that draws calls it first.  A convenience, not a safeguard
// (no secret comes from r): a process id can be reused, and should the
// kernel refuse the seed the inherited stream simply goes on.  A
// process-id check rather than a fork handler: it needs no allocation
// inside fork, and it also covers children made by clone().
void random_fresh(random_source &r);

// GMP's table of the functions behind a random state, the object that the
// _mp_lc of gmp.h's __gmp_randstate_struct points to ("Pointer to
// function pointers structure"); GMP calls every operation on a state
// through it.  A state whose table is lazy_random_functions costs nothing
// until it is first used: then it becomes a Mersenne Twister, seeded from
// the kernel for a draw or a copy, by the caller's seed for a seeding.  So
// the exported rand_state needs neither a system call nor memory before
// main and is still seeded before anything draws from it.
struct random_functions {
    void (*seed)(__gmp_randstate_struct *, mpz_srcptr);
    void (*get)(__gmp_randstate_struct *, mp_ptr, unsigned long);
    void (*clear)(__gmp_randstate_struct *);
    void (*init_set)(__gmp_randstate_struct *, const __gmp_randstate_struct *);
};
extern const random_functions lazy_random_functions;
// The limb a statically initialised integer of value 0 points to, so that
// GMP's inline functions may read it.
extern mp_limb_t zero_limb;

}  // namespace kolvane

#endif
