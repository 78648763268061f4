// Exponentiation by signed binary digits and by plain square-and-multiply:
// agreement with each other and with a classical reference, the power laws,
// the exact number of squarings, compositions and inversions, and the
// special exponents 0 and +-1.
#include <gtest/gtest.h>

#include <vector>

#include "classgroup/internal.h"
#include "form_builders.h"

using test::Form;

namespace {

Form pow_naf(const Form &base, const mpz_class &e) {
    Form r;
    qform_pow(&r, &base, e.get_mpz_t());
    return r;
}

Form pow_binary(const Form &base, const mpz_class &e) {
    Form r;
    qform_pow_binary(&r, &base, e.get_mpz_t());
    return r;
}

Form reduced(const Form &f) {
    Form r;
    qform_reduce(&r, &f);
    return r;
}

Form compose(const Form &f1, const Form &f2) {
    Form r;
    qform_compose(&r, &f1, &f2);
    return r;
}

// base^e by left-to-right square-and-multiply with the classical formulas.
Form classic_pow(const Form &base, const mpz_class &e) {
    Form r, b = base;
    qform_set_unit(&r);
    if (e < 0) b = Form(base.a(), -base.b());
    const mpz_class m = abs(e);
    for (size_t i = mpz_sizeinbase(m.get_mpz_t(), 2); i-- > 0 && m != 0;) {
        qform_square_classic(&r, &r);
        if (mpz_tstbit(m.get_mpz_t(), i)) qform_compose_classic(&r, &r, &b);
    }
    return r;
}

// Counts of the three operations made by one exponentiation.
struct Ops {
    uint64_t squarings, compositions, inversions;
    bool operator==(const Ops &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Ops &x) {
    return os << x.squarings << " squarings, " << x.compositions << " compositions, "
              << x.inversions << " inversions";
}

template <typename Pow>
Ops count_ops(Pow pow, const Form &base, const mpz_class &e) {
    Form r;
    kolvane::counters = {};
    pow(&r, &base, e.get_mpz_t());
    const kolvane::path_counters &n = kolvane::counters;
    return {n.square_calls, n.compose_calls, n.inverse_calls};
}

// The non-adjacent form of m > 0, least significant digit first.
std::vector<int> naf_digits(mpz_class m) {
    std::vector<int> digits;
    while (m != 0) {
        int d = 0;
        if (mpz_odd_p(m.get_mpz_t())) d = mpz_fdiv_ui(m.get_mpz_t(), 4) == 1 ? 1 : -1;
        m -= d;
        m /= 2;
        digits.push_back(d);
    }
    return digits;
}

// The operation counts that the digit rule implies: one squaring between
// digits, a composition per nonzero digit, an inversion per -1 digit and
// one for a negative exponent.
Ops naf_ops(const mpz_class &e) {
    const std::vector<int> digits = naf_digits(abs(e));
    Ops x{digits.size() - 1, 0, e < 0 ? 1u : 0u};
    for (int d : digits) {
        x.compositions += d != 0;
        x.inversions += d < 0;
    }
    return x;
}

// Square-and-multiply: a squaring per bit above the lowest, a composition
// per set bit above the lowest.
Ops binary_ops(const mpz_class &e) {
    const mpz_class m = abs(e);
    const uint64_t n = mpz_sizeinbase(m.get_mpz_t(), 2);
    const uint64_t set = mpz_popcount(m.get_mpz_t()) - mpz_tstbit(m.get_mpz_t(), 0);
    return {n - 1, set, e < 0 ? 1u : 0u};
}

class Pow : public test::SeededForms {
protected:

