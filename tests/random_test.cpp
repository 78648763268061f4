// Square roots modulo primes, and random forms checked against an
// independent replay of their candidate draws.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "classgroup/internal.h"
#include "support.h"

using test::Form;

namespace {

// ---------------------------------------------------------------- sqrt_mod_prime

std::vector<unsigned long> primes_below(unsigned long n) {
    std::vector<bool> composite(n, false);
    std::vector<unsigned long> out;
    for (unsigned long i = 2; i < n; ++i) {
        if (composite[i]) continue;
        out.push_back(i);
        for (unsigned long j = i * i; j < n; j += i) composite[j] = true;
    }
    return out;
}

// Calls sqrt_mod_prime with root preset to a sentinel.
int call_sqrt(mpz_class &root, const mpz_class &a, const mpz_class &p) {
    root = -777;
    return sqrt_mod_prime(root.get_mpz_t(), a.get_mpz_t(), p.get_mpz_t());
}

struct SqrtCase {
    long a, p;
    int status;
    long root;  // -777: left unchanged
};

const SqrtCase sqrt_cases[] = {
    {2, 7, 1, 4},         // p = 3 (mod 4)
    {4, 5, 1, 3},         // p = 5 (mod 8), a^((p-1)/4) = -1
    {1, 5, 1, 1},         // p = 5 (mod 8), a^((p-1)/4) = 1
    {-23, 13, 1, 9},      // p = 5 (mod 8), negative a
    {2, 17, 1, 6},        // Tonelli-Shanks, non-residue 3
    {-23, 73, 1, 59},     // Tonelli-Shanks, non-residue 5
    {-23, 5, -1, -777},   // not a square
    {-23, 23, 0, 0},      // p divides a
    {-23, 2, 1, 1},       // p = 2, odd a
    {8, 2, 0, 0},         // p = 2, even a
};

TEST(SqrtModPrime, KnownCases) {
    for (const SqrtCase &c : sqrt_cases) {
        mpz_class root;
        EXPECT_EQ(call_sqrt(root, c.a, c.p), c.status) << c.a << " mod " << c.p;
        EXPECT_EQ(root, c.root) << c.a << " mod " << c.p;
    }
}

// For p = 2 and every prime of each residue class below a few thousand,
// every residue a in -p .. p - 1: the status against the table of squares,
// and each root in (0, p) squaring back to a.
TEST(SqrtModPrime, EveryResidueOfSmallPrimes) {
    std::map<unsigned long, int> classes;  // p mod 8 -> primes seen
    for (unsigned long p : primes_below(2500)) {
        ++classes[p % 8];
        std::vector<bool> square(p, false);
        for (unsigned long x = 1; x < p; ++x) square[x * x % p] = true;
        const mpz_class P(p);
        for (long a = -static_cast<long>(p); a < static_cast<long>(p); ++a) {
            const unsigned long r = static_cast<unsigned long>((a % static_cast<long>(p) + p) % p);
            const int expected = r == 0 ? 0 : square[r] ? 1 : -1;
            mpz_class root;
            ASSERT_EQ(call_sqrt(root, a, P), expected) << a << " mod " << p;
            if (expected == -1) {
                ASSERT_EQ(root, -777) << a << " mod " << p;
            } else if (expected == 0) {
                ASSERT_EQ(root, 0) << a << " mod " << p;
            } else {
                ASSERT_TRUE(root > 0 && root < P) << a << " mod " << p;
                ASSERT_EQ((root * root - a) % P, 0) << a << " mod " << p;
            }
        }
    }
    EXPECT_GT(classes[3] + classes[7], 100);
    EXPECT_GT(classes[5], 50);
    EXPECT_GT(classes[1], 50);
}

// Large primes p = k·2^e + 1 (k odd), so the class of p and, for
// Tonelli-Shanks, the depth e of the 2-part are chosen: squares give roots,
// squares times a non-residue give -1.
TEST(SqrtModPrime, LargePrimesOfChosenTwoPart) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(20240601);
    for (unsigned e : {1u, 2u, 3u, 5u, 20u, 64u, 130u}) {
        mpz_class p;
        do {
            mpz_class k = rng.get_z_bits(190) | 1;
            p = (k << e) + 1;
        } while (mpz_probab_prime_p(p.get_mpz_t(), 30) == 0);
        mpz_class z = 2;  // the least non-residue, found by Euler's criterion
        for (;; ++z) {
            mpz_class t;
            mpz_class half = (p - 1) / 2;
            mpz_powm(t.get_mpz_t(), z.get_mpz_t(), half.get_mpz_t(), p.get_mpz_t());
            if (t == p - 1) break;
        }
        for (int i = 0; i < 40; ++i) {
            const mpz_class x = rng.get_z_range(p - 1) + 1;
            mpz_class a = x * x % p;
            if (i % 2) a -= p;  // a negative representative
            mpz_class root;
            ASSERT_EQ(call_sqrt(root, a, p), 1) << "e = " << e;
            ASSERT_TRUE(root > 0 && root < p);
            ASSERT_EQ((root * root - a) % p, 0) << "e = " << e;
            const mpz_class n = a * z;
            ASSERT_EQ(call_sqrt(root, n, p), -1) << "e = " << e;
            ASSERT_EQ(root, -777);
        }
    }
}

