// The partial extended Euclidean algorithm: the library's batched steps
// against a plain one-division-per-step reference, on known answers, on
// random inputs of every realistic size and on inputs built to stress the
// batching (huge quotients, remainders right at the bound, signs, the
// hand-over from the steps on leading limbs to single-limb batches); and
// the passes that apply the steps' matrices, against integer arithmetic.
#include <gtest/gtest.h>

#include <vector>

#include "classgroup/euclid_steps.h"
#include "classgroup/gcdext.h"
#include "classgroup/nucomp.h"
#include "support.h"

namespace {

struct Outputs {
    mpz_class R1, C1, R0, C0;
    bool operator==(const Outputs &o) const {
        return R1 == o.R1 && C1 == o.C1 && R0 == o.R0 && C0 == o.C0;
    }
};

std::ostream &operator<<(std::ostream &os, const Outputs &o) {
    return os << "R1=" << o.R1 << " C1=" << o.C1 << " R0=" << o.R0 << " C0=" << o.C0;
}

// Working integers of both sides, allocated once: the loops below run
// millions of cases.
struct Euclid {
    mpz_t R1, C1, R0, C0, q, t;
    unsigned long steps = 0;  // of the reference
    Euclid() { mpz_inits(R1, C1, R0, C0, q, t, nullptr); }
    ~Euclid() { mpz_clears(R1, C1, R0, C0, q, t, nullptr); }
    Euclid(const Euclid &) = delete;
    Euclid &operator=(const Euclid &) = delete;

    // Euclid's algorithm with floor quotients on (A, k), one division per
    // step while |R1| > L, then the sign correction for an odd number of
    // steps.
    void reference(const mpz_t A, const mpz_t k, const mpz_t L) {
        mpz_set(R0, A);
        mpz_set_ui(C0, 0);
        mpz_set(R1, k);
        mpz_set_ui(C1, 1);
        steps = 0;
        while (mpz_cmpabs(R1, L) > 0) {
            mpz_fdiv_qr(q, t, R0, R1);
            mpz_submul(C0, q, C1);
            mpz_swap(C0, C1);
            mpz_swap(R0, R1);
            mpz_swap(R1, t);
            ++steps;
        }
        if (steps & 1) {
            mpz_neg(R1, R1);
            mpz_neg(C1, C1);
        }
    }
    void reference(const mpz_class &A, const mpz_class &k, const mpz_class &L) {
        reference(A.get_mpz_t(), k.get_mpz_t(), L.get_mpz_t());
    }
    // partial_euclid reads its bound L from nucomp_bound.
    void library(const mpz_t A, const mpz_t k, const mpz_t L) {
        mpz_set(nucomp_bound, L);
        kolvane::partial_euclid(R1, C1, R0, C0, A, k);
    }
    void library(const mpz_class &A, const mpz_class &k, const mpz_class &L) {
        library(A.get_mpz_t(), k.get_mpz_t(), L.get_mpz_t());
    }
    Outputs outputs() const {
        return {mpz_class(R1), mpz_class(C1), mpz_class(R0), mpz_class(C0)};
    }
};

// partial_euclid reads nucomp_bound; these tests set it and put back the
// value of the current discriminant afterwards.
class PartialEuclid : public testing::Test {
protected:
    void SetUp() override { saved_ = mpz_class(nucomp_bound); }
    void TearDown() override { mpz_set(nucomp_bound, saved_.get_mpz_t()); }

private:
    mpz_class saved_;
};

// The two agree on (A, k, L); counts the mismatches, reporting the first few.
class Agreement : public PartialEuclid {
protected:
    Euclid lib, ref;
    long mismatches = 0;

