// The exponentiations for secret exponents: the regular signed window and
// the fixed-base comb give qform_pow's reduced forms, and for every
// exponent of one public length they make the same numbers of squarings,
// compositions, inversions and table entries read, and derive the same
// number of third coefficients.
#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <vector>

#include "classgroup/internal.h"
#include "classgroup/regular.h"
#include "form_builders.h"

using test::Form;

namespace {

struct Ops {
    uint64_t squarings, compositions, inversions, entries_read;
    bool operator==(const Ops &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Ops &x) {
    return os << x.squarings << " squarings, " << x.compositions << " compositions, "
              << x.inversions << " inversions, " << x.entries_read << " entries read";
}

// The operands' c derived by the last counted exponentiation; whether an
// operand's c is known must not depend on the digits either.
uint64_t derived_c = 0;

// derived_c for every exponent of one length equals that of the first.
void expect_same_derived(std::optional<uint64_t> &first) {
    if (!first) first = derived_c;
    EXPECT_EQ(derived_c, *first);
}

Ops counted() {
    const kolvane::path_counters &n = kolvane::counters;
    derived_c = n.derived_c;
    return {n.square_calls, n.compose_calls, n.inverse_calls, n.table_entries_read};
}

Form naf_pow(const Form &base, const mpz_class &e) {
    Form r;
    qform_pow(&r, &base, e.get_mpz_t());
    return r;
}

Form regular_pow(const Form &base, const mpz_class &e, size_t bits, Ops *ops) {
    Form r;
    kolvane::counters = {};
    kolvane::qform_pow_regular(&r, &base, e.get_mpz_t(), bits);
    *ops = counted();
    return r;
}

Form comb_pow(const kolvane::comb_table &t, const mpz_class &e, Ops *ops) {
    Form r;
    kolvane::counters = {};
    kolvane::comb_pow(&r, &t, e.get_mpz_t());
    *ops = counted();
    return r;
}

mpz_class pow2(unsigned long k) {
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 2, k);
    return p;
}

// Exponents below 2^bits: 0, 1, 2, 3, powers of two, all ones, alternating
// bits, the top bit alone and with 1, and random ones.
std::vector<mpz_class> exponents_below(size_t bits, gmp_randclass &rng) {
    std::vector<mpz_class> out = {0, 1};
    if (bits >= 2) out.insert(out.end(), {2, 3});
    for (size_t k = 2; k < bits; k += 1 + k / 2) out.push_back(pow2(k));
    const mpz_class top = pow2(bits - 1);
    out.insert(out.end(), {top, top + 1, pow2(bits) - 1, pow2(bits) - 2});
    mpz_class alternating = 0;
    for (size_t i = 0; i < bits; i += 2) mpz_setbit(alternating.get_mpz_t(), i);
    out.insert(out.end(), {alternating, alternating >> 1});
    for (int i = 0; i < 4; ++i) out.push_back(rng.get_z_bits(bits));
    out.push_back(rng.get_z_bits(bits) | top);
    std::erase_if(out, [&](const mpz_class &e) { return e < 0 || e >= pow2(bits); });
    return out;
}

// The exponent lengths: small ones, window boundaries for the widths chosen
// at those sizes, and lengths of the exponents of real keys.
std::vector<size_t> lengths(size_t largest) {
    std::vector<size_t> out;
    for (size_t b = 1; b <= 12; ++b) out.push_back(b);
    for (size_t b : {20u, 21u, 30u, 31u, 64u, 65u, 128u, 129u, 257u, 258u, 515u, 516u, 1026u}) {
        if (b > largest) break;
        const unsigned w = kolvane::regular_window(b);
        const size_t boundary = (b + w - 1) / w * w;  // a multiple of the window
        out.insert(out.end(), {b, boundary, boundary + 1});
    }
    return out;
}

class Regular : public test::SeededForms {};

TEST_P(Regular, WindowAgreesWithSignedDigitsAndCountsDependOnTheLengthAlone) {
    for (size_t bits : lengths(GetParam() / 2 + 2)) {
        const unsigned w = kolvane::regular_window(bits);
        const uint64_t m = (bits + w - 1) / w, entries = uint64_t{1} << (w - 1);
        const Ops expected{w * (m - 1) + (w > 1), entries + m - 1, 1, m * entries + 2};
        std::optional<uint64_t> derived;
        for (const mpz_class &e : exponents_below(bits, rng_)) {
            SCOPED_TRACE(testing::Message() << "bits=" << bits << " e=" << e);
            Ops ops, neg_ops;
            EXPECT_EQ(regular_pow(base_, e, bits, &ops), naf_pow(base_, e));
            EXPECT_EQ(ops, expected);
            expect_same_derived(derived);
            if (e == 0) continue;
            EXPECT_EQ(regular_pow(base_, -e, bits, &neg_ops), naf_pow(base_, -e));
            EXPECT_EQ(neg_ops, (Ops{expected.squarings, expected.compositions, 2,
                                    expected.entries_read}));
            expect_same_derived(derived);
        }
    }
}

// A base that is not reduced, and a bound below the exponent's length
// (which then decides).
TEST_P(Regular, UnreducedBaseAndShortBound) {
    const Form unreduced(base_.a(), base_.b() + 4 * base_.a());
    const mpz_class e = rng_.get_z_bits(GetParam() / 2) + 5;
    Ops ops;
    EXPECT_EQ(regular_pow(unreduced, e, GetParam() / 2, &ops), naf_pow(base_, e));
    Form r;
    kolvane::qform_pow_regular(&r, &base_, e.get_mpz_t(), 3);
    EXPECT_EQ(r, naf_pow(base_, e));
}

TEST_P(Regular, CombAgreesWithSignedDigitsAndCountsDependOnTheLengthAlone) {
    for (size_t bits : {size_t{1}, size_t{2}, size_t{9}, size_t{64}, size_t{127}, size_t{128},
                        size_t{GetParam() / 2 + 1}}) {
        kolvane::comb_table t;
        ASSERT_TRUE(kolvane::comb_build(&t, &base_, bits));
        const uint64_t per_block = uint64_t{1} << (t.rows - 1), columns = t.blocks * t.cols;
        ASSERT_GE(t.rows * columns, bits);
        const Ops expected{t.cols - 1u, columns, 1, columns * per_block + 2};
        std::optional<uint64_t> derived;
        for (const mpz_class &e : exponents_below(bits, rng_)) {
            SCOPED_TRACE(testing::Message() << "bits=" << bits << " e=" << e);
            Ops ops;
            EXPECT_EQ(comb_pow(t, e, &ops), naf_pow(base_, e));
            EXPECT_EQ(ops, expected);
            expect_same_derived(derived);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Regular, ::testing::Values(64u, 300u, 1024u));

// Every reduced form of small discriminants, among them the forms (a, a)
// whose inverse keeps b, against every exponent up to 70 in both signs.
TEST(RegularSmall, EveryFormOfSmallDiscriminants) {
    for (long D : {-20L, -23L, -39L, -56L, -84L, -231L, -455L}) {
        test::set_disc(D);
        for (long a = 1; 3 * a * a <= -D; ++a) {
            for (long b = -a + 1; b <= a; ++b) {
                if ((b * b - D) % (4 * a) != 0) continue;
                const long c = (b * b - D) / (4 * a);
                if (c < a || (c == a && b < 0) || std::gcd(std::gcd(a, b), c) != 1) continue;
                const Form f(a, b);
                kolvane::comb_table t;
                ASSERT_TRUE(kolvane::comb_build(&t, &f, 7));
                for (long e = -70; e <= 70; ++e) {
                    SCOPED_TRACE(testing::Message() << "D=" << D << " f=" << f << " e=" << e);
                    Ops ops;
                    const Form expected = naf_pow(f, e);
                    EXPECT_EQ(regular_pow(f, e, 7, &ops), expected);
                    if (e >= 0) {
                        EXPECT_EQ(comb_pow(t, e, &ops), expected);
                    }
                }
            }
        }
    }
}

// The selection reads every entry and returns the chosen one, its b
// negated on request except for b = a.
TEST(RegularSelect, TakesTheChosenEntry) {
    std::vector<Form> owned = {Form(1, 1), Form(2, -1), Form(mpz_class("123456789012345678901234567890"), -7),
                               Form(5, 5), Form(3, 0)};
    std::vector<qform> forms;
    for (Form &f : owned) forms.push_back(f.f);
    const size_t width = kolvane::flat_width(forms.data(), forms.size());
    EXPECT_EQ(width, 2u);  // the 97-bit a
    std::vector<mp_limb_t> table(forms.size() * kolvane::flat_stride(width));
    kolvane::flatten(table.data(), forms.data(), forms.size(), width);
    for (size_t i = 0; i < owned.size(); ++i) {
        for (unsigned neg : {0u, 1u}) {
            Form r;
            kolvane::counters = {};
            kolvane::select_form(&r, table.data(), forms.size(), width, i, neg);
            const mpz_class b = owned[i].b();
            EXPECT_EQ(r, Form(owned[i].a(), neg && b != owned[i].a() ? mpz_class(-b) : b));
            EXPECT_EQ(kolvane::counters.table_entries_read, forms.size());
        }
    }
}

// Every split of an entry into scanned bands (strides of 8 to 64 limbs):
// each entry comes back whole, the largest and the smaller ones alike.
TEST(RegularSelect, TakesTheChosenEntryOfEveryWidth) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(20);
    for (size_t width : {1u, 3u, 7u, 11u, 15u, 19u, 23u, 27u, 31u}) {
        std::vector<Form> owned;
        for (size_t j = 0; j < 7; ++j) {
            const mpz_class a = rng.get_z_bits(static_cast<mp_bitcnt_t>(64 * width - 20 * (j % 3))) | 1;
            const mpz_class b = rng.get_z_range(a) * (j % 2 ? -1 : 1);
            owned.emplace_back(a, b);
        }
        owned[3] = Form(pow2(64 * width - 1), pow2(64 * width - 1));  // the widest, b = a
        std::vector<qform> forms;
        for (Form &f : owned) forms.push_back(f.f);
        ASSERT_EQ(kolvane::flat_width(forms.data(), forms.size()), width);
        std::vector<mp_limb_t> table(forms.size() * kolvane::flat_stride(width));
        kolvane::flatten(table.data(), forms.data(), forms.size(), width);
        for (size_t i = 0; i < owned.size(); ++i) {
            Form r;
            kolvane::select_form(&r, table.data(), forms.size(), width, i, 1);
            const mpz_class b = owned[i].b();
            EXPECT_EQ(r, Form(owned[i].a(), b != owned[i].a() ? mpz_class(-b) : b))
                << "width " << width << ", entry " << i;
        }
    }
}

// The wipe clears the limbs above the value's size too, which mpz_set_ui
// would leave as they were; is_wiped sees them.
TEST(RegularWipe, ClearsEveryAllocatedLimb) {
    mpz_class x = pow2(1000) - 1;
    EXPECT_FALSE(kolvane::is_wiped(x.get_mpz_t()));
    x = 0;
    EXPECT_FALSE(kolvane::is_wiped(x.get_mpz_t())) << "stale limbs not seen";
    kolvane::wipe(x.get_mpz_t());
    EXPECT_TRUE(kolvane::is_wiped(x.get_mpz_t()));
}

}  // namespace
