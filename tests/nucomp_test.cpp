// NUCOMP composition and NUDUPL squaring (the partial Euclidean algorithm
// has tests of its own): known answers with the path each takes, agreement
// with the classical formulas on small groups exhaustively and on large
// random discriminants, and the unit and inverse laws (aliasing has its
// table in aliasing_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "classgroup/internal.h"
#include "classgroup/nucomp.h"
#include "form_builders.h"
#include "form_tables.h"

using test::Form;
using test::Root;
using test::Case;
using test::compose_cases;
using test::square_cases;
using test::ComposeCase;
using test::SquareCase;

namespace {

uint64_t case_count(Case c) {
    const kolvane::path_counters &n = kolvane::counters;
    switch (c) {
        case Case::one: return n.compose_case1;
        case Case::two: return n.compose_case2;
        case Case::three_h1: return n.compose_case3_h1;
        case Case::three_hgt1: return n.compose_case3_hgt1;
    }
    return 0;
}

uint64_t all_case_counts() {
    return case_count(Case::one) + case_count(Case::two) + case_count(Case::three_h1) +
           case_count(Case::three_hgt1);
}

TEST(Nucomp, KnownCompositionsAndTheirPaths) {
    for (const ComposeCase &c : compose_cases) {
        SCOPED_TRACE(testing::Message() << "D=" << c.D << " (" << c.a1 << ", " << c.b1
                                        << ") * (" << c.a2 << ", " << c.b2 << ")");
        test::set_disc(c.D);
        const Form f1(c.a1, c.b1), f2(c.a2, c.b2);
        Form r;
        kolvane::counters = {};
        kolvane::nucomp(&r, &f1, &f2);
        EXPECT_EQ(r, Form(c.a, c.b));
        EXPECT_EQ(case_count(c.path), 1u);
        EXPECT_EQ(all_case_counts(), 1u);
        EXPECT_EQ(kolvane::counters.compose_steps, c.steps ? 1u : 0u);
        EXPECT_EQ(kolvane::counters.compose_no_step, c.steps ? 0u : 1u);
        qform_compose_classic(&r, &f1, &f2);
        EXPECT_EQ(r, Form(c.a, c.b));
        qform_compose(&r, &f1, &f2);
        EXPECT_EQ(r, Form(c.a, c.b));
    }
}

TEST(Nudupl, KnownSquaresAndTheirPaths) {
    for (const SquareCase &c : square_cases) {
        SCOPED_TRACE(testing::Message() << "D=" << c.D << " (" << c.a << ", " << c.b << ")^2");
        test::set_disc(c.D);
        ASSERT_EQ(gcd(mpz_class(c.a), mpz_class(c.b)), c.g);
        const Form f(c.a, c.b), want(c.ra, c.rb);
        Form r;
        kolvane::counters = {};
        qform_square(&r, &f);
        EXPECT_EQ(r, want);
        EXPECT_EQ(kolvane::counters.square_steps, c.steps ? 1u : 0u);
        EXPECT_EQ(kolvane::counters.square_no_step, c.steps ? 0u : 1u);
        EXPECT_EQ(kolvane::counters.square_g_gt1, c.steps && c.g > 1 ? 1u : 0u);
        qform_square_classic(&r, &f);
        EXPECT_EQ(r, want);
        qform_compose(&r, &f, &f);
        EXPECT_EQ(r, want);
    }
}

// The two worked examples: the bound, the start value's partial reduction
// (in the table above) and the unreduced composite, whose reduction is the
// result of both operations.
TEST(Nucomp, WorkedExamples) {
    struct Example {
        long D, L, a, b;    // the discriminant, its bound and the form squared
        long A, B, C;       // the unreduced result
        long ra, rb;        // its reduction
    };
    const Example examples[] = {
        {-3860, 7, 34, -30, 54, -26, 21, 21, -16},
        {-447, 4, 11, -9, 22, -13, 7, 7, -1},
    };
    for (const Example &x : examples) {
        SCOPED_TRACE(testing::Message() << "D=" << x.D);
        test::set_disc(x.D);
        EXPECT_EQ(mpz_cmp_si(nucomp_bound, x.L), 0);
        ASSERT_EQ(x.B * x.B - 4 * x.A * x.C, x.D);
        Form r;
        mpz_class C = x.C;
        qform_normalize_reduce(&r, mpz_class(x.A).get_mpz_t(), mpz_class(x.B).get_mpz_t(),
                               C.get_mpz_t());
        const Form want(x.ra, x.rb), f(x.a, x.b);
        EXPECT_EQ(r, want);
        qform_square(&r, &f);
        EXPECT_EQ(r, want);
        qform_compose(&r, &f, &f);
        EXPECT_EQ(r, want);
    }
}

// f1·f2 by NUCOMP, in both operand orders, and by qform_compose equals the
// classical composite, and it is reduced.
void expect_compose_agrees(const Form &f1, const Form &f2, const mpz_class &D) {
    Form n, n21, q, c;
    kolvane::nucomp(&n, &f1, &f2);
    kolvane::nucomp(&n21, &f2, &f1);
    qform_compose(&q, &f1, &f2);
    qform_compose_classic(&c, &f1, &f2);
    EXPECT_EQ(n, c) << f1 << " * " << f2;
    EXPECT_EQ(n21, c) << f2 << " * " << f1;
    EXPECT_EQ(q, c) << f1 << " * " << f2;
    EXPECT_TRUE(test::is_reduced(n, D)) << n;
}

// f^2 by NUDUPL equals the classical square and f·f by NUCOMP.
void expect_square_agrees(const Form &f, const mpz_class &D) {
    Form n, c, m;
    qform_square(&n, &f);
    qform_square_classic(&c, &f);
    qform_compose(&m, &f, &f);
    EXPECT_EQ(n, c) << f << "^2";
    EXPECT_EQ(n, m) << f << " * itself";
    EXPECT_TRUE(test::is_reduced(n, D)) << n;
}

unsigned bit_length(const mpz_class &x) {
    return static_cast<unsigned>(mpz_sizeinbase(x.get_mpz_t(), 2));
}

Form inverse(const Form &f) {
    Form r;
    qform_inverse(&r, &f);
    return r;
}

void expect_all_compose_paths() {
    const kolvane::path_counters &n = kolvane::counters;
    EXPECT_GT(n.compose_case1, 0u);
    EXPECT_GT(n.compose_case2, 0u);
    EXPECT_GT(n.compose_case3_h1, 0u);
    EXPECT_GT(n.compose_case3_hgt1, 0u);
    EXPECT_GT(n.compose_no_step, 0u);
    EXPECT_GT(n.compose_steps, 0u);
    EXPECT_GT(n.square_no_step, 0u);
    EXPECT_GT(n.square_steps, 0u);
}

// Every pair of reduced forms of every discriminant down to -4000, far
// enough for a squaring with gcd(a, b) > 1 to need a Euclidean step.
TEST(Nucomp, ExhaustiveSmallGroups) {
    kolvane::counters = {};
    for (long D : test::discriminants(-4000)) {
        SCOPED_TRACE(testing::Message() << "D=" << D);
        test::set_disc(D);
        const std::vector<Form> forms = test::reduced_forms(D);
        for (const Form &f1 : forms) {
            expect_square_agrees(f1, D);
            for (const Form &f2 : forms) {
                Form n, c;
                kolvane::nucomp(&n, &f1, &f2);
                qform_compose_classic(&c, &f1, &f2);
                ASSERT_EQ(n, c) << f1 << " * " << f2;
            }
        }
    }
    expect_all_compose_paths();
    EXPECT_GT(kolvane::counters.square_g_gt1, 0u);
}

// Large discriminants drawn as key generation draws them, with random
// reduced forms and forms built to share prime factors in a, so that every
// case of the composition is met at every size.
class LargeDiscriminant : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override { test::seed_both(GetParam(), rng_); }
    gmp_randclass rng_{gmp_randinit_mt};
};

