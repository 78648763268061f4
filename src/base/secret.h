// Secrets: where they come from and how they go.  Secret bytes come from the
// kernel's generator only, and integers that held a secret are wiped in
// every limb of their storage.  Internal to the library.
#ifndef KOLVANE_BASE_SECRET_H
#define KOLVANE_BASE_SECRET_H

#include <gmp.h>

#include <cstddef>

#include "base/error.h"

namespace kolvane {

// buffer <- length bytes from the kernel's generator (getrandom, which
// waits once, at boot, until the generator is seeded), read again after an
// interruption and never taken from a weaker source.
// Returns: true, or false when the kernel refuses (the buffer's contents
// are then zero).
bool kernel_bytes(void *buffer, size_t length);

// kernel_bytes, recording a refusal in e.
// Returns: 0, or KOLVANE_ERR_RANDOM with its message recorded.
int random_bytes(error_record &e, void *buffer, size_t length);

// x <- a uniform integer of `bits` bits, 0 <= x < 2^bits, drawn from the
// kernel's generator straight into x's limbs.  x's old storage is wiped
// first, so that a larger x grown by GMP frees nothing secret, and x gets
// a limb of room, so that adding a small number to it does not move it.
// replay is the testing build's replay of secrets (below), taken instead
// of the kernel when it is not null; the shipped library ignores it, and
// its callers pass null there.
// Returns: 0, or KOLVANE_ERR_RANDOM with x = 0 (and wiped), the refusal
// recorded in e.
int draw_secret(error_record &e, mpz_t x, size_t bits, __gmp_randstate_struct *replay);

// libsodium made ready at its first use, not at load (its initialisation is
// safe from many threads at once, and costs nothing once made; without it
// libsodium runs its portable code, several times slower, and its
// allocator is not ready).  Returns 0, or KOLVANE_ERR_RANDOM ("Cannot
// initialise libsodium!") recorded in e.
int sodium_ready(error_record &e);

// Overwrites every allocated limb of x with zeros and sets x to 0, so that
// a secret does not stay in the integer's storage after its call.
void wipe(mpz_t x);

// The bytes of stack below the caller's frame that wipe_stack clears: more
// than the deepest of the library's calls on a secret uses, GMP's
// conversions and stdio's formatting included.
constexpr size_t stack_wipe_bytes = 64 * 1024;

// Clears stack_wipe_bytes of the stack below the caller's frame.  Called
// by each entry point that handles a secret, after its work and before it
// returns: the calls it made leave their frames there, and so does the
// dynamic linker's lazy binding of a first call (it saves the vector
// registers, holding digits, on the stack), however the caller or GMP
// were linked.
void wipe_stack();

// f() in a frame of its own, never inlined into the caller's, so that all
// of its work lies below the caller's frame, where wipe_stack reaches.
template <typename F>
__attribute__((noinline)) auto run_below(F &f) {
    return f();
}

// f(), then wipe_stack(): the result of an entry point that handles a
// secret, with the stack its work used cleared.
template <typename F>
auto with_stack_wiped(F &&f) {
    auto result = run_below(f);
    wipe_stack();
    return result;
}

#ifdef KOLVANE_TESTING
// True when x is 0 and every limb of its storage is zero.
bool is_wiped(const mpz_t x);

// The testing build's replay of secrets of the default context: while it
// is not null, its draws of secrets take their bits from this state
// (mpz_urandomb) instead of the kernel, so that a test can know a secret
// before it is drawn or draw it twice.  (Every other context has a replay
// state of its own, kolvane_context::own_replay.)  The shipped library has
// no such state: nothing can turn it on there.
extern __gmp_randstate_struct *secret_replay;
#endif

}  // namespace kolvane

#endif