// ---------------------------------------------------------------- qform_random

uint64_t accepted_forms() { return kolvane::counters.random_prime_forms; }

// |D| of exactly `bits` bits (bits >= 3), through the prime generator.
mpz_class disc_of_bits(unsigned bits) {
    mpz_class D;
    EXPECT_EQ(disc_generate_prime(D.get_mpz_t(), bits - 2), 0);
    return D;
}

// m + floor(m/8) for m = ceil(bits / 32).
unsigned long expected_count(const mpz_class &D) {
    const unsigned long m = (mpz_sizeinbase(D.get_mpz_t(), 2) + 31) / 32;
    return m + m / 8;
}

enum class Outcome { not_prime, kronecker, divides, skipped, accepted };

// What one candidate turned into, in the replay.
struct Seen {
    unsigned long p;
    Outcome outcome;
    Form form;  // the prime form before its sign, when accepted
};

bool is_prime(unsigned long n) {
    if (n < 2) return false;
    for (unsigned long d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

// Replays qform_random for one D from a copy of the random state: each
// candidate is judged by trial division and by test::prime_form's search
// for the root of D modulo 4p, the forms are composed classically, and the
// replay keeps its own copy of the state so that draws can be compared
// afterwards.
class Replay {
  public:
    explicit Replay(const mpz_class &D) : D_(D) {}

    // Takes a new copy of the library's random state.
    void sync() { state_.take(); }

    // The expected result of the qform_random call that starts from the
    // copied state; every candidate goes into `seen`.
    Form run(std::vector<Seen> &seen) {
        Form result;
        qform_set_unit(&result);
        for (unsigned long accepted = 0; accepted < expected_count(D_);) {
            const unsigned long r = gmp_urandomb_ui(state_.s, 15);
            const unsigned long p = r == 0 ? 2 : 2 * r + 1;
            Form f;
            const Outcome o = judge(p, f);
            seen.push_back({p, o, f});
            if (o != Outcome::accepted) continue;
            if (gmp_urandomb_ui(state_.s, 1)) f.set(f.a(), -f.b());
            qform_compose_classic(&result, &result, &f);
            ++accepted;
        }
        return result;
    }

    // Draws n candidates without looking at them.
    void skip_candidates(unsigned long n) {
        for (unsigned long i = 0; i < n; ++i) gmp_urandomb_ui(state_.s, 15);
    }

    // The next 64 bits of the replay's state.
    unsigned long next_bits() { return gmp_urandomb_ui(state_.s, 64); }

  private:
    Outcome judge(unsigned long p, Form &f) {
        if (!is_prime(p)) return Outcome::not_prime;
        if (p == 2) {
            const unsigned long r = mpz_class(D_ % 16 + 16).get_ui() % 16;
            if (r % 8 == 5) return Outcome::kronecker;
            if (r % 8 == 4 || r == 0) return Outcome::skipped;
            f.set(2, r % 2);
            return Outcome::accepted;
        }
        if (mpz_divisible_ui_p(D_.get_mpz_t(), p)) return Outcome::divides;
        const Form &g = prime_form(p);
        if (g.a() == 0) return Outcome::kronecker;
        f = g;
        qform_reduce(&f, &f);
        return Outcome::accepted;
    }

    // test::prime_form of p: (p, b) with the least b > 0 of b^2 = D (mod
    // 4p), which is below p and of D's parity, or (0, 0); remembered per prime.
    const Form &prime_form(unsigned long p) {
        const auto known = forms_.find(p);
        if (known != forms_.end()) return known->second;
        return forms_.emplace(p, test::prime_form(D_, p)).first->second;
    }

    mpz_class D_;
    test::StateCopy state_;
    std::map<unsigned long, Form> forms_;
};

// Runs qform_random once on the current D, checks it against the replay
// (the result and the position of the random stream afterwards), and
// returns the result.
Form checked_random(Replay &replay, const mpz_class &D, std::vector<Seen> &seen) {
    replay.sync();
    Form got;
    const uint64_t before = accepted_forms();
    qform_random(&got);
    const Form expected = replay.run(seen);
    EXPECT_EQ(got, expected) << "D = " << D;
    EXPECT_EQ(accepted_forms() - before, expected_count(D)) << "D = " << D;
    EXPECT_EQ(gmp_urandomb_ui(rand_state, 64), replay.next_bits()) << "D = " << D;
    return got;
}

struct NamedCandidate {
    unsigned long p;
    Outcome outcome;
    long a, b;  // the prime form (before its sign), when accepted
};

struct NamedCase {
    long D;
    std::vector<NamedCandidate> candidates;
};

// The candidates whose fate is known for small discriminants.
const NamedCase named_cases[] = {
    {-23, {{2, Outcome::accepted, 2, 1}, {3, Outcome::accepted, 2, -1},
           {5, Outcome::kronecker, 0, 0}, {23, Outcome::divides, 0, 0}}},
    {-163, {{2, Outcome::kronecker, 0, 0}, {3, Outcome::kronecker, 0, 0},
            {37, Outcome::kronecker, 0, 0}, {41, Outcome::accepted, 1, 1},
            {163, Outcome::divides, 0, 0}}},
    {-24, {{2, Outcome::accepted, 2, 0}, {3, Outcome::divides, 0, 0},
           {5, Outcome::accepted, 2, 0}, {7, Outcome::accepted, 1, 0}}},
    {-20, {{2, Outcome::skipped, 0, 0}, {3, Outcome::accepted, 2, 2}}},
    {-48, {{2, Outcome::skipped, 0, 0}, {7, Outcome::accepted, 3, 0}}},
};

// Checks a replayed candidate against the named ones of its case; a named
// candidate that has been drawn leaves `pending`.
void check_named(const Seen &s, const NamedCase &c, std::set<unsigned long> &pending) {
    for (const NamedCandidate &n : c.candidates) {
        if (n.p != s.p) continue;
        EXPECT_EQ(s.outcome, n.outcome) << "D = " << c.D << ", p = " << n.p;
        if (n.outcome == Outcome::accepted) {
            EXPECT_EQ(s.form, Form(n.a, n.b)) << "D = " << c.D << ", p = " << n.p;
        }
        pending.erase(n.p);
    }
}

// Each small discriminant takes one prime form: many calls agree with the
// replay, until every named candidate has been drawn (an accepted one is
// then the form of its call), each with its stated fate.
TEST(QformRandom, SmallDiscriminantsFollowTheirCandidates) {
    for (const NamedCase &c : named_cases) {
        const mpz_class D = c.D;
        test::set_disc(D);
        std::set<unsigned long> pending;
        for (const NamedCandidate &n : c.candidates) pending.insert(n.p);
        std::set<unsigned long> accepted;
        Replay replay(D);
        for (int call = 0; call < 1000000 && !pending.empty(); ++call) {
            std::vector<Seen> seen;
            const Form got = checked_random(replay, D, seen);
            ASSERT_TRUE(test::is_reduced(got, D)) << got;
            ASSERT_TRUE(test::is_primitive(got.a(), got.b(), D)) << got;
            for (const Seen &s : seen) {
                if (s.outcome == Outcome::accepted) accepted.insert(s.p);
                check_named(s, c, pending);
            }
            if (c.D == -163) {
                ASSERT_EQ(got, Form(1, 1));  // class number 1
            }
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_TRUE(pending.empty()) << "D = " << c.D;
        if (c.D == -163) {
            EXPECT_EQ(*accepted.begin(), 41u);
        }
    }
}

// Larger discriminants of every residue class: the composite of many prime
// forms agrees with the classical replay.
TEST(QformRandom, LargeDiscriminantsAgreeWithReplay) {
    std::vector<mpz_class> discs;
    for (unsigned bits : {64u, 512u, 1024u}) {
        discs.push_back(disc_of_bits(bits));       // 1 (mod 4)
        discs.push_back(4 * disc_of_bits(bits));   // 4 (mod 8)
        discs.push_back(8 * disc_of_bits(bits));   // 8 (mod 16)
        discs.push_back(16 * disc_of_bits(bits));  // 0 (mod 16)
    }
    for (const mpz_class &D : discs) {
        test::set_disc(D);
        Replay replay(D);
        for (int i = 0; i < 3; ++i) {
            std::vector<Seen> seen;
            const Form got = checked_random(replay, D, seen);
            ASSERT_TRUE(test::is_reduced(got, D)) << "D = " << D;
        }
    }
}

// The number of prime forms depends on |D| in 32-bit words, not on limbs.
TEST(QformRandom, PrimeFormCountFollowsThirtyTwoBitWords) {
    const struct { unsigned bits; unsigned long count; } cases[] = {
        {9, 1}, {31, 1}, {32, 1}, {33, 2}, {64, 2}, {65, 3}, {256, 9},
        {512, 18}, {513, 19}, {1024, 36}, {1025, 37}, {2048, 72},
    };
    for (const auto &c : cases) {
        const mpz_class D = disc_of_bits(c.bits);
        ASSERT_EQ(mpz_sizeinbase(D.get_mpz_t(), 2), c.bits);
        test::set_disc(D);
        const uint64_t before = accepted_forms();
        Form got;
        qform_random(&got);
        EXPECT_EQ(accepted_forms() - before, c.count) << c.bits << " bits";
        EXPECT_TRUE(test::is_reduced(got, D)) << c.bits << " bits";
    }
}

// Over all small discriminants, fundamental or not, every result is a
// reduced primitive form of D, and a D of at most 32 bits takes one form.
TEST(QformRandom, ResultsAreReducedPrimitiveFormsOfSmallDiscriminants) {
    for (long d : test::discriminants(-3000)) {
        const mpz_class D = d;
        test::set_disc(D);
        for (int i = 0; i < 4; ++i) {
            const uint64_t before = accepted_forms();
            Form got;
            qform_random(&got);
            ASSERT_EQ(accepted_forms() - before, 1u) << "D = " << d;
            ASSERT_TRUE(test::is_reduced(got, D)) << "D = " << d << ": " << got;
            ASSERT_TRUE(test::is_primitive(got.a(), got.b(), D)) << "D = " << d << ": " << got;
        }
    }
}

// The draws are spread over the class group: for D = -47 (class number 5)
// every class turns up.
TEST(QformRandom, ReachesEveryClass) {
    const mpz_class D = -47;
    test::set_disc(D);
    const std::vector<Form> all = test::reduced_forms(-47);
    ASSERT_EQ(all.size(), 5u);
    std::set<std::pair<long, long>> hit;
    for (int i = 0; i < 400; ++i) {
        Form got;
        qform_random(&got);
        hit.insert({got.a().get_si(), got.b().get_si()});
    }
    EXPECT_EQ(hit.size(), all.size());
}

// A discriminant divisible by every odd prime below 2^16, and = 4 (mod 8)
// so that 2 is skipped, accepts no candidate: the call ends after its draw
// limit of 2^20 + 2^8 (m + floor(m/8)) with the unit form.
TEST(QformRandom, DrawLimitEndsCallWithoutAcceptedForms) {
    mpz_class D = -4;
    for (unsigned long p : primes_below(1ul << 16))
        if (p > 2) D *= p;
    test::set_disc(D);
    Replay replay(D);
    const uint64_t before = accepted_forms();
    Form got(5, 5);
    qform_random(&got);
    EXPECT_EQ(got, Form(1, 0));
    EXPECT_EQ(accepted_forms(), before);
    const unsigned long limit = (1ul << 20) + (1ul << 8) * expected_count(D);
    replay.skip_candidates(limit);
    EXPECT_EQ(gmp_urandomb_ui(rand_state, 64), replay.next_bits());
}

}  // namespace