TEST_P(LargeDiscriminant, NucompAndNuduplAgreeWithClassicalOnEveryPath) {
    const mpz_class D = test::drawn_disc(GetParam());
    kolvane::counters = {};

    // Random reduced forms, the unit form and two small prime forms, which
    // compose and square without a Euclidean step.
    std::vector<Form> forms;
    for (int i = 0; i < 4; ++i) forms.push_back(test::random_reduced_form(D, rng_));
    forms.emplace_back();
    qform_set_unit(&forms.back());
    for (const Form &f : test::small_prime_forms(D, 2)) forms.push_back(f);

    // With d = gcd(a1, a2): P·X and P·Y with the same root modulo P give
    // case 3 with h = 1; with opposite roots, d = P divides s (case 2);
    // P·Q·X and P·Q·Y with the same root modulo P and opposite ones modulo Q
    // give case 3 with h = Q.  X and Y are large, so a1/h exceeds the bound.
    // The sizes keep a below sqrt(|D|)/2, which makes the forms reduced: a
    // product of primes of b_i bits, one of which may have a bit more, is
    // below 2^(sum b_i + 1).
    const unsigned room = bit_length(D) / 2 - 3;
    const unsigned small = std::max(5u, room / 8);
    const Root P = test::random_split_prime(D, small, rng_);
    Root Q = test::random_split_prime(D, small, rng_);
    while (Q.p == P.p) Q = test::split_prime_from(D, Q.p + 1);
    const Root X = test::random_split_prime(D, room - bit_length(P.p), rng_);
    const Root Y = test::random_split_prime(D, room - bit_length(P.p) - 1, rng_);
    const unsigned x3 = room - bit_length(P.p) - bit_length(Q.p);
    const Root X3 = test::random_split_prime(D, x3, rng_);
    const Root Y3 = test::random_split_prime(D, x3 - 1, rng_);
    ASSERT_NE(X.p, Y.p);
    ASSERT_NE(X3.p, Y3.p);
    const std::pair<Form, Form> shared[] = {
        {test::product_form(D, {P, X}), test::product_form(D, {P, Y})},
        {test::product_form(D, {P, X}), test::product_form(D, {test::negated(P), Y})},
        {test::product_form(D, {P, Q, X3}), test::product_form(D, {P, test::negated(Q), Y3})},
    };

    for (const Form &f1 : forms) {
        expect_square_agrees(f1, D);
        for (const Form &f2 : forms) expect_compose_agrees(f1, f2, D);
        expect_compose_agrees(f1, inverse(f1), D);
    }
    for (const auto &[f1, f2] : shared) {
        ASSERT_TRUE(test::is_reduced(f1, D)) << f1;
        ASSERT_TRUE(test::is_reduced(f2, D)) << f2;
        expect_compose_agrees(f1, f2, D);
        expect_square_agrees(f1, D);
    }
    expect_all_compose_paths();
}

