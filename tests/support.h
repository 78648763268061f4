// Test helpers: RAII owners for forms, and small exact reference functions
// computed independently of the library's own arithmetic.
#ifndef KOLVANE_TESTS_SUPPORT_H
#define KOLVANE_TESTS_SUPPORT_H

#include <gmpxx.h>

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "base/secret.h"
#include "kolvane/classgroup.h"

// Defined in a build under AddressSanitizer, whose shadow memory and
// quarantine make measures of a process's memory meaningless.
#if defined(__SANITIZE_ADDRESS__)
#define KOLVANE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOLVANE_UNDER_ASAN 1
#endif
#endif

// Defined in a build under ThreadSanitizer, whose shadow memory grows with
// every page a process touches.
#if defined(__SANITIZE_THREAD__)
#define KOLVANE_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KOLVANE_UNDER_TSAN 1
#endif
#endif

namespace test {

// An owned qform, cleared on destruction.
struct Form {
    qform f;
    Form() { mpz_inits(f.a, f.b, nullptr); }
    Form(const mpz_class &a, const mpz_class &b) : Form() { set(a, b); }
    Form(const Form &o) : Form() { set(o.a(), o.b()); }
    Form &operator=(const Form &o) { set(o.a(), o.b()); return *this; }
    ~Form() { mpz_clears(f.a, f.b, nullptr); }
    void set(const mpz_class &a, const mpz_class &b) {
        mpz_set(f.a, a.get_mpz_t());
        mpz_set(f.b, b.get_mpz_t());
    }
    mpz_class a() const { return mpz_class(f.a); }
    mpz_class b() const { return mpz_class(f.b); }
    qform *operator&() { return &f; }
    const qform *operator&() const { return &f; }
    bool operator==(const Form &o) const {
        return mpz_cmp(f.a, o.f.a) == 0 && mpz_cmp(f.b, o.f.b) == 0;
    }
};

inline std::ostream &operator<<(std::ostream &os, const Form &x) {
    return os << "(" << x.a() << ", " << x.b() << ")";
}

// A form with its third coefficient, for unimodular transformations and
// reductions written out in the tests.
struct Abc {
    mpz_class a, b, c;
};

// An owned copy of the library's random state, taken at construction or by
// take() and put back by restore(); draws from s leave rand_state alone.
struct StateCopy {
    gmp_randstate_t s;
    StateCopy() { gmp_randinit_set(s, rand_state); }
    ~StateCopy() { gmp_randclear(s); }
    StateCopy(const StateCopy &) = delete;
    StateCopy &operator=(const StateCopy &) = delete;
    void take() {
        gmp_randclear(s);
        gmp_randinit_set(s, rand_state);
    }
    void restore() const {
        gmp_randclear(rand_state);
        gmp_randinit_set(rand_state, s);
    }
};

// For as long as it lives, the library's secrets (private exponents and
// ephemeral exponents) come from a state of the test's, seeded with seed,
// through the testing build's replay: take() copies that state and
// restore() puts the copy back, so that a test can draw the same secret
// twice or know it before the library draws it (next_bits).
struct ReplayedSecrets {
    gmp_randstate_t s, saved;
    explicit ReplayedSecrets(unsigned long seed) {
        gmp_randinit_mt(s);
        gmp_randseed_ui(s, seed);
        gmp_randinit_set(saved, s);
        kolvane::secret_replay = s;
    }
    ~ReplayedSecrets() {
        kolvane::secret_replay = nullptr;
        gmp_randclear(saved);
        gmp_randclear(s);
    }
    ReplayedSecrets(const ReplayedSecrets &) = delete;
    ReplayedSecrets &operator=(const ReplayedSecrets &) = delete;
    void take() {
        gmp_randclear(saved);
        gmp_randinit_set(saved, s);
    }
    void restore() {
        gmp_randclear(s);
        gmp_randinit_set(s, saved);
        kolvane::secret_replay = s;
    }
    // The next `bits` bits the library would draw, from a copy.
    mpz_class next_bits(size_t bits) const {
        gmp_randstate_t copy;
        gmp_randinit_set(copy, s);
        mpz_class x;
        mpz_urandomb(x.get_mpz_t(), copy, bits);
        gmp_randclear(copy);
        return x;
    }
};

// Makes D current through the library.
inline void set_disc(const mpz_class &D) { disc_set_current(D.get_mpz_t()); }

// The current discriminant.
inline mpz_class current_discriminant() {
    mpz_class D;
    disc_get_current(D.get_mpz_t());
    return D;
}

// A discriminant of `bits` bits drawn from rand_state as key generation
// draws it, made current.
inline mpz_class drawn_disc(uint32_t bits) {
    mpz_class D;
    EXPECT_EQ(disc_generate_pq(D.get_mpz_t(), bits), 0);
    set_disc(D);
    return D;
}

// Seeds both random states of a test, the library's and the test's own rng,
// with seed, so that its discriminants and forms are the same at every run.
inline void seed_both(unsigned long seed, gmp_randclass &rng) {
    gmp_randseed_ui(rand_state, seed);
    rng.seed(seed);
}

// The seeded prologue of the tests on large forms: both states seeded,
// then a discriminant of `bits` bits drawn and made current.
inline mpz_class seeded_disc(unsigned long seed, uint32_t bits, gmp_randclass &rng) {
    seed_both(seed, rng);
    return drawn_disc(bits);
}

inline mpz_class third(const mpz_class &a, const mpz_class &b, const mpz_class &D) {
    return (b * b - D) / (4 * a);
}

// Reduced: -a < b <= a, a <= c, b >= 0 when a = c (D < 0, a > 0).
inline bool is_reduced(const mpz_class &a, const mpz_class &b, const mpz_class &D) {
    if (a <= 0 || (b * b - D) % (4 * a) != 0) return false;
    const mpz_class c = third(a, b, D);
    if (!(-a < b && b <= a) || a > c) return false;
    return !(a == c && b < 0);
}
inline bool is_reduced(const Form &f, const mpz_class &D) { return is_reduced(f.a(), f.b(), D); }

// The reduced form of the positive definite (a, b) of D, by the textbook
// loop (translate b into (-a, a], swap the outer coefficients while a > c).
inline Abc reduced(mpz_class a, mpz_class b, const mpz_class &D) {
    for (;;) {
        mpz_class q;
        mpz_fdiv_q(q.get_mpz_t(), mpz_class(a - b).get_mpz_t(), mpz_class(2 * a).get_mpz_t());
        b += 2 * a * q;
        const mpz_class c = third(a, b, D);
        if (a > c) {  // (a, b, c) -> (c, -b, a)
            a = c;
            b = -b;
            continue;
        }
        if (a == c && b < 0) b = -b;
        return {a, b, c};
    }
}

// True when (a, b) is of order 1 or 2 in the class group: its reduced form
// has b = 0, b = a or a = c.
inline bool of_order_at_most_2(const mpz_class &a, const mpz_class &b, const mpz_class &D) {
    const Abc r = reduced(a, b, D);
    return r.b == 0 || r.b == r.a || r.a == r.c;
}

inline bool is_primitive(const mpz_class &a, const mpz_class &b, const mpz_class &D) {
    mpz_class g = gcd(a, b);
    g = gcd(g, third(a, b, D));
    return g == 1;
}

// Every reduced form of D < 0, enumerated from the definition; only the
// primitive ones unless all is set.
inline std::vector<Form> reduced_forms(long D, bool all = false) {
    std::vector<Form> out;
    const mpz_class Dz(D);
    for (long a = 1; 3 * a * a <= -D; ++a)
        for (long b = -a + 1; b <= a; ++b) {
            if (((b * b - D) % (4 * a)) != 0) continue;
            if (is_reduced(a, b, Dz) && (all || is_primitive(a, b, Dz))) out.emplace_back(a, b);
        }
    return out;
}

// The negative discriminants D >= lowest (D = 0, 1 mod 4).
inline std::vector<long> discriminants(long lowest) {
    std::vector<long> out;
    for (long D = -3; D >= lowest; --D)
        if (((-D) % 4 == 0) || ((-D) % 4 == 3)) out.push_back(D);
    return out;
}

// The prime form (p, b) of D for an odd prime p not dividing D with (D/p) = 1,
// b the least positive root of b^2 = D (mod 4p), found by search; (0, 0)
// when there is none.
inline Form prime_form(const mpz_class &D, unsigned long p) {
    const unsigned long m = 4 * p;
    const unsigned long d = mpz_fdiv_ui(D.get_mpz_t(), m);
    // A root has D's parity, as b^2 = D (mod 4).
    for (unsigned long b = 2 - d % 2; b < 2 * p; b += 2)
        if ((b * b) % m == d) return Form(p, b);
    return Form(0, 0);
}

// A random element of the class group of the current D (made current by the
// caller): the classical product of `count` random prime forms and inverses.
inline Form random_form(const mpz_class &D, gmp_randclass &rng, int count = 40) {
    Form r;
    qform_set_unit(&r);
    for (int i = 0; i < count;) {
        const unsigned long p = 3 + 2 * mpz_class(rng.get_z_range(5000)).get_ui();
        if (!mpz_probab_prime_p(mpz_class(p).get_mpz_t(), 20)) continue;
        Form f = prime_form(D, p);
        if (f.a() == 0) continue;
        if (mpz_class(rng.get_z_bits(1)) == 1) f = Form(f.a(), -f.b());
        qform_compose_classic(&r, &r, &f);
        ++i;
    }
    return r;
}

// Pairs (A, B), A > B, whose leading limbs (one limb from A's leading one)
// have a palindromic continued fraction, with below them A's limbs all
// zeros and B's all ones, or the other way round: Lehmer's steps on the
// leading limbs then bring a remainder down to exactly its cofactor, and
// the remainders that the steps give on three limbs can be tiny, the edge
// of the steps' error bounds.
inline std::vector<std::pair<mpz_class, mpz_class>> palindromic_pairs(gmp_randclass &rng, int count,
                                                                      unsigned low_limbs) {
    std::vector<std::pair<mpz_class, mpz_class>> pairs;
    const mpz_class unit = mpz_class(1) << (GMP_NUMB_BITS * low_limbs);
    while (static_cast<int>(pairs.size()) < count) {
        const unsigned long half = 8 + mpz_class(rng.get_z_range(30)).get_ui();
        std::vector<unsigned long> q(half);
        for (unsigned long &x : q)
            x = mpz_class(rng.get_z_range(8)).get_ui() == 0 ? 4 + mpz_class(rng.get_z_range(60)).get_ui()
                                                            : 1 + mpz_class(rng.get_z_range(3)).get_ui();
        const bool odd = mpz_class(rng.get_z_bits(1)) == 1;
        for (size_t i = half - (odd ? 1 : 0); i-- > 0;) q.push_back(q[i]);
        mpz_class num = 1, den = 0;  // the continuant, built from the back
        for (auto it = q.rbegin(); it != q.rend(); ++it) {
            const mpz_class next = *it * num + den;
            den = num;
            num = next;
        }
        if (mpz_sizeinbase(num.get_mpz_t(), 2) != GMP_NUMB_BITS) continue;
        pairs.emplace_back(num * unit, den * unit + unit - 1);
        pairs.emplace_back(num * unit + unit - 1, den * unit);
    }
    return pairs;
}

}  // namespace test

#endif
