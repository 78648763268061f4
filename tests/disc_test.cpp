// Discriminant generation: D = -p*q and D = -p, checked against the
// properties the constructions guarantee.
#include <gtest/gtest.h>

#include <set>

#include "support.h"

namespace {

bool is_prime(const mpz_class &n) { return mpz_probab_prime_p(n.get_mpz_t(), 30) != 0; }

// p is prime, of b + 2 bits, its two top bits 1 and 0.
void expect_prime_of_shape(const mpz_class &p, unsigned long b) {
    EXPECT_TRUE(is_prime(p)) << p;
    // The three bit checks together put p in [2^(b+1), 3 * 2^b); for b = 3 that is 16 to 23.
    EXPECT_EQ(mpz_sizeinbase(p.get_mpz_t(), 2), b + 2) << p;
    EXPECT_EQ(mpz_tstbit(p.get_mpz_t(), b + 1), 1u) << p;
    EXPECT_EQ(mpz_tstbit(p.get_mpz_t(), b), 0u) << p;
}

// The candidate stream replayed from a copy of the random state: the
// primes the generator must accept, found by the plainest search.
struct Pair { mpz_class p, q; };

// A gmp_randstate_t parameter is a pointer to the caller's state, so the draws here advance it,
// and the caller can then compare where both streams stand.
Pair replay_pq(gmp_randstate_t st, uint32_t bits) {
    const unsigned long b = (bits + 1) / 2;
    const mpz_class T = mpz_class(1) << (b + 1);
    auto draw = [&] {
        mpz_class x;
        mpz_urandomb(x.get_mpz_t(), st, b);
        // Setting bit 0 makes the candidate odd without using more random bits; x stays below 2^b,
        // so adding T leaves bit b zero.
        mpz_setbit(x.get_mpz_t(), 0);
        return mpz_class(x + T);
    };
    Pair r;
    do r.p = draw(); while (!mpz_probab_prime_p(r.p.get_mpz_t(), 20));
    // One prime is 1 and the other 3 modulo 4, so p*q is 3 and -p*q is 1 modulo 4, and q cannot
    // equal p.
    do r.q = draw();
    while (mpz_fdiv_ui(r.q.get_mpz_t(), 4) == mpz_fdiv_ui(r.p.get_mpz_t(), 4) ||
           !mpz_probab_prime_p(r.q.get_mpz_t(), 20));
    return r;
}

// Seeds the library's state and a private copy alike.
void seed_both(gmp_randstate_t copy, unsigned long seed) {
    gmp_randseed_ui(rand_state, seed);
    gmp_randseed_ui(copy, seed);
}

}  // namespace

TEST(DiscPQ, SmallRequestsGiveTheOnlyPossiblePairs) {
    struct Case { uint32_t bits; std::set<long> allowed; };
    // For 5 and 6 bits, b is 3 and the candidates are 17, 19, 21 and 23; only 17 is a prime that
    // is 1 modulo 4, so it pairs with 19 or 23. For 7 and 8 bits, b is 4 and the primes are 37,
    // 41, 43 and 47.
    const Case cases[] = {
        {5, {-323, -391}}, {6, {-323, -391}},
        {7, {-37 * 43, -37 * 47, -41 * 43, -41 * 47}},
        {8, {-37 * 43, -37 * 47, -41 * 43, -41 * 47}},
    };
    for (const Case &c : cases) {
        std::set<long> seen;
        for (int i = 0; i < 200; ++i) {
            mpz_class D = 12345;  // any previous value is overwritten
            EXPECT_EQ(disc_generate_pq(D.get_mpz_t(), c.bits), 0);
            ASSERT_TRUE(D.fits_slong_p());
            EXPECT_TRUE(c.allowed.count(D.get_si())) << c.bits << ": " << D;
            seen.insert(D.get_si());
        }
        EXPECT_EQ(seen, c.allowed) << "every admissible pair is drawn at " << c.bits;
    }
}

