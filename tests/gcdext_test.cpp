// The extended gcd on limbs (classgroup/gcdext.h) against
// mpz_gcdext: the same g and the same cofactor of b, bit for bit, on random
// operands of every size up to 8192 bits and on operands built against its
// steps (every quotient 1, single huge quotients, gcd > 1, tiny and equal
// operands, limb boundaries).
#include <gtest/gtest.h>

#include <vector>

#include "classgroup/gcdext.h"
#include "support.h"

namespace {

// Runs both on (b, a), 0 < b < a, and counts the disagreements, reporting
// the first few; where the limb-level function declines (a/g <= 2), checks
// that a/g <= 2.
class GcdAgreement : public testing::Test {
protected:
    long mismatches = 0, declined = 0;
    mpz_class g_ref, v_ref;

    void check(const mpz_class &a, const mpz_class &b) {
        const mp_size_t an = static_cast<mp_size_t>(mpz_size(a.get_mpz_t()));
        const mp_size_t bn = static_cast<mp_size_t>(mpz_size(b.get_mpz_t()));
        namespace gcdext = kolvane::gcdext;
        std::vector<mp_limb_t> scratch(static_cast<size_t>(gcdext::inverse_scratch(an))),
            gp(static_cast<size_t>(an)), vp(static_cast<size_t>(an));
        mp_size_t vn = 0;
        const mp_size_t gn = gcdext::inverse(gp.data(), vp.data(), &vn,
                                                mpz_limbs_read(a.get_mpz_t()), an,
                                                mpz_limbs_read(b.get_mpz_t()), bn, scratch.data());
        mpz_gcdext(g_ref.get_mpz_t(), v_ref.get_mpz_t(), nullptr, b.get_mpz_t(), a.get_mpz_t());
        if (gn == 0) {
            ++declined;
            if (a / g_ref > 2 && ++mismatches <= 5)
                ADD_FAILURE() << "declined a=" << a << " b=" << b;
            return;
        }
        mpz_class g, v;
        mpz_import(g.get_mpz_t(), static_cast<size_t>(gn), -1, sizeof(mp_limb_t), 0, 0, gp.data());
        mpz_import(v.get_mpz_t(), static_cast<size_t>(vn < 0 ? -vn : vn), -1, sizeof(mp_limb_t),
                   0, 0, vp.data());
        if (vn < 0) v = -v;
        if ((g != g_ref || v != v_ref) && ++mismatches <= 5)
            ADD_FAILURE() << "a=" << a << " b=" << b << "\n ours: g=" << g << " v=" << v
                          << "\n GMP:  g=" << g_ref << " v=" << v_ref;
    }
    // (a, b) and, where b < a stays true, the pair scaled by a common factor.
    void check_scaled(const mpz_class &a, const mpz_class &b, const mpz_class &f) {
        check(a, b);
        check(a * f, b * f);
    }
};

// The continuant of the quotients, built from the back: (num, den) is the
// pair whose Euclid's quotients are qs.
std::pair<mpz_class, mpz_class> continuant(const std::vector<mpz_class> &qs) {
    mpz_class num = 1, den = 0;
    for (auto it = qs.rbegin(); it != qs.rend(); ++it) {
        const mpz_class next = *it * num + den;
        den = num;
        num = next;
    }
    return {num, den};
}

}  // namespace

