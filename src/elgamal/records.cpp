// The scheme's records: each init gives every integer its storage (value 0),
// each clear releases them in the same order; and their handles.
#include <cstdlib>
#include <cstring>

#include "base/secret.h"
#include "kolvane/elgamal.h"

namespace {

// A handle: the record in memory of its own, initialised; null when memory
// runs out.
template <typename Record, void (*init)(Record *)>
Record *new_record() {
    Record *r = static_cast<Record *>(malloc(sizeof(Record)));
    if (r != nullptr) init(r);
    return r;
}

}  // namespace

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

elgamal_pubk *elgamal_pubk_new(void) { return new_record<elgamal_pubk, elgamal_pubk_init>(); }
elgamal_privk *elgamal_privk_new(void) { return new_record<elgamal_privk, elgamal_privk_init>(); }
elgamal_enc *elgamal_enc_new(void) {
    elgamal_enc *e = new_record<elgamal_enc, elgamal_enc_init>();
    if (e != nullptr) memset(e->C, 0, sizeof e->C);
    return e;
}

void elgamal_pubk_free(elgamal_pubk *k) {
    if (k == nullptr) return;
    elgamal_pubk_clear(k);
    free(k);
}

void elgamal_privk_free(elgamal_privk *k) {
    if (k == nullptr) return;
    elgamal_privk_clear(k);
    free(k);
}

void elgamal_enc_free(elgamal_enc *e) {
    if (e == nullptr) return;
    elgamal_enc_clear(e);
    free(e);
}

mpz_srcptr elgamal_pubk_disc(const elgamal_pubk *k) { return k->D; }

}  // extern "C"
