// Reduction of forms far from reduced, which goes through batches of
// passes on leading digits: the result and the returned c must be those of
// the plain pass-by-pass loop.
#include <gtest/gtest.h>

#include "support.h"

using test::Abc;

namespace {

// One pass at a time: exchange, then b -> b - 2aq with -a < b <= a, until
// a < c, or a = c with b >= 0.  Skips nothing for forms already reduced.
Abc plain_reduce(Abc f) {
    auto reduced = [&] { return -f.a < f.b && f.b <= f.a && (f.a < f.c || (f.a == f.c && f.b >= 0)); };
    while (!reduced()) {
        if (!(-f.a < f.b && f.b <= f.a) || f.a > f.c || f.b < 0) {
            std::swap(f.a, f.c);
            f.b = -f.b;
        }
        mpz_class q, p, t = 2 * f.a;
        mpz_fdiv_qr(q.get_mpz_t(), p.get_mpz_t(), f.b.get_mpz_t(), t.get_mpz_t());
        if (p > f.a) {
            p -= t;
            q += 1;
        }
        f.c -= (f.b + p) * q / 2;
        f.b = p;
    }
    return f;
}

// f∘M for M = [[x, y], [z, w]] of determinant 1.
Abc transform(const Abc &f, const mpz_class &x, const mpz_class &y, const mpz_class &z,
              const mpz_class &w) {
    return {f.a * x * x + f.b * x * z + f.c * z * z,
            2 * f.a * x * y + f.b * (x * w + y * z) + 2 * f.c * z * w,
            f.a * y * y + f.b * y * w + f.c * w * w};
}

// A random matrix of determinant 1 with entries of about `bits` bits.
void random_sl2(gmp_randclass &rng, unsigned bits, mpz_class &x, mpz_class &y, mpz_class &z,
                mpz_class &w) {
    for (;;) {
        x = rng.get_z_bits(bits) + 1;
        z = rng.get_z_bits(bits) + 1;
        if (rng.get_z_bits(1) == 1) x = -x;
        mpz_class g;
        mpz_gcdext(g.get_mpz_t(), w.get_mpz_t(), y.get_mpz_t(), x.get_mpz_t(), z.get_mpz_t());
        if (g != 1) continue;
        y = -y;  // x·w - y·z = 1
        return;
    }
}

}  // namespace

// Reduced forms of large discriminants moved far away by random unimodular
// matrices (entries of 1 to 1500 bits), and the same with a < c but |b|
// > a: the library reaches the plain loop's reduced form and c.
TEST(ReduceInBatches, FarFromReducedFormsOfLargeDiscriminants) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(99);
    long wrong = 0;
    for (unsigned dbits : {130u, 260u, 1027u, 2051u, 3075u}) {
        mpz_class p, q;
        do p = rng.get_z_bits(dbits / 2) | 1; while (!mpz_probab_prime_p(p.get_mpz_t(), 20));
        do q = rng.get_z_bits(dbits - dbits / 2) | 1;
        while (!mpz_probab_prime_p(q.get_mpz_t(), 20) || p % 4 == q % 4);
        const mpz_class D = -p * q;
        test::set_disc(D);
        const test::Form g = test::random_form(D, rng, 20);
        const Abc f{g.a(), g.b(), test::third(g.a(), g.b(), D)};
        for (unsigned mbits : {1u, 10u, 31u, 32u, 33u, 64u, 100u, 500u, 1500u}) {
            for (int i = 0; i < 4; ++i) {
                mpz_class x, y, z, w;
                random_sl2(rng, mbits, x, y, z, w);
                const Abc start = i % 2 ? transform(f, x, y, z, w) : transform(f, y, x, w, z);
                const Abc want = plain_reduce(start);
                test::Form r;
                mpz_class c = start.c;
                qform_normalize_reduce(&r, start.a.get_mpz_t(), start.b.get_mpz_t(), c.get_mpz_t());
                if ((r.a() != want.a || r.b() != want.b || c != want.c) && ++wrong <= 5)
                    ADD_FAILURE() << "D bits " << dbits << " matrix bits " << mbits << ": "
                                  << r << " c=" << c << ", want (" << want.a << ", " << want.b
                                  << ") c=" << want.c;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}
