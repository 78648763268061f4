// The small-factor pre-test of the prime search: it finds exactly the odd
// prime factors below its bound, so for a candidate above the bound it
// rejects composites only.
#include <gtest/gtest.h>

#include "classgroup/internal.h"
#include "support.h"

namespace {

constexpr unsigned long bound = 20000;

// Smallest odd prime factor of 0 < n < bound^2 by trial division, 0 when
// there is none below the bound.
unsigned long least_odd_factor(unsigned long n) {
    while (n % 2 == 0) n /= 2;
    for (unsigned long p = 3; p * p <= n; p += 2)
        if (n % p == 0) return p;
    return n > 1 && n < bound ? n : 0;
}

bool pretest(const mpz_class &x) { return kolvane::has_small_factor(x.get_mpz_t()); }

}  // namespace

// Every n below 2^18, and a window above the bound: the pre-test answers
// "has an odd prime factor below 20000" exactly, small primes included
// (which is why the prime search skips it for candidates below the bound).
TEST(PrimePretest, ExactOnSmallNumbers) {
    long wrong = 0;
    auto check = [&](unsigned long n) {
        if (pretest(mpz_class(n)) != (least_odd_factor(n) != 0) && ++wrong <= 5)
            ADD_FAILURE() << n;
    };
    for (unsigned long n = 1; n < (1ul << 18); ++n) check(n);
    for (unsigned long n = bound * bound - 5000; n < bound * bound + 5000; ++n) check(n);
    EXPECT_EQ(wrong, 0);
}

// Large numbers: primes and prime products pass; a factor at either end of
// the table, or anywhere in it, is found.
TEST(PrimePretest, LargeCandidates) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(3);
    for (unsigned bits : {64u, 514u, 1026u}) {
        for (int i = 0; i < 5; ++i) {
            mpz_class p = rng.get_z_bits(bits), r = rng.get_z_bits(40) + bound;
            mpz_nextprime(p.get_mpz_t(), p.get_mpz_t());
            mpz_nextprime(r.get_mpz_t(), r.get_mpz_t());
            EXPECT_FALSE(pretest(p)) << p;
            EXPECT_FALSE(pretest(p * r)) << p * r;
            EXPECT_FALSE(pretest(p << 5)) << "powers of 2 are not odd factors";
            for (unsigned long f : {3ul, 5ul, 19991ul, 19997ul, 10007ul, 9ul * 7ul})
                EXPECT_TRUE(pretest(p * f)) << p << " * " << f;
            EXPECT_FALSE(pretest(p * 20011)) << "20011 is above the bound";
        }
    }
}