    void check(const mpz_t A, const mpz_t k, const mpz_t L) {
        lib.library(A, k, L);
        ref.reference(A, k, L);
        if (mpz_cmp(lib.R1, ref.R1) == 0 && mpz_cmp(lib.C1, ref.C1) == 0 &&
            mpz_cmp(lib.R0, ref.R0) == 0 && mpz_cmp(lib.C0, ref.C0) == 0)
            return;
        if (++mismatches <= 5)
            ADD_FAILURE() << "A=" << mpz_class(A) << " k=" << mpz_class(k)
                          << " L=" << mpz_class(L) << "\n library:   " << lib.outputs()
                          << "\n reference: " << ref.outputs();
    }
    void check(const mpz_class &A, const mpz_class &k, const mpz_class &L) {
        check(A.get_mpz_t(), k.get_mpz_t(), L.get_mpz_t());
    }

    // The remainders of the reference run on (A, k) with no bound, each of
    // which (and its neighbours) makes an adversarial bound.
    std::vector<mpz_class> remainders(const mpz_class &A, const mpz_class &k) {
        std::vector<mpz_class> out;
        mpz_class r0 = A, r1 = k, q, t;
        while (r1 != 0) {
            out.push_back(abs(r1));
            mpz_fdiv_qr(q.get_mpz_t(), t.get_mpz_t(), r0.get_mpz_t(), r1.get_mpz_t());
            r0 = r1;
            r1 = t;
        }
        return out;
    }

    // Bounds at, just below and just above the remainders of (A, k): all of
    // them, or about a hundred spread over a long sequence.
    void check_bounds_at_remainders(const mpz_class &A, const mpz_class &k) {
        const std::vector<mpz_class> rs = remainders(A, k);
        const size_t stride = rs.size() / 100 + 1;
        for (size_t i = 0; i < rs.size(); i += stride)
            for (int delta : {-1, 0, 1})
                if (rs[i] + delta >= 0) check(A, k, rs[i] + delta);
    }
};

#if defined(__SANITIZE_ADDRESS__)
constexpr long scale = 1;   // instrumented: a tenth of the cases
#else
constexpr long scale = 10;
#endif

}  // namespace

// Worked examples with L = 10 and A = 1000, A = 10 and L = 4, L = 0, and
// the partial Euclid of known compositions and squarings; the reference
// reproduces them, step count included.
TEST_F(PartialEuclid, KnownAnswers) {
    struct Case { long A, k, L; Outputs want; unsigned long steps; };
    const Case cases[] = {
        {1000, 377, 10, {-3, 61, 16, 8}, 5},
        {1000, -377, 10, {-3, -61, -16, 8}, 4},
        {1000, 5, 10, {5, 1, 1000, 0}, 0},
        {10, 5, 4, {0, 2, 5, 1}, 1},
        {1000, 0, 0, {0, 1, 1000, 0}, 0},
        {7, 1, 0, {0, 7, 1, 1}, 1},
        {17, 8, 7, {-1, 2, 8, 1}, 1},  // the squaring and composition of (34, -30), D = -3860
        {11, 5, 4, {-1, 2, 5, 1}, 1},  // the squaring of (11, -9), D = -447
    };
    Euclid lib, ref;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "A=" << c.A << " k=" << c.k << " L=" << c.L);
        const mpz_class A(c.A), k(c.k), L(c.L);
        lib.library(A, k, L);
        EXPECT_EQ(lib.outputs(), c.want);
        ref.reference(A, k, L);
        EXPECT_EQ(ref.outputs(), c.want);
        EXPECT_EQ(ref.steps, c.steps);
    }
}

// Random moduli up to 3072 bits and start values in (-A/2, A/2], as NUCOMP
// passes them, against the reference; and the invariants the composition
// relies on: R1 = C1·k, R0 = C0·k (mod A), R0·C1 - R1·C0 = A, |R1| <= L,
// and |R0| > L once a step has been made.
TEST_F(PartialEuclid, AgreesWithReferenceAndKeepsInvariants) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(4242);
    Euclid lib, ref;
    for (unsigned bits : {8u, 33u, 64u, 200u, 1024u, 3072u}) {
        for (int i = 0; i < 20; ++i) {
            mpz_class A = rng.get_z_bits(bits) + 1;
            mpz_class k = rng.get_z_range(A) - A / 2;
            mpz_class L;
            mpz_root(L.get_mpz_t(), A.get_mpz_t(), 2 + i % 3);  // steps of every length
            if (i == 0) L = 0;
            SCOPED_TRACE(testing::Message() << "A=" << A << " k=" << k << " L=" << L);
            lib.library(A, k, L);
            ref.reference(A, k, L);
            const Outputs x = lib.outputs();
            EXPECT_EQ(x, ref.outputs());
            EXPECT_EQ((x.R1 - x.C1 * k) % A, 0);
            EXPECT_EQ((x.R0 - x.C0 * k) % A, 0);
            EXPECT_EQ(x.R0 * x.C1 - x.R1 * x.C0, A);
            EXPECT_LE(abs(x.R1), L);
            EXPECT_EQ(x.C0 == 0, ref.steps == 0);
            if (ref.steps > 0) {
                EXPECT_GT(abs(x.R0), L);
            }
        }
    }
}

