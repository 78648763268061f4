// Counts GMP's allocations and reallocations, forwarding to the memory
// functions that were in place when counting started.  One copy per test
// program (each program includes it once).
#ifndef KOLVANE_TESTS_GMP_COUNTER_H
#define KOLVANE_TESTS_GMP_COUNTER_H

#include <gmp.h>

#include <cstddef>

namespace test::gmp_counter {

inline void *(*default_allocate)(size_t);
inline void *(*default_reallocate)(void *, size_t, size_t);
inline void (*default_free)(void *, size_t);
inline size_t allocations;

inline void *counting_allocate(size_t n) {
    ++allocations;
    return default_allocate(n);
}

inline void *counting_reallocate(void *p, size_t old_size, size_t new_size) {
    ++allocations;
    return default_reallocate(p, old_size, new_size);
}

// Puts the counting functions in place and sets the count to 0.
inline void start() {
    mp_get_memory_functions(&default_allocate, &default_reallocate, &default_free);
    mp_set_memory_functions(counting_allocate, counting_reallocate, default_free);
    allocations = 0;
}

// Puts the functions of before start() back.
inline void stop() { mp_set_memory_functions(default_allocate, default_reallocate, default_free); }

}  // namespace test::gmp_counter

#endif
