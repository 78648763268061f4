// The arithmetic context: start-up values, the NUCOMP bound, the unit form,
// the inverse and the validity test.
#include <gtest/gtest.h>

#include "support.h"

using test::Form;
using test::set_disc;

// Each test runs in a process of its own, so this one sees the start-up
// state: no discriminant has been made current yet.
TEST(Context, StartUpValues) {
    // Starts away from 0, so that the 0 read back must have been written by the call.
    mpz_class out = 99;
    disc_get_current(out.get_mpz_t());
    EXPECT_EQ(out, 0);
    EXPECT_EQ(mpz_sgn(nucomp_bound), 0);
    Form u;
    qform_set_unit(&u);
    EXPECT_EQ(u, Form(1, 0));
    EXPECT_NE(qform_is_valid(&u), 0);
}

TEST(Context, BoundIsTheFourthRootOfMinusD) {
    struct Case { long D; long L; bool exact; };
    // L is the largest integer with L^4 <= |D|, and exact says whether equality holds. For -80 it
    // is 2, since 16 <= 80 < 81, while -81 gives exactly 3.
    const Case cases[] = {
        {-3, 1, false},  {-4, 1, false},  {-7, 1, false},   {-15, 1, false},
        {-16, 2, true},  {-20, 2, false}, {-23, 2, false},  {-80, 2, false},
        {-84, 3, false}, {-255, 3, false}, {-256, 4, true}, {-257, 4, false},
        {-81, 3, true},  {0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.D);
        set_disc(c.D);
        EXPECT_EQ(mpz_cmp_si(nucomp_bound, c.L), 0);
        // Computing the bound again reports exactness through the return value and must leave the
        // same bound behind.
        EXPECT_EQ(disc_compute_bound() != 0, c.exact);
        EXPECT_EQ(mpz_cmp_si(nucomp_bound, c.L), 0);
    }
}

TEST(Context, LargeBoundIsExactFloor) {
    const mpz_class D("-1234567890123456789012345678901234567890123456789");
    set_disc(D);
    const mpz_class L(nucomp_bound);
    // Together the two checks pin L down as the exact floor: L^4 <= |D| < (L + 1)^4.
    EXPECT_LE(L * L * L * L, -D);
    EXPECT_GT((L + 1) * (L + 1) * (L + 1) * (L + 1), -D);
}

TEST(Context, SettingTheSameDiscriminantChangesNothing) {
    set_disc(-84);
    mpz_set_ui(nucomp_bound, 77);  // a stale bound shows whether it was recomputed
    set_disc(-84);
    EXPECT_EQ(mpz_cmp_ui(nucomp_bound, 77), 0);
    // Passes the library's own variable as the argument, so source and destination are the same
    // number.
    disc_set_current(current_disc);
    EXPECT_EQ(mpz_cmp_ui(nucomp_bound, 77), 0);
    set_disc(-23);
    // A real change replaces the stale 77: 2^4 = 16 <= 23 < 81 = 3^4.
    EXPECT_EQ(mpz_cmp_ui(nucomp_bound, 2), 0);
    mpz_class out;
    disc_get_current(out.get_mpz_t());
    EXPECT_EQ(out, -23);
}

TEST(Context, PositiveDiscriminantTakesTheBoundOfItsMagnitude) {
    // 625 is 5^4, so the bound is exact; 624 falls just short and drops to 4.
    set_disc(625);
    EXPECT_EQ(mpz_cmp_ui(nucomp_bound, 5), 0);
    EXPECT_NE(disc_compute_bound(), 0);
    set_disc(624);
    EXPECT_EQ(mpz_cmp_ui(nucomp_bound, 4), 0);
    mpz_class out;
    disc_get_current(out.get_mpz_t());
    EXPECT_EQ(out, 624);
}

TEST(Context, UnitForm) {
    // The middle coefficient has the parity of D: 1 for the odd -23, 0 for the even -84.
    set_disc(-23);
    Form u;
    qform_set_unit(&u);
    EXPECT_EQ(u, Form(1, 1));
    set_disc(-84);
    qform_set_unit(&u);
    EXPECT_EQ(u, Form(1, 0));
}

TEST(Context, Inverse) {
    struct Case { long D; long a, b; long ra, rb; };
    // The inverse negates b, except that where |b| = a the result has b = a, as with (1, 1) and
    // (2, 2).
    const Case cases[] = {
        {-23, 2, 1, 2, -1}, {-23, 2, -1, 2, 1}, {-23, 1, 1, 1, 1},
        {-84, 2, 2, 2, 2},  {-84, 2, -2, 2, 2}, {-15, 2, 1, 2, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.D << " (" << c.a << ", " << c.b << ")");
        set_disc(c.D);
        const Form f(c.a, c.b);
        Form r;
        qform_inverse(&r, &f);
        EXPECT_EQ(r, Form(c.ra, c.rb));
    }
}

TEST(Context, InverseOfAmbiguousReducedFormReducesBack) {
    set_disc(-15);
    const Form f(2, 1);
    Form r;
    qform_inverse(&r, &f);
    // With D = -15, (2, 1) has c = (1 + 15) / 8 = 2 = a, and a reduced form with a = c needs b >=
    // 0. So (2, -1) is not reduced and goes back to (2, 1), which is its own inverse.
    EXPECT_FALSE(test::is_reduced(r, -15));
    qform_reduce(&r, &r);
    EXPECT_EQ(r, f);
}

TEST(Context, IsValidTestsDivisibilityOnly) {
    set_disc(-23);
    struct Case { long a, b; bool valid; };
    // Valid means that 4a divides b^2 - D. For (2, 1) that is 24 / 8 = 3, for (4, 1) 24 / 16
    // fails. (6, 1) passes unreduced, (-2, 1) despite its sign, and a = 0 is rejected.
    const Case cases[] = {
        {2, 1, true}, {2, 3, true}, {3, 1, true}, {-2, 1, true},
        {4, 1, false}, {0, 1, false}, {2, 2, false}, {6, 1, true},
    };
    for (const Case &c : cases) {
        const Form f(c.a, c.b);
        EXPECT_EQ(qform_is_valid(&f) != 0, c.valid) << f;
    }
}

TEST(Context, RandomStateIsSeededFromTheSystem) {
    // An unseeded Mersenne Twister starts from its default seed; the library's
    // state must not produce that stream (nor the stream of a small seed).
    gmp_randstate_t fixed;
    gmp_randinit_mt(fixed);
    mpz_class ours, theirs;
    mpz_urandomb(ours.get_mpz_t(), rand_state, 128);
    mpz_urandomb(theirs.get_mpz_t(), fixed, 128);
    EXPECT_NE(ours, theirs);
    for (unsigned long seed = 0; seed < 16; ++seed) {
        gmp_randseed_ui(fixed, seed);
        mpz_urandomb(theirs.get_mpz_t(), fixed, 128);
        EXPECT_NE(ours, theirs) << seed;
    }
    gmp_randclear(fixed);
}