// Random a of 2 to 8192 bits, most of them at or near limb boundaries, b
// below it, and forms' own operands (b of about a's size, gcd 1 mostly).
TEST_F(GcdAgreement, RandomOperandsOfEverySize) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(2020);
    std::vector<unsigned> sizes;
    for (unsigned bits = 2; bits <= 200; ++bits) sizes.push_back(bits);
    for (unsigned limbs = 4; limbs <= 128; limbs *= 2)
        for (int d : {-1, 0, 1}) sizes.push_back(64 * limbs + static_cast<unsigned>(d));
    for (unsigned bits : {513u, 1000u, 1537u, 3072u, 6000u}) sizes.push_back(bits);
    for (unsigned bits : sizes) {
        const int count = bits <= 200 ? 60 : bits <= 2100 ? 20 : 4;
        for (int i = 0; i < count; ++i) {
            const mpz_class a = rng.get_z_bits(bits) + 2;
            mpz_class b = rng.get_z_range(a - 1) + 1;
            if (i % 3 == 1) b = a - rng.get_z_range(a / 2 + 1) - 1;  // b near a: a first quotient 1
            check_scaled(a, b, rng.get_z_bits(1 + i % 100) + 1);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Every quotient 1 (consecutive Fibonacci numbers, the longest run of steps
// for their size), one huge quotient at every position, quotients about a
// limb, half a limb and two limbs, and runs of each at both ends.
TEST_F(GcdAgreement, AdversarialQuotients) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(99);
    mpz_class f0 = 1, f1 = 2;
    for (int i = 0; i < 12000; ++i) {
        const mpz_class f2 = f0 + f1;
        f0 = f1;
        f1 = f2;
        if (i % 97 == 0 || i < 200) {
            check_scaled(f1, f0, 3);
            check(f1, f0 + 1);
            check(f1 * f1, f0 * f0);
        }
    }
    for (unsigned big : {30u, 31u, 32u, 33u, 62u, 63u, 64u, 65u, 127u, 128u, 129u, 500u, 3000u}) {
        for (int pos : {0, 1, 2, 10, 40, 79}) {
            std::vector<mpz_class> qs;
            for (int i = 0; i < 80; ++i)
                qs.push_back(i == pos ? mpz_class((mpz_class(1) << big) + rng.get_z_bits(16))
                                      : mpz_class(rng.get_z_range(4) + 1));
            const auto [num, den] = continuant(qs);
            check_scaled(num, den, 7);
            check(num, den - 1);
        }
    }
    // Only huge quotients; then a single one between long runs of 1.
    std::vector<mpz_class> qs;
    for (int i = 0; i < 30; ++i) qs.push_back((mpz_class(1) << (60 + 3 * i)) + i);
    check(continuant(qs).first, continuant(qs).second);
    qs.assign(300, 1);
    qs[150] = mpz_class(1) << 200;
    check(continuant(qs).first, continuant(qs).second);
    EXPECT_EQ(mismatches, 0);
}

// Leading limbs with a palindromic continued fraction over limbs of zeros
// and of ones (test::palindromic_pairs): the steps' error bounds met
// exactly.
TEST_F(GcdAgreement, RemaindersAtTheirCofactors) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(41);
    for (unsigned low : {1u, 2u, 3u, 6u})
        for (const auto &[a, b] : test::palindromic_pairs(rng, 300, low)) check(a, b);
    EXPECT_EQ(mismatches, 0);
}

// Small and degenerate operands: b = 1, b = a - 1, b dividing a (g = b,
// declined where a/b <= 2), powers of two, a = 2b ± 1, g = a/3, and every
// pair below 300 exhaustively.
TEST_F(GcdAgreement, TinyEqualAndDegenerateOperands) {
    for (long a = 2; a < 300; ++a)
        for (long b = 1; b < a; ++b) check(a, b);
    for (unsigned bits : {63u, 64u, 65u, 128u, 129u, 1024u, 4096u}) {
        const mpz_class P = mpz_class(1) << bits;
        for (const mpz_class &b : std::vector<mpz_class>{1, 2, 3, P / 2, P / 2 + 1, P / 2 - 1,
                                                         P / 3, P - 1, P - 2})
            check(P, b);
        const mpz_class q = P / 3 + 1;
        check(2 * q + 1, q);
        check(2 * q - 1, q);
        check(2 * q, q);      // a/g = 2: declined
        check(3 * q, q);      // g = b
        check(3 * q, 2 * q);  // g = a/3
        check(P + 1, P);
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(declined, 0);
}

// What NUDUPL and NUCOMP call: b of either sign, 0 and ±a included (where
// the limbs decline and mpz_gcdext answers), into a store that starts
// empty and grows.
TEST(GcdCofactor, SignedOperandsAgreeWithGmp) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(5);
    mpz_class g, v, g_ref, v_ref, store;
    for (unsigned bits : {1u, 2u, 7u, 64u, 65u, 200u, 1024u, 3000u}) {
        for (int i = 0; i < 40; ++i) {
            const mpz_class a = rng.get_z_bits(bits) + 1;
            mpz_class b = rng.get_z_range(a + 1) * (rng.get_z_bits(3) + 1);  // gcd > 1 at times
            if (b > a) b = a;
            for (const mpz_class &s : std::vector<mpz_class>{b, -b, 0, a, -a, 1, -1}) {
                kolvane::gcdext_cofactor(g.get_mpz_t(), v.get_mpz_t(), s.get_mpz_t(), a.get_mpz_t(),
                                         store.get_mpz_t());
                mpz_gcdext(g_ref.get_mpz_t(), v_ref.get_mpz_t(), nullptr, s.get_mpz_t(),
                           a.get_mpz_t());
                ASSERT_EQ(g, g_ref) << "a=" << a << " b=" << s;
                ASSERT_EQ(v, v_ref) << "a=" << a << " b=" << s;
            }
        }
    }
}