// gcd(a, b) > 1 needs a prime factor of D in a and b, so this test draws
// D = -l·q itself, from primes l = 1 (mod 4) of an eighth of the size and
// q = 3 (mod 4).  The ambiguous form (l, l) and the forms (l·X, b) with
// b = 0 (mod l) and a large prime X are reduced, and square with g = l.
TEST_P(LargeDiscriminant, SquaringWithCommonFactorOfAAndB) {
    const unsigned bits = GetParam();
    const mpz_class l = test::random_prime(std::max(5u, bits / 8), 1, rng_);
    const mpz_class q = test::random_prime(bits - bits / 8, 3, rng_);
    const mpz_class D = -l * q;
    test::set_disc(D);
    kolvane::counters = {};

    const unsigned x_bits = bit_length(D) / 2 - 3 - bit_length(l);
    const Form ambiguous(l, l);
    expect_square_agrees(ambiguous, D);
    for (int i = 0; i < 3; ++i) {
        const Root X = test::random_split_prime(D, x_bits, rng_);
        const Root Y = test::random_split_prime(D, x_bits - 1, rng_);
        ASSERT_NE(X.p, Y.p);
        const Form f = test::product_form(D, {{l, 0}, X});
        const Form f2 = test::product_form(D, {{l, 0}, Y});
        ASSERT_TRUE(test::is_reduced(f, D)) << f;
        expect_square_agrees(f, D);       // g = l; f·f is case 3 with h = l
        expect_compose_agrees(f, f2, D);  // d = l divides s: case 2
        expect_compose_agrees(f, ambiguous, D);
    }
    EXPECT_GT(kolvane::counters.square_g_gt1, 0u);
    EXPECT_GT(kolvane::counters.compose_case2, 0u);
    EXPECT_GT(kolvane::counters.compose_case3_hgt1, 0u);
}

