// Forms built for the tests without NUCOMP: large prime forms from square
// roots modulo primes p = 3 (mod 4), forms whose a is a product of chosen
// primes, with b fixed by the Chinese remainder theorem, and random forms
// as classical products of small prime forms.
#ifndef KOLVANE_TESTS_FORM_BUILDERS_H
#define KOLVANE_TESTS_FORM_BUILDERS_H

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support.h"

namespace test {

// A prime p not dividing 2D, or an odd prime factor of D, with a root r of
// D modulo p (r = 0 for a factor of D).
struct Root {
    mpz_class p, r;
};

// The least prime p >= start with p = 3 (mod 4) and (D/p) = 1, with the
// root D^((p+1)/4) mod p.
inline Root split_prime_from(const mpz_class &D, mpz_class start) {
    for (mpz_nextprime(start.get_mpz_t(), start.get_mpz_t());;
         mpz_nextprime(start.get_mpz_t(), start.get_mpz_t())) {
        if (mpz_fdiv_ui(start.get_mpz_t(), 4) != 3) continue;
        if (mpz_kronecker(D.get_mpz_t(), start.get_mpz_t()) != 1) continue;
        mpz_class r, x = (start + 1) / 4, Dm = D % start;
        if (Dm < 0) Dm += start;
        mpz_powm(r.get_mpz_t(), Dm.get_mpz_t(), x.get_mpz_t(), start.get_mpz_t());
        return {start, r};
    }
}

// A split prime of about `bits` bits (at least 3), drawn from rng.
inline Root random_split_prime(const mpz_class &D, unsigned bits, gmp_randclass &rng) {
    mpz_class start = rng.get_z_bits(bits - 1);
    mpz_setbit(start.get_mpz_t(), bits - 1);
    return split_prime_from(D, start);
}

// The same prime with the other root, -r.
inline Root negated(Root x) {
    x.r = -x.r;
    return x;
}

// The form (a, b) of D with a = the product of the (distinct) primes, b = D
// (mod 2), b = r_i (mod p_i) for each, -a < b <= a.
inline Form product_form(const mpz_class &D, const std::vector<Root> &roots) {
    mpz_class a = 1, b = 0, inv;
    for (const Root &x : roots) {
        mpz_invert(inv.get_mpz_t(), a.get_mpz_t(), x.p.get_mpz_t());
        const mpz_class step = (x.r - b) * inv % x.p;
        b += a * step;
        a *= x.p;
    }
    b %= a;
    if (b < 0) b += a;
    if (mpz_odd_p(b.get_mpz_t()) != mpz_odd_p(D.get_mpz_t())) b += a;  // a is odd
    if (b > a) b -= 2 * a;
    return Form(a, b);
}

// The prime forms of the first `count` odd primes p not dividing D with
// (D/p) = 1.
inline std::vector<Form> small_prime_forms(const mpz_class &D, size_t count) {
    std::vector<Form> out;
    for (unsigned long p = 3; out.size() < count; p += 2) {
        if (!mpz_probab_prime_p(mpz_class(p).get_mpz_t(), 20)) continue;
        if (mpz_kronecker_ui(D.get_mpz_t(), p) != 1) continue;
        out.push_back(prime_form(D, p));
    }
    return out;
}

// A random reduced form of full size: the classical product of enough
// random prime forms that the product has been reduced many times.
inline Form random_reduced_form(const mpz_class &D, gmp_randclass &rng) {
    const size_t bits = mpz_sizeinbase(D.get_mpz_t(), 2);
    return random_form(D, rng, static_cast<int>(std::max<size_t>(40, bits / 6)));
}

// A prime of `bits` bits (at least 3) congruent to `residue` modulo 4.
inline mpz_class random_prime(unsigned bits, unsigned long residue, gmp_randclass &rng) {
    mpz_class p = rng.get_z_bits(bits - 1);
    mpz_setbit(p.get_mpz_t(), bits - 1);
    do mpz_nextprime(p.get_mpz_t(), p.get_mpz_t());
    while (mpz_fdiv_ui(p.get_mpz_t(), 4) != residue);
    return p;
}

// A fixture over sizes: the discriminant of GetParam() bits drawn after
// both random states were seeded with GetParam(), and a random reduced
// base form of it.
class SeededForms : public testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        D_ = seeded_disc(GetParam(), GetParam(), rng_);
        base_ = random_reduced_form(D_, rng_);
    }
    mpz_class D_;
    Form base_;
    gmp_randclass rng_{gmp_randinit_mt};
};

}  // namespace test

#endif
