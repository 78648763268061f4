// RAII owners of the scheme's records, for tests.
#ifndef KOLVANE_TESTS_RECORDS_H
#define KOLVANE_TESTS_RECORDS_H

#include "kolvane/elgamal.h"
#include "support.h"

namespace test {

// Records owned for the length of a test.
struct Pubk {
    elgamal_pubk k;
    Pubk() { elgamal_pubk_init(&k); }
    ~Pubk() { elgamal_pubk_clear(&k); }
    Pubk(const Pubk &) = delete;
    Pubk &operator=(const Pubk &) = delete;
};
struct Privk {
    elgamal_privk k;
    Privk() { elgamal_privk_init(&k); }
    ~Privk() { elgamal_privk_clear(&k); }
    Privk(const Privk &) = delete;
    Privk &operator=(const Privk &) = delete;
};
struct Enc {
    elgamal_enc e;
    Enc() { elgamal_enc_init(&e); }
    ~Enc() { elgamal_enc_clear(&e); }
    Enc(const Enc &) = delete;
    Enc &operator=(const Enc &) = delete;
    Form g() const { return Form(mpz_class(e.g.a), mpz_class(e.g.b)); }
};


// A public and a private key owned together.
struct KeyPair {
    elgamal_pubk pub;
    elgamal_privk priv;
    KeyPair() {
        elgamal_pubk_init(&pub);
        elgamal_privk_init(&priv);
    }
    ~KeyPair() {
        elgamal_pubk_clear(&pub);
        elgamal_privk_clear(&priv);
    }
    KeyPair(const KeyPair &) = delete;
    KeyPair &operator=(const KeyPair &) = delete;
    mpz_class D() const { return mpz_class(pub.D); }
    mpz_class x() const { return mpz_class(priv.a); }
    Form c() const { return Form(mpz_class(pub.c.a), mpz_class(pub.c.b)); }
    Form a() const { return Form(mpz_class(pub.a.a), mpz_class(pub.a.b)); }
};

}  // namespace test

#endif