TEST(DiscPQ, ShapeOfResultsAtManySizes) {
    gmp_randstate_t copy;
    gmp_randinit_mt(copy);
    const uint32_t sizes[] = {5, 6, 7, 8, 9, 33, 64, 127, 512, 1024};
    unsigned long seed = 1;
    for (uint32_t bits : sizes) {
        const unsigned long b = (bits + 1) / 2;
        const int draws = bits >= 512 ? 3 : 40;
        for (int i = 0; i < draws; ++i, ++seed) {
            SCOPED_TRACE(testing::Message() << "bits " << bits << " seed " << seed);
            seed_both(copy, seed);
            mpz_class D = -7;  // any previous value is overwritten
            EXPECT_EQ(disc_generate_pq(D.get_mpz_t(), bits), 0);
            const Pair r = replay_pq(copy, bits);
            EXPECT_EQ(D, -r.p * r.q);
            ASSERT_LT(D, 0);
            EXPECT_EQ(mpz_fdiv_ui(D.get_mpz_t(), 4), 1u);
            const size_t len = mpz_sizeinbase(D.get_mpz_t(), 2);
            // Each prime is at least 2^(b+1) and below 1.5 times that, so the product is at least
            // 2^(2b+2) and below 2.25 times that. At 512 bits, b is 256 and D has 515 or 516 bits.
            EXPECT_TRUE(len == 2 * b + 3 || len == 2 * b + 4) << len;
            expect_prime_of_shape(r.p, b);
            expect_prime_of_shape(r.q, b);
            EXPECT_NE(mpz_fdiv_ui(r.p.get_mpz_t(), 4), mpz_fdiv_ui(r.q.get_mpz_t(), 4));
            // Both searches drew the same number of candidates.
            mpz_class next_lib, next_copy;
            mpz_urandomb(next_lib.get_mpz_t(), rand_state, 64);
            mpz_urandomb(next_copy.get_mpz_t(), copy, 64);
            EXPECT_EQ(next_lib, next_copy);
        }
    }
    gmp_randclear(copy);
}

TEST(DiscPrime, SmallRequests) {
    struct Case { uint32_t bits; std::set<long> allowed; };
    // Here b is bits itself. Two bits allow 8 to 11, where only 11 is a prime that is 3 modulo 4;
    // three bits allow 16 to 23, giving 19 and 23. For one bit, 4 to 5 holds no such prime, and 7
    // is expected instead.
    const Case cases[] = {{1, {-7}}, {2, {-11}}, {3, {-19, -23}}};
    for (const Case &c : cases) {
        std::set<long> seen;
        for (int i = 0; i < 100; ++i) {
            mpz_class D;
            EXPECT_EQ(disc_generate_prime(D.get_mpz_t(), c.bits), 0);
            seen.insert(D.get_si());
        }
        EXPECT_EQ(seen, c.allowed) << c.bits;
    }
}

TEST(DiscPrime, ShapeOfResultsAtManySizes) {
    // A request of 1 is left out because its result, 7, has both top bits set and would fail the
    // shape check.
    const uint32_t sizes[] = {2, 5, 17, 64, 255, 512, 1024};
    for (uint32_t bits : sizes) {
        for (int i = 0; i < (bits >= 512 ? 2 : 20); ++i) {
            mpz_class D = 5;
            EXPECT_EQ(disc_generate_prime(D.get_mpz_t(), bits), 0);
            const mpz_class p = -D;
            SCOPED_TRACE(testing::Message() << "bits " << bits << " p " << p);
            expect_prime_of_shape(p, bits);
            EXPECT_EQ(mpz_fdiv_ui(p.get_mpz_t(), 4), 3u);
            EXPECT_EQ(mpz_fdiv_ui(D.get_mpz_t(), 4), 1u);
        }
    }
}

TEST(DiscCurrent, GeneratedDiscriminantBecomesCurrent) {
    const mpz_class other = -23;
    for (int which = 0; which < 2; ++which) {
        // Both rounds start from -23, so the second cannot pass on the discriminant left by the
        // first.
        test::set_disc(other);
        if (which == 0)
            EXPECT_EQ(disc_generate_current_pq(100), 0);
        else
            EXPECT_EQ(disc_generate_current_prime(100), 0);
        mpz_class cur, L;
        disc_get_current(cur.get_mpz_t());
        EXPECT_EQ(cur, mpz_class(generated_disc));
        EXPECT_NE(cur, other);
        // The bound must be the fourth root of |D|, rounded down; cur is negated because a
        // negative number has no real fourth root.
        mpz_root(L.get_mpz_t(), mpz_class(-cur).get_mpz_t(), 4);
        EXPECT_EQ(L, mpz_class(nucomp_bound));
    }
    // Making another discriminant current leaves generated_disc alone.
    const mpz_class kept(generated_disc);
    test::set_disc(other);
    EXPECT_EQ(mpz_class(generated_disc), kept);
}