// The c of the last result is reused only for a form with the same a, b
// and discriminant: (2, 1) is the last result under D = -23 and then a form
// of D = -47 too, and a caller may change a result (here to (a, b + 2a),
// the same a and class, another c) before squaring it again.
TEST(Nucomp, LastResultsCoefficientOnlyForTheSameFormAndDiscriminant) {
    test::set_disc(-23);
    Form r;
    const Form f(2, -1);
    qform_square(&r, &f);
    ASSERT_EQ(r, Form(2, 1));
    test::set_disc(-47);
    Form x = r;
    qform_square(&x, &x);
    EXPECT_EQ(x, Form(3, -1));
    test::set_disc(-23);
    qform_square(&r, &f);
    test::set_disc(-47);
    const Form g(3, 1);
    kolvane::nucomp(&x, &r, &g);
    EXPECT_EQ(x, Form(2, -1));

    const mpz_class D = test::drawn_disc(512);
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(5);
    Form y = test::random_reduced_form(D, rng);
    for (int i = 0; i < 4; ++i) {
        qform_square(&y, &y);
        mpz_addmul_ui(y.f.b, y.f.a, 2);
        Form want, got, comp;
        qform_square_classic(&want, &y);
        qform_square(&got, &y);
        kolvane::nucomp(&comp, &y, &y);
        EXPECT_EQ(got, want);
        EXPECT_EQ(comp, want);
    }
}

// The c of a form derived once is reused for it and for its inverse (the
// same a and |b|), but not for a form of the same a and another |b|, and
// twelve forms in turn push the oldest ones out of those kept.
TEST(Nucomp, KnownFormsCoefficients) {
    const mpz_class D = test::drawn_disc(512);
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(11);
    std::vector<Form> forms;
    for (int i = 0; i < 12; ++i) forms.push_back(test::random_reduced_form(D, rng));
    const Form &g = forms[0];
    Form shifted = g;  // the same a and class, another |b| and c
    mpz_addmul_ui(shifted.f.b, shifted.f.a, 2);
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 1; i < forms.size(); ++i) {
            expect_compose_agrees(forms[i], g, D);
            expect_compose_agrees(forms[i], inverse(g), D);
            expect_compose_agrees(forms[i], shifted, D);
            expect_square_agrees(inverse(forms[i - 1]), D);
        }
    }
}

// Forms that are not reduced (a above the square root of |D|) are composed
// and squared as well, and the results are reduced.
TEST_P(LargeDiscriminant, UnreducedOperands) {
    const mpz_class D = test::drawn_disc(GetParam());
    const unsigned bits = bit_length(D);
    const Form f1 = test::product_form(D, {test::random_split_prime(D, bits / 2 + 8, rng_)});
    const Form f2 = test::product_form(D, {test::random_split_prime(D, bits / 2 + 20, rng_),
                                           test::random_split_prime(D, 16, rng_)});
    ASSERT_FALSE(test::is_reduced(f1, D));
    ASSERT_FALSE(test::is_reduced(f2, D));
    expect_compose_agrees(f1, f2, D);
    expect_square_agrees(f1, D);
    expect_square_agrees(f2, D);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeDiscriminant,
                         ::testing::Values(64u, 96u, 128u, 256u, 512u, 1024u, 2048u, 3072u));