// About a million random A of 2 to 1600 bits, most of them small (exact
// single-digit steps and short batches), k its symmetric residue (what
// NUCOMP and NUDUPL pass) or anything in (-2A, 2A), and L about sqrt(A) as
// for a discriminant of A's size squared, or small, or random below A.
TEST_F(Agreement, RandomInputsOfEverySize) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(20240601);
    mpz_class A, k, L;
    struct Range { unsigned lo, hi; long count; };
    const Range ranges[] = {{2, 63, 40000 * scale}, {64, 200, 50000 * scale},
                            {200, 700, 6000 * scale}, {700, 1600, 800 * scale}};
    for (const Range &r : ranges) {
        for (long i = 0; i < r.count; ++i) {
            const unsigned bits = r.lo + static_cast<unsigned>(i % (r.hi - r.lo + 1));
            A = rng.get_z_bits(bits);
            A += 1;
            switch (i % 4) {
            case 0:
            case 1:  // symmetric residue, realistic L
                k = rng.get_z_range(A);
                if (2 * k > A) k -= A;
                mpz_sqrt(L.get_mpz_t(), A.get_mpz_t());
                L += rng.get_z_range(64) - 32;
                if (L < 0) L = 0;
                break;
            case 2:  // symmetric residue, small L
                k = rng.get_z_range(A);
                if (2 * k > A) k -= A;
                L = rng.get_z_range(8);
                break;
            default:  // any k, any L below A
                k = rng.get_z_range(4 * A) - 2 * A;
                L = rng.get_z_range(A);
                break;
            }
            check(A, k, L);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The bound placed at, just below and just above every remainder of the
// sequence: the batch must stop exactly where the plain steps stop.
TEST_F(Agreement, BoundAtEveryRemainder) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(7);
    for (unsigned bits : {64u, 65u, 127u, 128u, 129u, 300u, 1024u}) {
        for (int i = 0; i < 3; ++i) {
            const mpz_class A = rng.get_z_bits(bits) + 1;
            mpz_class k = rng.get_z_range(A);
            check_bounds_at_remainders(A, k);
            check_bounds_at_remainders(A, k - A);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The bound at every size from far below the remainders to just below A:
// the steps on leading limbs hand over to the single-limb batches a few
// bits above L, wherever that falls in the sequence, and with any k.
TEST_F(Agreement, BoundAtEverySizeAcrossTheHandover) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(13);
    for (unsigned bits : {130u, 200u, 513u, 1024u, 2048u}) {
        for (int i = 0; i < 3; ++i) {
            const mpz_class A = rng.get_z_bits(bits) + 1;
            mpz_class k = rng.get_z_range(A);
            if (i == 1) k -= A;          // k < 0: first steps before the sign is shared
            if (i == 2 && 2 * k > A) k -= A;
            const size_t abits = mpz_sizeinbase(A.get_mpz_t(), 2);
            for (size_t lbits = abits > 200 ? abits - 200 : 1; lbits < abits; ++lbits) {
                const mpz_class P = mpz_class(1) << lbits;
                for (const mpz_class &L : std::vector<mpz_class>{P - 1, P, P + rng.get_z_range(P)})
                    check(A, k, L);
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Inputs whose quotients the leading digits cannot decide, or that need the
// first step before any batch: huge quotients, all quotients 1, k = 0,
// Leading limbs with a palindromic continued fraction over limbs of zeros
// and of ones (test::palindromic_pairs): the steps' error bounds met
// exactly, with the bound far below and at every remainder.
TEST_F(Agreement, RemaindersAtTheirCofactors) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(43);
    for (unsigned low : {1u, 2u, 4u}) {
        for (const auto &[A, k] : test::palindromic_pairs(rng, 60, low)) {
            check(A, k, mpz_class(1));
            check(A, k, sqrt(A));
            check_bounds_at_remainders(A, k);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// k = ±1, |k| = L + 1, k = A/2, k >= A, A a power of two.
TEST_F(Agreement, AdversarialInputs) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(11);
    const mpz_class two = 2;
    std::vector<std::pair<mpz_class, mpz_class>> pairs;  // (A, k)
    for (unsigned bits : {62u, 63u, 64u, 65u, 128u, 1000u, 1600u}) {
        const mpz_class P = mpz_class(1) << bits;  // A a power of two
        for (const mpz_class &k : std::vector<mpz_class>{0, 1, -1, 3, -3, P / 2, -(P / 2), P / 2 - 1, P / 3, P - 1,
                                   P, P + 1, 3 * P, -P, -P - 1})
            pairs.emplace_back(P, k);
        const mpz_class A = rng.get_z_bits(bits) + 1;
        for (const mpz_class &k : std::vector<mpz_class>{1, -1, A / 2, -(A / 2), A / 2 + 1,
                                   A - 1, A, -A})
            pairs.emplace_back(A, k);
    }
    // Continued fractions with a huge partial quotient in the middle, or
    // with every quotient 1 (Fibonacci numbers).
    // Quotients near half a limb, a limb and two limbs end the steps on
    // leading limbs early or inside a quotient; 80 terms make numbers long enough
    // for them.
    for (unsigned big : {31u, 32u, 33u, 61u, 62u, 63u, 64u, 65u, 100u, 126u, 127u, 128u, 129u, 300u}) {
        for (int pos : {0, 1, 5, 20, 60}) {
            mpz_class num = 1, den = 0;  // the convergent built from the back
            for (int i = 80; i >= 0; --i) {
                const mpz_class qi = i == pos ? mpz_class((mpz_class(1) << big) + rng.get_z_bits(8))
                                              : mpz_class(rng.get_z_range(3) + 1);
                const mpz_class next = qi * num + den;
                den = num;
                num = next;
            }
            pairs.emplace_back(num, den);
            pairs.emplace_back(num, -den);
        }
    }
    mpz_class f0 = 1, f1 = 1;
    for (int i = 0; i < 2300; ++i) {
        const mpz_class f2 = f0 + f1;
        f0 = f1;
        f1 = f2;
        if (i % 100 == 99) pairs.emplace_back(f1, f0);
    }
    for (const auto &[A, k] : pairs) {
        for (const mpz_class &L : std::vector<mpz_class>{0, 1, abs(k) - 1, abs(k), sqrt(A)}) {
            if (L < 0) continue;
            check(A, k, L);
        }
        check_bounds_at_remainders(A, k);
    }
    EXPECT_EQ(mismatches, 0);
}

// Every matrix the Lehmer steps' certificate accepts passes the checks on
// the whole remainders: a weakened certificate keeps the results exact
// (the checks refuse its wrong matrices and slower steps take over), so
// agreement alone cannot see it, but the count of refusals can.  Random
// inputs of realistic sizes and the pairs at the certificate's edge, for
// the partial Euclid and for the extended gcd.
TEST_F(Agreement, CertifiedLehmerMatricesAreNeverRefused) {
    kolvane::euclid_steps::reset_refused_matrices();
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(29);
    std::vector<std::pair<mpz_class, mpz_class>> pairs;  // (A, k), 0 < k < A
    for (unsigned bits : {130u, 257u, 514u, 1027u, 2051u})
        for (int i = 0; i < 20 * scale; ++i) {
            const mpz_class A = rng.get_z_bits(bits) + 1;
            pairs.emplace_back(A, rng.get_z_range(A - 1) + 1);
        }
    for (unsigned low : {1u, 2u, 4u})
        for (const auto &[A, k] : test::palindromic_pairs(rng, 60, low))
            if (0 < k && k < A) pairs.emplace_back(A, k);
    mpz_class g, v, g_ref, v_ref, store;
    for (const auto &[A, k] : pairs) {
        check(A, k, mpz_class(1));
        check(A, k, sqrt(A));
        check(A, k - A, sqrt(A));
        kolvane::gcdext_cofactor(g.get_mpz_t(), v.get_mpz_t(), k.get_mpz_t(), A.get_mpz_t(),
                                 store.get_mpz_t());
        mpz_gcdext(g_ref.get_mpz_t(), v_ref.get_mpz_t(), nullptr, k.get_mpz_t(), A.get_mpz_t());
        if ((g != g_ref || v != v_ref) && ++mismatches <= 5)
            ADD_FAILURE() << "gcdext A=" << A << " k=" << k;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(kolvane::euclid_steps::refused_matrices(), 0u) << "of " << pairs.size() << " pairs";
}

namespace {

using kolvane::euclid_steps::limb;

mpz_class from_limbs(const std::vector<limb> &p) {
    mpz_class z;
    mpz_import(z.get_mpz_t(), p.size(), -1, sizeof(limb), 0, 0, p.data());
    return z;
}

limb random_limb(gmp_randclass &rng) { return mpz_class(rng.get_z_bits(64)).get_ui(); }

// Limbs of the kinds that carry and borrow most: random, all ones, zero,
// and a single top bit.
std::vector<limb> limbs_of_kind(int kind, size_t n, gmp_randclass &rng) {
    std::vector<limb> p(n);
    for (limb &l : p)
        l = kind == 0 ? random_limb(rng)
            : kind == 1 ? ~limb(0)
            : kind == 2 ? 0
                        : limb(1) << 63;
    return p;
}

}  // namespace

// The passes that apply the steps' matrices against GMP's integers: every
// length up to 24 limbs, operands and multipliers at the extremes, and
// differences that are negative, zero, or too long for n limbs.
TEST(ProductPass, AgreesWithIntegerArithmetic) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(23);
    const limb top = ~limb(0);
    long failures = 0;
    for (size_t n = 0; n <= 24; ++n)
        for (int kx = 0; kx < 4; ++kx)
            for (int ky = 0; ky < 4; ++ky)
                for (const auto &[u, v] : std::vector<std::pair<limb, limb>>{
                         {0, 0}, {1, 0}, {0, 1}, {1, 1}, {top, top}, {top, 1}, {1, top},
                         {top - 1, top}, {3, 5},
                         {random_limb(rng), random_limb(rng)}}) {
                    const std::vector<limb> x = limbs_of_kind(kx, n, rng), y = limbs_of_kind(ky, n, rng);
                    const mpz_class X = from_limbs(x), Y = from_limbs(y);
                    const mpz_class U(static_cast<unsigned long>(u)), V(static_cast<unsigned long>(v));
                    std::vector<limb> r(n + 2, 0x5a5a5a5a5a5a5a5a);
                    kolvane::euclid_steps::add_products(r.data(), x.data(), u, y.data(), v,
                                                        static_cast<mp_size_t>(n));
                    failures += from_limbs(r) != U * X + V * Y;
                    std::vector<limb> d(n);
                    const bool fits = kolvane::euclid_steps::sub_products(
                        d.data(), x.data(), u, y.data(), v, static_cast<mp_size_t>(n));
                    const mpz_class diff = U * X - V * Y, B = mpz_class(1) << (64 * n);
                    failures += fits != (diff >= 0 && diff < B);
                    mpz_class low;
                    mpz_fdiv_r_2exp(low.get_mpz_t(), diff.get_mpz_t(), 64 * n);
                    failures += from_limbs(d) != low;
                }
    EXPECT_EQ(failures, 0);
}
