// The base layer's start-up and checking macros, for every layer above it.
// Internal to the library.
#ifndef KOLVANE_BASE_CHECK_H
#define KOLVANE_BASE_CHECK_H

// Runs a module's initialisation before main: only the exported integers
// of the default context use it, initialised without memory or a system
// call; every other working integer belongs to a context.
#define KOLVANE_STARTUP(fn) __attribute__((constructor)) static void fn()

#ifdef KOLVANE_CHECKING
namespace kolvane {
// Ends the process with the failed condition and its place; the checking
// build's answer to a broken invariant, which no input may reach.
[[noreturn]] void check_failed(const char *condition, const char *file, int line);
}  // namespace kolvane
#endif

// Invariant checks: in the checking build (KOLVANE_CHECKING, which the
// tests' library is built with unless KOLVANE_TEST_CHECKS is off) only,
// and in the shipped library nothing at all (neither the condition nor its
// operands are evaluated there).  The tests' counters are a separate
// matter (KOLVANE_TESTING).
#ifdef KOLVANE_CHECKING
#define KOLVANE_CHECK(condition) \
    ((condition) ? (void)0 : ::kolvane::check_failed(#condition, __FILE__, __LINE__))
#else
#define KOLVANE_CHECK(condition) ((void)0)
#endif

#endif
