// Classical composition and squaring: known answers, and the group laws on
// every small class group.
#include <gtest/gtest.h>

#include "support.h"

using test::Form;
using test::set_disc;

// (2, 1) and (3, 1) of -47 multiply to a = 6, b = 1, c = (1 + 47) / 24 = 2; swapping the outer
// coefficients and negating b gives the reduced (2, -1) of the table. Operands inverse to each
// other, such as (2, 1) and (2, -1) of -23, give the unit (1, 1).
TEST(Classic, KnownCompositions) {
    struct Case { long D; long a1, b1, a2, b2; long ra, rb; };
    const Case cases[] = {
        {-23, 2, 1, 2, -1, 1, 1}, {-23, 1, 1, 2, 1, 2, 1},  {-23, 2, 1, 2, 1, 2, -1},
        {-47, 2, 1, 3, 1, 2, -1}, {-47, 3, 1, 2, 1, 2, -1}, {-71, 2, 1, 4, -3, 3, 1},
        {-71, 4, -3, 4, -3, 3, -1}, {-15, 2, -1, 2, 1, 1, 1},
    };
    for (const Case &k : cases) {
        set_disc(k.D);
        const Form f1(k.a1, k.b1), f2(k.a2, k.b2), want(k.ra, k.rb);
        SCOPED_TRACE(testing::Message() << k.D << " " << f1 << " " << f2);
        Form r;
        qform_compose_classic(&r, &f1, &f2);
        EXPECT_EQ(r, want);
    }
}

// (2, 1) of -47 squares to (4, 1, 3), which reduces to (3, -1). In (3, 3) of -15, a and b share
// the factor 3, and b = a makes the form its own inverse, so its square is the unit.
TEST(Classic, KnownSquares) {
    struct Case { long D; long a, b; long ra, rb; };
    const Case cases[] = {
        {-23, 2, 1, 2, -1}, {-47, 2, 1, 3, -1}, {-47, 3, 1, 2, 1},
        {-71, 4, -3, 3, -1}, {-15, 3, 3, 1, 1},
    };
    for (const Case &k : cases) {
        set_disc(k.D);
        const Form f(k.a, k.b), want(k.ra, k.rb);
        Form r;
        qform_square_classic(&r, &f);
        EXPECT_EQ(r, want) << k.D << " " << f;
    }
}

// Closure, identity, inverses, commutativity, squaring = self-composition on
// every class group down to -1500, associativity down to -400.
TEST(Classic, GroupLawsOnEverySmallClassGroup) {
    for (long D : test::discriminants(-1500)) {
        // Must come before qform_set_unit, which is given no D and depends on the current one.
        set_disc(D);
        const std::vector<Form> forms = test::reduced_forms(D);
        Form unit;
        qform_set_unit(&unit);
        // Associativity visits h^3 triples for h classes, the other laws at most h^2 pairs, hence
        // the nearer limit.
        const bool check_assoc = D >= -400;
        for (const Form &f : forms) {
            // inv need not be reduced: (1, 1) of -15 gives (1, -1), where b = -a. The product must
            // still come out as the reduced unit.
            Form r, inv(f.a(), -f.b()), sq;
            qform_compose_classic(&r, &f, &unit);
            ASSERT_EQ(r, f) << D;
            qform_compose_classic(&r, &f, &inv);
            ASSERT_EQ(r, unit) << D << " " << f;
            qform_square_classic(&sq, &f);
            qform_compose_classic(&r, &f, &f);
            ASSERT_EQ(sq, r) << D << " " << f;
            for (const Form &g : forms) {
                Form fg, gf;
                qform_compose_classic(&fg, &f, &g);
                qform_compose_classic(&gf, &g, &f);
                ASSERT_TRUE(test::is_reduced(fg, D)) << D << " " << f << g << fg;
                ASSERT_EQ(fg, gf) << D;
                if (!check_assoc) continue;
                for (const Form &h : forms) {
                    Form fg_h, gh, f_gh;
                    qform_compose_classic(&fg_h, &fg, &h);
                    qform_compose_classic(&gh, &g, &h);
                    qform_compose_classic(&f_gh, &f, &gh);
                    // A class has exactly one reduced form, so comparing coefficients compares
                    // classes.
                    ASSERT_EQ(fg_h, f_gh) << D;
                }
            }
        }
    }
}

// The class number of D = -p, p prime, is odd; a cheap check that the
// enumeration of reduced forms is right.
TEST(Classic, ClassNumberOfPrimeDiscriminantsIsOdd) {
    for (long D : test::discriminants(-3000)) {
        // Forms (a, b) and (a, -b) pair off unless their class is its own inverse; for a prime
        // only the unit's is, which leaves an odd count.
        if (!mpz_probab_prime_p(mpz_class(-D).get_mpz_t(), 20)) continue;
        EXPECT_EQ(test::reduced_forms(D).size() % 2, 1u) << D;
    }
    // And known class numbers.
    EXPECT_EQ(test::reduced_forms(-23).size(), 3u);
    EXPECT_EQ(test::reduced_forms(-47).size(), 5u);
    EXPECT_EQ(test::reduced_forms(-71).size(), 7u);
    EXPECT_EQ(test::reduced_forms(-84).size(), 4u);
    EXPECT_EQ(test::reduced_forms(-163).size(), 1u);
}

// These class groups are too large to enumerate, so the laws are checked on one random pair for
// each size.
TEST(Classic, LargeDiscriminantsComposeLikeTheGroup) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(11);
    for (uint32_t bits : {512u, 1024u, 2048u}) {
        const mpz_class D = test::drawn_disc(bits);
        const Form f = test::random_form(D, rng), g = test::random_form(D, rng);
        Form fg, gf, sq, ff, inv(f.a(), -f.b()), unit, r;
        qform_compose_classic(&fg, &f, &g);
        qform_compose_classic(&gf, &g, &f);
        EXPECT_TRUE(test::is_reduced(fg, D));
        EXPECT_EQ(fg, gf);
        qform_square_classic(&sq, &f);
        qform_compose_classic(&ff, &f, &f);
        EXPECT_EQ(sq, ff);
        qform_set_unit(&unit);
        qform_compose_classic(&r, &f, &inv);
        EXPECT_EQ(r, unit);
    }
}
