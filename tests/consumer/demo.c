/* An installed-library consumer: draws a discriminant, composes two prime
 * forms classically and checks the result is a reduced form of D; and the
 * library it runs with is of the version of the headers it was built with. */
#include <stdio.h>
#include <string.h>

#include <kolvane/classgroup.h>
#include <kolvane/version.h>

int main(void) {
    mpz_t D, t;
    qform f, r;
    unsigned long p, b;
    int ok;
    mpz_inits(D, t, f.a, f.b, r.a, r.b, NULL);
    disc_generate_pq(D, 256);
    disc_set_current(D);
    /* The least odd prime p with a b such that b^2 = D (mod 4p). */
    for (p = 3;; p += 2) {
        mpz_set_ui(t, p);
        if (!mpz_probab_prime_p(t, 20)) continue;
        for (b = 1; b < 2 * p; b += 2)
            if ((b * b) % (4 * p) == mpz_fdiv_ui(D, 4 * p)) break;
        if (b < 2 * p) break;
    }
    mpz_set_ui(f.a, p);
    mpz_set_ui(f.b, b);
    qform_reduce(&f, &f);
    qform_compose_classic(&r, &f, &f);
    qform_compose_classic(&r, &r, &f);
    ok = qform_is_valid(&r) && mpz_sgn(r.a) > 0 && mpz_cmpabs(r.b, r.a) <= 0;
    gmp_printf("p = %lu, f^3 = (%Zd, %Zd)\n", p, r.a, r.b);
    if (strcmp(kolvane_version(), KOLVANE_VERSION_STRING) != 0) {
        printf("library %s, headers %s\n", kolvane_version(), KOLVANE_VERSION_STRING);
        ok = 0;
    }
    mpz_clears(D, t, f.a, f.b, r.a, r.b, NULL);
    return ok ? 0 : 1;
}
