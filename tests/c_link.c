/* A plain C99 program against the public headers and the shared library:
 * keeps the interface C-compatible.  Composes the two forms of order 3 of
 * D = -23 and checks the classical result against the known answer, and
 * takes the codes and the message of the returning forms. */
#include <stdio.h>
#include <string.h>

#include "kolvane/classgroup.h"
#include "kolvane/elgamal.h"
#include "kolvane/sha1.h"

int main(void) {
    mpz_t D;
    qform f, g, r;
    int ok;
    mpz_init_set_si(D, -23);
    mpz_inits(f.a, f.b, g.a, g.b, r.a, r.b, NULL);
    disc_set_current(D);
    mpz_set_ui(f.a, 2);
    mpz_set_si(f.b, 1);
    qform_inverse(&g, &f);
    qform_compose_classic(&r, &f, &g);
    ok = mpz_cmp_ui(r.a, 1) == 0 && mpz_cmp_ui(r.b, 1) == 0;
    qform_compose(&r, &f, &f);
    ok = ok && mpz_cmp_ui(r.a, 2) == 0 && mpz_cmp_si(r.b, -1) == 0;
    {
        elgamal_pubk k;
        elgamal_enc e;
        const uint8_t message[20] = {0};
        elgamal_pubk_init(&k);
        elgamal_enc_init(&e);
        ok = ok && elgamal_pubk_read(&k, "/nonexistent/k.pub") == KOLVANE_ERR_OPEN &&
             strcmp(kolvane_error_message(), "Cannot open file /nonexistent/k.pub!") == 0;
        ok = ok && disc_generate_pq(D, 4) == KOLVANE_ERR_SIZE && mpz_cmp_si(D, -23) == 0;
        ok = ok && elgamal_encrypt(&k, message, &e) == KOLVANE_ERR_KEY;
        elgamal_enc_clear(&e);
        elgamal_pubk_clear(&k);
    }
    mpz_clears(D, f.a, f.b, g.a, g.b, r.a, r.b, NULL);
    puts(ok ? "ok" : "wrong result");
    return ok ? 0 : 1;
}
