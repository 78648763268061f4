// The form operations allocate no GMP integers per call: once the working
// integers have grown to the sizes in use, thousands of squarings,
// compositions and exponentiations make no more than a handful of
// allocations (an integer that meets a new largest size).  Counting memory
// functions are installed only while measuring; this executable holds
// nothing else, so the hook affects no other test.
#include <gtest/gtest.h>

#include "classgroup/regular.h"
#include "contexts.h"
#include "elgamal/blind.h"
#include "elgamal/key_check.h"
#include "file_support.h"
#include "form_builders.h"
#include "gmp_counter.h"
#include "kolvane/elgamal.h"
#include "records.h"

using test::Form;

namespace {

using test::gmp_counter::allocations;

// Counts GMP's allocations and reallocations while it lives, forwarding to
// the functions in place before it.
struct CountAllocations {
    CountAllocations() { test::gmp_counter::start(); }
    ~CountAllocations() { test::gmp_counter::stop(); }
    CountAllocations(const CountAllocations &) = delete;
    CountAllocations &operator=(const CountAllocations &) = delete;
};

// The hook sees an integer's first allocation and its growth.
TEST(Allocation, HookCountsGmpAllocations) {
    mpz_t x;
    size_t seen;
    {
        CountAllocations hook;
        mpz_init_set_ui(x, 1);
        mpz_mul_2exp(x, x, 100000);
        seen = allocations;
    }
    mpz_clear(x);
    EXPECT_GE(seen, 2u);
}

TEST(Allocation, NoAllocationPerOperation) {
    gmp_randclass rng(gmp_randinit_mt);
    const mpz_class D = test::seeded_disc(1024, 1024, rng);
    const Form f = test::random_reduced_form(D, rng), g = test::random_reduced_form(D, rng);
    const mpz_class e = rng.get_z_bits(512), minus_e = -rng.get_z_bits(512);
    Form x = f, y = g, z;

    // Warm-up: the working integers grow to the sizes of this discriminant.
    for (int i = 0; i < 100; ++i) {
        qform_square(&x, &x);
        qform_compose(&y, &y, &x);
    }
    qform_pow(&z, &f, e.get_mpz_t());
    kolvane::qform_pow_regular(&z, &f, e.get_mpz_t(), 513);

    constexpr int rounds = 1500;
    size_t counted;
    {
        CountAllocations hook;
        for (int i = 0; i < rounds; ++i) {
            qform_square(&x, &x);
            qform_compose(&y, &y, &x);
        }
        qform_pow(&z, &f, e.get_mpz_t());     // about 512 squarings and 170 compositions
        qform_pow(&z, &g, minus_e.get_mpz_t());
        qform_pow_binary(&z, &f, e.get_mpz_t());
        kolvane::qform_pow_regular(&z, &f, e.get_mpz_t(), 513);
        counted = allocations;
    }
    // More than 5000 operations; a per-call allocation would count thousands.
    EXPECT_LE(counted, 16u);
    EXPECT_TRUE(test::is_reduced(x, D) && test::is_reduced(y, D) && test::is_reduced(z, D));
}

// Encryption, precomputed encryption and decryption repeated under one key
// allocate nothing once their working integers have grown.
TEST(Allocation, NoAllocationPerEncryption) {
    gmp_randseed_ui(rand_state, 512);
    test::KeyPair k;
    EXPECT_EQ(elgamal_keygen(512, &k.pub, &k.priv), 0);
    elgamal_precomp *t = elgamal_precomp_new(&k.pub);
    ASSERT_NE(t, nullptr);
    test::Enc c;
    uint8_t m[20] = {1, 2, 3};
    const auto round = [&] {
        EXPECT_EQ(elgamal_encrypt(&k.pub, m, &c.r), 0);
        EXPECT_EQ(elgamal_decrypt(&k.pub, &k.priv, &c.r, m), 0);
        EXPECT_EQ(elgamal_encrypt_precomp(t, m, &c.r), 0);
        EXPECT_EQ(elgamal_decrypt(&k.pub, &k.priv, &c.r, m), 0);
    };
    for (int i = 0; i < 5; ++i) round();
    size_t counted;
    {
        CountAllocations hook;
        for (int i = 0; i < 20; ++i) round();
        counted = allocations;
    }
    elgamal_precomp_free(t);
    // 80 operations, each of hundreds of squarings and compositions.
    EXPECT_LE(counted, 16u);
}

// A context made for a size has its working integers ready for it: its
// first encryptions, decryptions and compositions at that size ask for
// (almost) no memory, where a context made for no size grows its integers
// as it goes.
TEST(Allocation, ContextPreallocatesForItsSize) {
    const test::Context maker(1024);
    test::KeyPair k;
    ASSERT_EQ(kolvane_elgamal_keygen(maker, 1024, &k.pub, &k.priv), 0);
    elgamal_precomp *t = kolvane_elgamal_precomp_new(maker, &k.pub);
    ASSERT_NE(t, nullptr);
    const auto first_round = [&](uint32_t bits) {
        const test::Context ctx(5, bits);
        test::Enc c;
        uint8_t m[20] = {1, 2, 3};
        size_t counted;
        // The key's blinding tables are made once per key, and the pair is
        // checked once per pair (its draw of a prime asks GMP for memory),
        // not per call: both done first, the pair taken as checked so that
        // its exponentiation grows nothing of the context.
        EXPECT_EQ(kolvane::prepare_blinding(ctx, &k.pub), 0);
        kolvane::remember_pair(ctx, &k.pub, k.priv.a);
        {
            CountAllocations hook;
            EXPECT_EQ(kolvane_elgamal_encrypt(ctx, &k.pub, m, &c.r), 0);
            EXPECT_EQ(kolvane_elgamal_decrypt(ctx, &k.pub, &k.priv, &c.r, m), 0);
            EXPECT_EQ(kolvane_elgamal_encrypt_precomp(ctx, t, m, &c.r), 0);
            EXPECT_EQ(kolvane_elgamal_decrypt(ctx, &k.pub, &k.priv, &c.r, m), 0);
            counted = allocations;
        }
        return counted;
    };
    const size_t prepared = first_round(static_cast<uint32_t>(mpz_sizeinbase(k.pub.D, 2)));
    const size_t unprepared = first_round(0);
    elgamal_precomp_free(t);
    // A few at most: decryption's blinding exponent comes from the kernel,
    // so the forms it meets differ from run to run, and a rare one takes a
    // path of GMP's that asks for a temporary (9 was seen once in 300 runs).
    EXPECT_LE(prepared, 12u);
    EXPECT_GE(unprepared, 50u);
}

// The readers read into module scratch integers and copy into the record:
// once both have grown to the sizes of the files, reading them again, with
// success or refusal, allocates nothing.
TEST(Allocation, NoAllocationPerRead) {
    const test::TempDir dir;
    const std::string pub = dir.file("pub"), priv = dir.file("priv"), enc = dir.file("enc"),
                      bad = dir.file("bad");
    const mpz_class top = mpz_class(1) << (KOLVANE_MAX_DISC_BITS - 1);
    // D = 1 (mod 8): (2, b) is a form of D for odd b, of order above 2.
    const std::string D = mpz_class(-(top + 7)).get_str(), b = mpz_class(top + 1).get_str();
    test::write_file(pub, PUB_HEADER "D: " + D + "\nc: (2," + b + ")\na: (2,-" + b + ")\n");
    test::write_file(priv, PRIV_HEADER "a: " + b + "\n");
    test::write_file(enc, ENC_HEADER "g: (" + b + ",-" + b + ")\n" ENC_C);
    test::write_file(bad, PUB_HEADER "D: " + D + "\nc: (2," + b + ")\na: (4,1)\n");
    test::Pubk k;
    test::Privk x;
    test::Enc e;
    const auto read_all = [&] {
        int failures = 0;
        failures += elgamal_pubk_read(&k.r, pub.c_str()) != 0;
        failures += elgamal_privk_read(&x.r, priv.c_str()) != 0;
        failures += elgamal_enc_read(&e.r, enc.c_str()) != 0;
        failures += elgamal_pubk_read(&k.r, bad.c_str()) != KOLVANE_ERR_MEMBER;
        return failures;
    };
    ASSERT_EQ(read_all(), 0);
    size_t counted;
    int failures = 0;
    {
        CountAllocations hook;
        for (int i = 0; i < 20; ++i) failures += read_all();
        counted = allocations;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(counted, 0u);
}

}  // namespace
