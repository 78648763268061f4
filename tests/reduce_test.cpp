// Reduction: known answers, and every reduced form of every small
// discriminant recovered from random equivalent forms.
#include <gtest/gtest.h>

#include "support.h"

using test::Abc;
using test::Form;
using test::set_disc;

namespace {

// (a, b, c) -> (c, -b, a): the action of S = [[0, -1], [1, 0]].
void act_s(Abc &f) {
    std::swap(f.a, f.c);
    f.b = -f.b;
}

// (a, b, c) -> (a, b + 2an, an^2 + bn + c): the action of T^n.
void act_t(Abc &f, const mpz_class &n) {
    f.c = f.a * n * n + f.b * n + f.c;
    f.b = f.b + 2 * f.a * n;
}

// A random element of SL2(Z) applied as `steps` alternating T^n and S; the
// result stays positive definite and in the same class.
Abc transform(const Form &f, const mpz_class &D, gmp_randclass &rng, int steps,
              unsigned long nbits) {
    Abc g{f.a(), f.b(), test::third(f.a(), f.b(), D)};
    for (int i = 0; i < steps; ++i) {
        mpz_class n = rng.get_z_bits(nbits);
        if (mpz_class(rng.get_z_bits(1)) == 1) n = -n;
        act_t(g, n);
        if (mpz_class(rng.get_z_bits(1)) == 1) act_s(g);
    }
    return g;
}

}  // namespace

TEST(Reduce, KnownAnswers) {
    struct Case { long D, a, b, c; long ra, rb, rc; };
    const Case cases[] = {
        {-23, 2, 1, 3, 2, 1, 3},   {-23, 2, -1, 3, 2, -1, 3}, {-23, 3, 1, 2, 2, -1, 3},
        {-23, 3, -1, 2, 2, 1, 3},  {-23, 6, 1, 1, 1, 1, 6},   {-23, 2, 5, 6, 2, 1, 3},
        {-23, 2, 3, 4, 2, -1, 3},  {-23, 4, -3, 2, 2, -1, 3}, {-15, 2, 1, 2, 2, 1, 2},
        {-15, 2, -1, 2, 2, 1, 2},  {-15, 4, 7, 4, 1, 1, 4},   {-84, 2, -2, 11, 2, 2, 11},
        {-84, 2, 2, 11, 2, 2, 11}, {-71, 3, 7, 10, 3, 1, 6},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "(" << k.a << ", " << k.b << ", " << k.c << ")");
        Form r;
        mpz_class a = k.a, b = k.b, c = k.c;
        qform_normalize_reduce(&r, a.get_mpz_t(), b.get_mpz_t(), c.get_mpz_t());
        EXPECT_EQ(r, Form(k.ra, k.rb));
        EXPECT_EQ(c, k.rc) << "c holds the third coefficient of the result";
        set_disc(k.D);
        const Form f(k.a, k.b);
        Form r2;
        qform_reduce(&r2, &f);
        EXPECT_EQ(r2, r);
        EXPECT_EQ(f, Form(k.a, k.b)) << "the operand is left unchanged";
        Form in_place = f;
        qform_reduce(&in_place, &in_place);
        EXPECT_EQ(in_place, r);
    }
}

TEST(Reduce, CoefficientsMayBeTheResultsOwn) {
    Form r(2, 5);
    mpz_class c = 6;
    qform_normalize_reduce(&r, r.f.a, r.f.b, c.get_mpz_t());
    EXPECT_EQ(r, Form(2, 1));
    EXPECT_EQ(c, 3);
}

// Every reduced form (primitive or not) of every D down to -3000 comes back
// from random equivalent forms, through both entry points.
TEST(Reduce, RecoversEveryReducedFormOfSmallDiscriminants) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(2024);
    long forms = 0;
    for (long D : test::discriminants(-3000)) {
        set_disc(D);
        for (const Form &f : test::reduced_forms(D, true)) {
            ++forms;
            Form r;
            qform_reduce(&r, &f);
            ASSERT_EQ(r, f) << "D " << D;
            for (int i = 0; i < 3; ++i) {
                Abc g = transform(f, D, rng, 4, 3);
                const Form gf(g.a, g.b);
                qform_reduce(&r, &gf);
                ASSERT_EQ(r, f) << "D " << D << " from (" << g.a << ", " << g.b << ")";
                qform_normalize_reduce(&r, g.a.get_mpz_t(), g.b.get_mpz_t(), g.c.get_mpz_t());
                ASSERT_EQ(r, f) << "D " << D;
                ASSERT_EQ(g.c, test::third(f.a(), f.b(), D));
            }
        }
    }
    EXPECT_GT(forms, 20000);
}

// For large D the reduced form of a class is recovered after transformations
// with large coefficients.
TEST(Reduce, LargeDiscriminants) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(7);
    for (uint32_t bits : {1024u, 2048u, 4096u}) {
        const mpz_class D = test::drawn_disc(bits);
        for (int i = 0; i < 4; ++i) {
            const Form f = test::random_form(D, rng, 30);
            ASSERT_TRUE(test::is_reduced(f, D));
            const Abc g = transform(f, D, rng, 6, bits / 4);
            const Form gf(g.a, g.b);
            Form r;
            qform_reduce(&r, &gf);
            EXPECT_TRUE(test::is_reduced(r, D)) << bits;
            EXPECT_EQ(r, f) << bits;
        }
    }
}
