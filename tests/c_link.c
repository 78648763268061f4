/* A plain C99 program against the public headers and the shared library:
 * keeps the interface C-compatible.  Composes the two forms of order 3 of
 * D = -23 and checks the classical result against the known answer. */
#include <stdio.h>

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
    mpz_clears(D, f.a, f.b, g.a, g.b, r.a, r.b, NULL);
    puts(ok ? "ok" : "wrong result");
    return ok ? 0 : 1;
}
