// The base layer's start-up and checking macros, for every layer above it.
// Internal to the library.
#ifndef KOLVANE_BASE_CHECK_H
#define KOLVANE_BASE_CHECK_H

// Runs a module's initialisation before main.  Module working integers are
// plain mpz_t objects with static lifetime, initialised here and never
// released, so no operation allocates integers per call.
#define KOLVANE_STARTUP(fn) __attribute__((constructor)) static void fn()

#ifdef KOLVANE_TESTING
namespace kolvane {
// Ends the process with the failed condition and its place; the testing
// build's answer to a broken invariant, which no input may reach.
[[noreturn]] void check_failed(const char *condition, const char *file, int line);
}  // namespace kolvane
#endif

// Invariant checks: in the testing build only, and in the shipped library
// nothing at all (neither the condition nor its operands are evaluated
// there).
#ifdef KOLVANE_TESTING
#define KOLVANE_CHECK(condition) \
    ((condition) ? (void)0 : ::kolvane::check_failed(#condition, __FILE__, __LINE__))
#else
#define KOLVANE_CHECK(condition) ((void)0)
#endif

#endif
