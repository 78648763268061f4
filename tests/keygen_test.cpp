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

// A copy of the library's random state, to be put back later.
class SavedState {
  public:
    SavedState() { gmp_randinit_set(state_, rand_state); }
    ~SavedState() { gmp_randclear(state_); }
    SavedState(const SavedState &) = delete;
    SavedState &operator=(const SavedState &) = delete;
    void restore() {
        gmp_randclear(rand_state);
        gmp_randinit_set(rand_state, state_);
    }

  private:
    gmp_randstate_t state_;
};

mpz_class current() {
    mpz_class D;
    disc_get_current(D.get_mpz_t());
    return D;
}

// What every generated key satisfies: D is current, c and a are reduced
// forms of D, and c^x by the plain binary method is a.
void expect_consistent(const KeyPair &k) {
    const mpz_class D = k.D();
    EXPECT_EQ(current(), D);
    EXPECT_TRUE(test::is_reduced(k.c(), D)) << k.c();
    EXPECT_TRUE(test::is_reduced(k.a(), D)) << k.a();
    Form power;
    qform_pow_binary(&power, &k.c(), k.priv.a);
    qform_reduce(&power, &power);
    EXPECT_EQ(power, k.a()) << "D = " << D;
}

// Sizes 5 and 6 give b = 3: D is -17*19 or -17*23, and x runs over exactly
// 2 .. 2^n + 1 with n = floor(bits / 2).
TEST(Keygen, SmallestSizes) {
    const struct { int32_t bits; long top; } cases[] = {{5, 5}, {6, 9}};
    for (const auto &c : cases) {
        std::set<long> discs, exponents;
        KeyPair k;
        for (int i = 0; i < 300; ++i) {
            elgamal_keygen(c.bits, &k.pub, &k.priv);
            discs.insert(k.D().get_si());
            exponents.insert(k.x().get_si());
            expect_consistent(k);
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
            elgamal_keygen(bits, &k.pub, &k.priv);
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

// Key generation is its steps in order: replaying them from the same
// random state (prime search, random form, exponent draw) gives the same
// key and leaves the state at the same place.
TEST(Keygen, StepsDrawInOrder) {
    for (int32_t bits : {5, 100, 512}) {
        SavedState before;
        KeyPair k;
        elgamal_keygen(bits, &k.pub, &k.priv);
        const unsigned long after = gmp_urandomb_ui(rand_state, 64);

        before.restore();
        mpz_class D, x;
        Form c, a;
        disc_generate_pq(D.get_mpz_t(), static_cast<uint32_t>(bits));
        disc_set_current(D.get_mpz_t());
        qform_random(&c);
        mpz_urandomb(x.get_mpz_t(), rand_state, static_cast<mp_bitcnt_t>(bits / 2));
        x += 2;
        qform_pow(&a, &c, x.get_mpz_t());
        EXPECT_EQ(gmp_urandomb_ui(rand_state, 64), after) << bits;
        EXPECT_EQ(k.D(), D) << bits;
        EXPECT_EQ(k.c(), c) << bits;
        EXPECT_EQ(k.x(), x) << bits;
        EXPECT_EQ(k.a(), a) << bits;
    }
}

// A second generation into the same records replaces every field: they
// hold what a generation into fresh records would, and its D is current.
TEST(Keygen, SecondGenerationReplacesTheFirst) {
    KeyPair k;
    elgamal_keygen(512, &k.pub, &k.priv);
    const mpz_class first = k.D();
    SavedState before;
    elgamal_keygen(200, &k.pub, &k.priv);
    before.restore();
    KeyPair fresh;
    elgamal_keygen(200, &fresh.pub, &fresh.priv);
    EXPECT_NE(k.D(), first);
    EXPECT_EQ(k.D(), fresh.D());
    EXPECT_EQ(k.c(), fresh.c());
    EXPECT_EQ(k.a(), fresh.a());
    EXPECT_EQ(k.x(), fresh.x());
    expect_consistent(k);
}

}  // namespace