    // Exponents of every sign and size class: 0, +-1, +-2, +-3, +-7,
    // +-2^k, and random ones up to 4096 bits.
    std::vector<mpz_class> exponents() {
        std::vector<mpz_class> out = {0};
        for (long e : {1, 2, 3, 7}) out.insert(out.end(), {e, -e});
        for (unsigned k : {4u, 31u, 64u, 200u, 1000u}) {
            mpz_class p;
            mpz_ui_pow_ui(p.get_mpz_t(), 2, k);
            out.insert(out.end(), {p, -p});
        }
        for (unsigned bits : {5u, 20u, 63u, 64u, 65u, 300u, 1024u, 4096u}) {
            const mpz_class e = rng_.get_z_bits(bits);
            out.push_back(rng_.get_z_bits(1) == 1 ? mpz_class(-e) : e);
        }
        return out;
    }
};

TEST_P(Pow, SignedDigitsAgreeWithBinaryAndClassical) {
    for (const mpz_class &e : exponents()) {
        SCOPED_TRACE(testing::Message() << "e=" << e);
        const Form r = pow_naf(base_, e);
        EXPECT_TRUE(test::is_reduced(r, D_)) << r;
        EXPECT_EQ(r, reduced(pow_binary(base_, e)));
        EXPECT_EQ(r, classic_pow(base_, e));
    }
}

TEST_P(Pow, PowerLaws) {
    Form unit;
    qform_set_unit(&unit);
    for (int i = 0; i < 4; ++i) {
        const mpz_class m = rng_.get_z_bits(40 + 150 * i) - rng_.get_z_bits(40 + 150 * i);
        const mpz_class n = rng_.get_z_bits(60) - rng_.get_z_bits(60);
        SCOPED_TRACE(testing::Message() << "m=" << m << " n=" << n);
        EXPECT_EQ(pow_naf(base_, m + n), compose(pow_naf(base_, m), pow_naf(base_, n)));
        EXPECT_EQ(pow_naf(base_, m * n), pow_naf(pow_naf(base_, m), n));
        EXPECT_EQ(compose(pow_naf(base_, -m), pow_naf(base_, m)), unit);
        EXPECT_EQ(compose(pow_binary(base_, -m), pow_binary(base_, m)), unit);
    }
}

// The counts of squarings, compositions and inversions follow the digits
// exactly, for both methods and random exponents of both signs.
TEST_P(Pow, OperationCountsFollowTheDigits) {
    for (const mpz_class &e : exponents()) {
        if (e == 0) continue;
        SCOPED_TRACE(testing::Message() << "e=" << e);
        EXPECT_EQ(count_ops(qform_pow, base_, e), naf_ops(e));
        EXPECT_EQ(count_ops(qform_pow_binary, base_, e), binary_ops(e));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Pow, ::testing::Values(64u, 256u, 1024u));

// The counts of the small cases, written out: e = 3 has the digits -1, 0, +1
// and e = 7 the digits -1, 0, 0, +1; e = 2^k a single digit after k zeros.
TEST(PowCounts, SmallExponents) {
    struct Case {
        long e;
        Ops naf, binary;
    };
    const Case cases[] = {
        {1, {0, 1, 0}, {0, 0, 0}},   {-1, {0, 1, 1}, {0, 0, 1}},
        {2, {1, 1, 0}, {1, 1, 0}},   {3, {2, 2, 1}, {1, 1, 0}},
        {-3, {2, 2, 2}, {1, 1, 1}},  {7, {3, 2, 1}, {2, 2, 0}},
        {-7, {3, 2, 2}, {2, 2, 1}},  {32, {5, 1, 0}, {5, 1, 0}},
        {1L << 40, {40, 1, 0}, {40, 1, 0}}, {-(1L << 40), {40, 1, 1}, {40, 1, 1}},
    };
    test::set_disc(-3860);
    const Form base(34, -30);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "e=" << c.e);
        EXPECT_EQ(count_ops(qform_pow, base, c.e), c.naf);
        EXPECT_EQ(count_ops(qform_pow_binary, base, c.e), c.binary);
    }
}

// e = 0 gives the unit form without reading the base or composing.
TEST(PowSpecial, ZeroExponentGivesUnitWhateverTheBase) {
    for (long D : {-23L, -84L}) {
        test::set_disc(D);
        Form unit;
        qform_set_unit(&unit);
        for (const Form &base : {Form(0, 0), Form(-5, 7), Form(6, 1), Form(2, 1)}) {
            for (auto pow : {qform_pow, qform_pow_binary}) {
                Form r(77, 5);
                kolvane::counters = {};
                pow(&r, &base, mpz_class(0).get_mpz_t());
                EXPECT_EQ(r, unit) << D << " " << base;
                EXPECT_EQ(kolvane::counters.compose_calls + kolvane::counters.square_calls, 0u);
            }
        }
    }
}

// e = +-1: the signed-digit method composes with the unit form and so
// reduces; the binary method copies the base or its inverse as it is.
TEST(PowSpecial, UnitExponents) {
    struct Case {
        long D, a, b;
    };
    // (3, 5) is not normalised; (2, 2) = (a, a) is its own inverse; (2, 1)
    // of -15 has a = c, so its inverse (2, -1) is not reduced.
    const Case cases[] = {{-23, 3, 5}, {-84, 2, 2}, {-15, 2, 1}, {-3860, 34, -30}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "D=" << c.D << " (" << c.a << ", " << c.b << ")");
        test::set_disc(c.D);
        const Form base(c.a, c.b);
        const Form inv = c.a == c.b ? base : Form(c.a, -c.b);
        EXPECT_EQ(pow_naf(base, 1), reduced(base));
        EXPECT_EQ(pow_naf(base, -1), reduced(inv));
        EXPECT_EQ(pow_binary(base, 1), base);
        EXPECT_EQ(pow_binary(base, -1), inv);
    }
}

}  // namespace
