// Values at and just beyond the library's bounds: discriminants of a given
// bit length and forms whose coefficients have a given bit length.
#ifndef KOLVANE_TESTS_BOUNDS_H
#define KOLVANE_TESTS_BOUNDS_H

#include <gtest/gtest.h>

#include "support.h"

namespace test {

inline constexpr unsigned max_bits = KOLVANE_MAX_DISC_BITS;

inline mpz_class power_of_two(unsigned e) { return mpz_class(1) << e; }

inline unsigned bits_of(const mpz_class &x) {
    return static_cast<unsigned>(mpz_sizeinbase(x.get_mpz_t(), 2));
}

// A negative D = 1 (mod 4) of exactly the given bits.
inline mpz_class disc_of_bits(unsigned bits) {
    return -(power_of_two(bits - 1) + 4 * 12345 + 3);
}

// The form (a, b + 2at) of f's class, x -> x + ty, for the smallest t >= 0
// that gives b at least the given bits; exactly those, as 2a is smaller.
inline Form translated_to_b_of_bits(const Form &f, unsigned bits) {
    const mpz_class a = f.a(), target = power_of_two(bits - 1);
    mpz_class t = 0;
    if (f.b() < target) t = (target - f.b() + 2 * a - 1) / (2 * a);
    const Form r(a, f.b() + 2 * a * t);
    EXPECT_EQ(bits_of(r.b()), bits);
    return r;
}

// A form of the class of the reduced form f whose a has exactly the given
// bits: f translated by the smallest t >= 0 whose c = a t^2 + b t + c0 has
// them (c grows by much less than itself from one t to the next), then its
// outer coefficients swapped, (a, b, c) -> (c, -b, a).
inline Form equivalent_with_a_of_bits(const Form &f, const mpz_class &D, unsigned bits) {
    const mpz_class a = f.a();
    const auto c_of = [&](const mpz_class &t) {
        const mpz_class b = f.b() + 2 * a * t;
        return mpz_class((b * b - D) / (4 * a));
    };
    mpz_class lo = 0, hi = power_of_two(bits);  // c_of(hi) has more bits
    while (lo < hi) {
        const mpz_class mid = (lo + hi) / 2;
        if (bits_of(c_of(mid)) >= bits) hi = mid; else lo = mid + 1;
    }
    const Form r(c_of(lo), -(f.b() + 2 * a * lo));
    EXPECT_EQ(bits_of(r.a()), bits);
    EXPECT_LE(bits_of(r.b()), bits);
    return r;
}

}  // namespace test

#endif