// qform_compose composes classically when the smaller a has no more bits
// than the bound, and by NUCOMP otherwise; either way the result is the
// reduced form that NUCOMP gives, also with the result aliasing an operand.
TEST_P(LargeDiscriminant, SmallOperandTakesTheClassicalRoute) {
    const mpz_class D = test::drawn_disc(GetParam());
    const unsigned l_bits = bit_length(mpz_class(nucomp_bound));
    const Form big = test::random_reduced_form(D, rng_);
    bool seen[2] = {false, false};
    for (unsigned want_bits : {3u, l_bits / 2, l_bits - 1, l_bits, l_bits + 1, l_bits + 2, l_bits + 16}) {
        const Form small =
            test::product_form(D, {test::random_split_prime(D, std::max(3u, want_bits), rng_)});
        const unsigned a_bits = bit_length(small.a());
        SCOPED_TRACE(testing::Message() << "a of " << a_bits << " bits, L of " << l_bits);
        const bool classical = a_bits <= l_bits;
        seen[classical] = true;
        Form want;
        kolvane::nucomp(&want, &big, &small);
        for (int order = 0; order < 2; ++order) {
            Form r, x = big, y = small;
            kolvane::counters = {};
            if (order == 0) {
                qform_compose(&r, &big, &small);
                qform_compose(&x, &x, &small);
                qform_compose(&y, &big, &y);
            } else {
                qform_compose(&r, &small, &big);
                qform_compose(&x, &small, &x);
                qform_compose(&y, &y, &big);
            }
            EXPECT_EQ(r, want);
            EXPECT_EQ(x, want);
            EXPECT_EQ(y, want);
            EXPECT_EQ(kolvane::counters.compose_classic_route, classical ? 3u : 0u);
            EXPECT_EQ(kolvane::counters.compose_no_step + kolvane::counters.compose_steps,
                      classical ? 0u : 3u);
        }
    }
    EXPECT_TRUE(seen[0] && seen[1]) << "both routes taken";
}

// The unit form is neutral, f·f^-1 is the unit, and the unit squares to
// itself; composing with the unit reduces an unreduced operand.
TEST(Nucomp, UnitAndInverseLaws) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(99);
    std::vector<mpz_class> discs = {-23, -84, -3860};
    for (unsigned bits : {100u, 1000u}) {
        gmp_randseed_ui(rand_state, bits);
        mpz_class D;
        EXPECT_EQ(disc_generate_pq(D.get_mpz_t(), bits), 0);
        discs.push_back(D);
    }
    for (const mpz_class &D : discs) {
        SCOPED_TRACE(testing::Message() << "D=" << D);
        test::set_disc(D);
        Form unit, r;
        qform_set_unit(&unit);
        std::vector<Form> forms = test::small_prime_forms(D, 2);
        if (bit_length(D) > 64) {
            forms.push_back(test::random_reduced_form(D, rng));
            forms.push_back(test::product_form(D, {test::random_split_prime(D, 80, rng)}));
        }
        for (const Form &f : forms) {
            Form reduced;
            qform_reduce(&reduced, &f);
            qform_compose(&r, &f, &unit);
            EXPECT_EQ(r, reduced) << f;
            qform_compose(&r, &unit, &f);
            EXPECT_EQ(r, reduced) << f;
            qform_compose(&r, &f, &inverse(f));
            EXPECT_EQ(r, unit) << f;
            qform_compose(&r, &inverse(f), &f);
            EXPECT_EQ(r, unit) << f;
        }
        qform_square(&r, &unit);
        EXPECT_EQ(r, unit);
        qform_compose(&r, &unit, &unit);
        EXPECT_EQ(r, unit);
    }
}

}  // namespace
