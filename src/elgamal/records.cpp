// The scheme's records: each init gives every integer its storage (value 0),
// each clear releases them in the same order.
#include "base/secret.h"
#include "kolvane/elgamal.h"

extern "C" {

void elgamal_pubk_init(elgamal_pubk *k) {
    mpz_init(k->D);
    mpz_init(k->c.a);
    mpz_init(k->c.b);
    mpz_init(k->a.a);
    mpz_init(k->a.b);
}

void elgamal_pubk_clear(elgamal_pubk *k) {
    mpz_clear(k->D);
    mpz_clear(k->c.a);
    mpz_clear(k->c.b);
    mpz_clear(k->a.a);
    mpz_clear(k->a.b);
}

void elgamal_privk_init(elgamal_privk *k) { mpz_init(k->a); }
// The exponent's storage is wiped before it goes back to the allocator.
void elgamal_privk_clear(elgamal_privk *k) {
    kolvane::wipe(k->a);
    mpz_clear(k->a);
}

void elgamal_enc_init(elgamal_enc *e) {
    mpz_init(e->g.a);
    mpz_init(e->g.b);
}

void elgamal_enc_clear(elgamal_enc *e) {
    mpz_clear(e->g.a);
    mpz_clear(e->g.b);
}

}  // extern "C"
