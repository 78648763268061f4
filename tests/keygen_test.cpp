// Key generation: the discriminant, the exponent range, c^x = a, the draw
// order of its steps and refilling of records.
#include <gtest/gtest.h>

#include <set>

#include "kolvane/elgamal.h"
#include "records.h"
#include "support.h"

using test::Form;
using test::KeyPair;

namespace {

// The place of the library's random state in the stream that starts at
// `start`, in 32-bit words (MT19937's unit of output): the number of words
// after which a copy of start draws the 64 bits that the library's state
// draws next; -1 when that is not within limit words.
long stream_position(const gmp_randstate_t start, long limit = 1L << 20) {
    gmp_randstate_t walk, probe;
    gmp_randinit_set(probe, rand_state);
    const unsigned long next = gmp_urandomb_ui(probe, 64);
    gmp_randclear(probe);
    gmp_randinit_set(walk, start);
    long found = -1;
    for (long words = 0; words <= limit && found < 0; ++words) {
        gmp_randinit_set(probe, walk);
        if (gmp_urandomb_ui(probe, 64) == next) found = words;
        gmp_randclear(probe);
        gmp_urandomb_ui(walk, 32);
    }
    gmp_randclear(walk);
    return found;
}

// What every generated key satisfies: D is current, c and a are reduced
// forms of D, and c^x by the plain binary method is a.
void expect_consistent(const KeyPair &k) {
    const mpz_class D = k.D();
    EXPECT_EQ(test::current_discriminant(), D);
    EXPECT_TRUE(test::is_reduced(k.c(), D)) << k.c();
    EXPECT_TRUE(test::is_reduced(k.a(), D)) << k.a();
    Form power;
    qform_pow_binary(&power, &k.c(), k.priv.a);
    qform_reduce(&power, &power);
    EXPECT_EQ(power, k.a()) << "D = " << D;
}

// Sizes 5 and 6 give b = 3: D is -17*19 or -17*23, and x runs over exactly
// 2 .. 2^n + 1 with n = floor(bits / 2).  In these groups of 4 and 14
// classes, half and a seventh of the classes are of order 1 or 2 (or
// would give one as c^x): neither c nor a ever is.
TEST(Keygen, SmallestSizes) {
    const struct { int32_t bits; long top; } cases[] = {{5, 5}, {6, 9}};
    for (const auto &c : cases) {
        std::set<long> discs, exponents;
        KeyPair k;
        for (int i = 0; i < 300; ++i) {
            EXPECT_EQ(elgamal_keygen(c.bits, &k.pub, &k.priv), 0);
            discs.insert(k.D().get_si());
            exponents.insert(k.x().get_si());
            expect_consistent(k);
            EXPECT_FALSE(test::of_order_at_most_2(k.c().a(), k.c().b(), k.D())) << k.c();
            EXPECT_FALSE(test::of_order_at_most_2(k.a().a(), k.a().b(), k.D())) << k.a();
        }
        EXPECT_EQ(discs, (std::set<long>{-391, -323})) << c.bits;
        std::set<long> all;
        for (long x = 2; x <= c.top; ++x) all.insert(x);
        EXPECT_EQ(exponents, all) << c.bits;
    }
}

// Real sizes: D = 1 (mod 4) of 2b + 3 or 2b + 4 bits, b = ceil(bits / 2);
// 2 <= x <= 2^n + 1, and x - 2 uses nearly all of its n bits.
TEST(Keygen, RealSizes) {
    for (int32_t bits : {64, 255, 512, 1024}) {
        const unsigned long b = (bits + 1) / 2, n = bits / 2;
        size_t widest = 0;
        KeyPair k;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(elgamal_keygen(bits, &k.pub, &k.priv), 0);
            const mpz_class D = k.D();
            EXPECT_LT(D, 0);
            EXPECT_EQ(mpz_fdiv_ui(D.get_mpz_t(), 4), 1u);
            const size_t size = mpz_sizeinbase(D.get_mpz_t(), 2);
            EXPECT_TRUE(size == 2 * b + 3 || size == 2 * b + 4) << bits << ": " << size;
            const mpz_class x = k.x();
            EXPECT_GE(x, 2);
            EXPECT_LE(x, (mpz_class(1) << n) + 1);
            widest = std::max(widest, mpz_sizeinbase(mpz_class(x - 2).get_mpz_t(), 2));
            expect_consistent(k);
        }
        EXPECT_GE(widest, n - 8) << bits;
    }
}

// c or c^x of order 1 or 2, drawn again by key generation.
bool weak(const Form &f, const mpz_class &D) { return test::of_order_at_most_2(f.a(), f.b(), D); }

// Key generation draws D, then c (again while it is of order 1 or 2), from
// rand_state and nothing else from it: replayed from a copy of the state,
// the stream is D's draws (a discriminant drawn from the start gives D),
// then c's (random forms drawn next give c), and the library's state goes
// on from there.  x is floor(bits / 2) secret bits plus 2 (drawn again
// while c^x is of order 1 or 2), from the secrets' own source.
TEST(Keygen, StepsDrawInOrder) {
    for (int32_t bits : {5, 6, 100, 512}) {
        for (unsigned long seed = 1; seed <= (bits < 10 ? 12u : 2u); ++seed) {
            SCOPED_TRACE(testing::Message() << "bits=" << bits << " seed=" << seed);
            test::ReplayedSecrets secrets(seed);
            test::StateCopy start;
            KeyPair k;
            ASSERT_EQ(elgamal_keygen(bits, &k.pub, &k.priv), 0);
            expect_consistent(k);
            const long end = stream_position(start.s);

            start.restore();
            mpz_class D;
            EXPECT_EQ(disc_generate_pq(D.get_mpz_t(), static_cast<uint32_t>(bits)), 0);
            EXPECT_EQ(k.D(), D);
            EXPECT_GT(stream_position(start.s), 0);
            disc_set_current(D.get_mpz_t());
            Form c;
            do qform_random(&c);
            while (weak(c, D));
            EXPECT_EQ(k.c(), c);
            EXPECT_EQ(stream_position(start.s), end);

            secrets.restore();
            mpz_class x;
            Form a;
            do {
                mpz_urandomb(x.get_mpz_t(), secrets.s, static_cast<mp_bitcnt_t>(bits / 2));
                x += 2;
                qform_pow(&a, &c, x.get_mpz_t());
            } while (weak(a, D));
            EXPECT_EQ(k.x(), x);
            EXPECT_FALSE(weak(k.c(), D));
            EXPECT_FALSE(weak(k.a(), D));
        }
    }
}

// A second generation into the same records replaces every field: they
// hold what a generation into fresh records would, and its D is current.
TEST(Keygen, SecondGenerationReplacesTheFirst) {
    test::ReplayedSecrets secrets(77);
    KeyPair k;
    EXPECT_EQ(elgamal_keygen(512, &k.pub, &k.priv), 0);
    const mpz_class first = k.D();
    test::StateCopy before;
    secrets.take();
    EXPECT_EQ(elgamal_keygen(200, &k.pub, &k.priv), 0);
    before.restore();
    secrets.restore();
    KeyPair fresh;
    EXPECT_EQ(elgamal_keygen(200, &fresh.pub, &fresh.priv), 0);
    EXPECT_NE(k.D(), first);
    EXPECT_EQ(k.D(), fresh.D());
    EXPECT_EQ(k.c(), fresh.c());
    EXPECT_EQ(k.a(), fresh.a());
    EXPECT_EQ(k.x(), fresh.x());
    expect_consistent(k);
}

}  // namespace
