// RAII owners of the scheme's records, for tests.
#ifndef KOLVANE_TESTS_RECORDS_H
#define KOLVANE_TESTS_RECORDS_H

#include <string>
#include <vector>

#include "kolvane/elgamal.h"
#include "support.h"

namespace test {

// A record r owned for the length of a test: initialised on construction,
// cleared on destruction, never copied.
template <class Record, void (*init)(Record *), void (*clear)(Record *)>
struct Owner {
    Record r;
    Owner() { init(&r); }
    ~Owner() { clear(&r); }
    Owner(const Owner &) = delete;
    Owner &operator=(const Owner &) = delete;
};

using Pubk = Owner<elgamal_pubk, elgamal_pubk_init, elgamal_pubk_clear>;
using Privk = Owner<elgamal_privk, elgamal_privk_init, elgamal_privk_clear>;

struct Enc : Owner<elgamal_enc, elgamal_enc_init, elgamal_enc_clear> {
    Form g() const { return Form(mpz_class(r.g.a), mpz_class(r.g.b)); }
};

// A public and a private key owned together.
struct KeyPair {
    Pubk pub_owner;
    Privk priv_owner;
    elgamal_pubk &pub = pub_owner.r;
    elgamal_privk &priv = priv_owner.r;
    mpz_class D() const { return mpz_class(pub.D); }
    mpz_class x() const { return mpz_class(priv.a); }
    Form c() const { return Form(mpz_class(pub.c.a), mpz_class(pub.c.b)); }
    Form a() const { return Form(mpz_class(pub.a.a), mpz_class(pub.a.b)); }
};

// A precomputed table owned for the length of a test (t is NULL when the
// key was refused).
struct Precomp {
    elgamal_precomp *t;
    explicit Precomp(const elgamal_pubk *k) : t(elgamal_precomp_new(k)) {}
    ~Precomp() { elgamal_precomp_free(t); }
    Precomp(const Precomp &) = delete;
    Precomp &operator=(const Precomp &) = delete;
};

// k <- (D, c, a).
inline void set_pubk(elgamal_pubk *k, const mpz_class &D, const Form &c, const Form &a) {
    mpz_set(k->D, D.get_mpz_t());
    mpz_set(k->c.a, c.f.a);
    mpz_set(k->c.b, c.f.b);
    mpz_set(k->a.a, a.f.a);
    mpz_set(k->a.b, a.f.b);
}

// k <- (D, c, c^x) with c the first prime form of D of order above 2: a
// public key that matches the private exponent x, for a D made by hand.
inline void set_pubk_of(elgamal_pubk *k, const mpz_class &D, const mpz_class &x) {
    Form c;
    for (unsigned long r = 3;; r += 2) {
        if (!mpz_probab_prime_p(mpz_class(r).get_mpz_t(), 20)) continue;
        c = prime_form(D, r);
        if (c.a() != 0 && !of_order_at_most_2(c.a(), c.b(), D)) break;
    }
    set_disc(D);
    Form a;
    qform_pow(&a.f, &c.f, x.get_mpz_t());
    set_pubk(k, D, c, a);
}

// Keys of D = -p*q (p = 1, q = 3 (mod 4), primes of 64 bits) whose c or a
// is of order 1 or 2, beside the good key (D, c, c^5) they spoil: the unit
// form, reduced and translated; (p, p), of order 2 with a = b; and
// ((p + q)/4, (p - q)/2), of order 2 with a = c.
struct WeakKeys {
    mpz_class D;
    Form c, a;
    struct Case {
        const char *what;
        Form c, a;
    };
    std::vector<Case> cases;
    WeakKeys() {
        mpz_class p = mpz_class(1) << 64, q = p;
        do mpz_nextprime(p.get_mpz_t(), p.get_mpz_t()); while (p % 4 != 1);
        do mpz_nextprime(q.get_mpz_t(), q.get_mpz_t()); while (q % 4 != 3);
        D = -p * q;
        for (unsigned long r = 3;; r += 2) {
            if (!mpz_probab_prime_p(mpz_class(r).get_mpz_t(), 20)) continue;
            c = prime_form(D, r);
            if (c.a() != 0 && !of_order_at_most_2(c.a(), c.b(), D)) break;
        }
        set_disc(D);
        qform_pow(&a, &c, mpz_class(5).get_mpz_t());
        const Form unit(1, 1), translated(1, 1 + 2 * 12345), pp(p, p), ac((p + q) / 4, (p - q) / 2);
        cases = {{"c the unit form", unit, a},           {"a the unit form", c, unit},
                 {"a the unit form translated", c, translated},
                 {"c of order 2, a = b", pp, a},         {"a of order 2, a = b", c, pp},
                 {"c of order 2, a = c", ac, a},         {"a of order 2, a = c", c, ac}};
    }
};

#ifdef KOLVANE_TEST_DATA
// The stored key pair of tests/data (|D| of 512 bits), loaded once.
inline const KeyPair &kat_keys() {
    static KeyPair *k = [] {
        auto *p = new KeyPair;
        const std::string dir = KOLVANE_TEST_DATA;
        elgamal_pubk_load(&p->pub, (dir + "/kat.pub").c_str());
        elgamal_privk_load(&p->priv, (dir + "/kat.priv").c_str());
        return p;
    }();
    return *k;
}
#endif

}  // namespace test

#endif
