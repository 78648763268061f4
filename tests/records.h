// RAII owners of the scheme's records, for tests.
#ifndef KOLVANE_TESTS_RECORDS_H
#define KOLVANE_TESTS_RECORDS_H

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

}  // namespace test

#endif
