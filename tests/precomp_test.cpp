// Precomputed encryption: for the same secret drawn it makes the same
// single draw and the byte-identical ciphertext as elgamal_encrypt, at
// several sizes and for both parities of the bit length of |D|; it refuses
// malformed keys and does not depend on the key record after it is built.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "kolvane/elgamal.h"
#include "records.h"

using test::Form;
using test::KeyPair;

namespace {

using Message = std::array<uint8_t, 20>;

Message pattern(unsigned seed) {
    Message m;
    for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(seed * 37 + i * 11);
    return m;
}

// The next draw of the replayed secrets, from a copy.
mpz_class next_secret(const test::ReplayedSecrets &s) { return s.next_bits(128); }

void copy_key(elgamal_pubk *dst, const elgamal_pubk *src) {
    mpz_set(dst->D, src->D);
    mpz_set(dst->c.a, src->c.a);
    mpz_set(dst->c.b, src->c.b);
    mpz_set(dst->a.a, src->a.a);
    mpz_set(dst->a.b, src->a.b);
}

bool same(const elgamal_enc &x, const elgamal_enc &y) {
    return mpz_cmp(x.g.a, y.g.a) == 0 && mpz_cmp(x.g.b, y.g.b) == 0 &&
           std::equal(x.C, x.C + 20, y.C);
}

}  // namespace

TEST(Precomp, SameCiphertextAndSameDrawAsPlainEncryption) {
    for (int32_t bits : {16, 100, 256, 511, 512, 1024, 2048}) {
        gmp_randseed_ui(rand_state, static_cast<unsigned long>(bits));
        test::ReplayedSecrets secrets(static_cast<unsigned long>(bits));
        KeyPair k;
        EXPECT_EQ(elgamal_keygen(bits, &k.pub, &k.priv), 0);
        test::Precomp t(&k.pub);
        ASSERT_NE(t.t, nullptr);
        for (unsigned i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << bits << " bits, round " << i);
            const Message m = pattern(i);
            secrets.take();
            test::Enc plain, pre;
            EXPECT_EQ(elgamal_encrypt(&k.pub, m.data(), &plain.r), 0);
            const mpz_class after_plain = next_secret(secrets);
            secrets.restore();
            EXPECT_EQ(elgamal_encrypt_precomp(t.t, m.data(), &pre.r), 0);
            EXPECT_EQ(next_secret(secrets), after_plain);
            EXPECT_TRUE(same(plain.r, pre.r));
            Message back{};
            ASSERT_EQ(elgamal_decrypt(&k.pub, &k.priv, &pre.r, back.data()), 0);
            EXPECT_EQ(back, m);
        }
    }
    gmp_randseed_ui(rand_state, std::random_device{}());
}

// The table copies what it needs: the key may be overwritten, and another
// discriminant made current, before it is used.
TEST(Precomp, IndependentOfTheKeyAfterBuilding) {
    KeyPair k, other;
    EXPECT_EQ(elgamal_keygen(300, &k.pub, &k.priv), 0);
    EXPECT_EQ(elgamal_keygen(200, &other.pub, &other.priv), 0);
    test::Precomp t(&k.pub);
    ASSERT_NE(t.t, nullptr);
    test::Pubk copy;
    copy_key(&copy.r, &k.pub);
    mpz_set_ui(k.pub.D, 7);
    mpz_set_ui(k.pub.c.a, 0);
    mpz_set_ui(k.pub.a.b, 0);
    disc_set_current(other.pub.D);

    test::ReplayedSecrets secrets(3);
    test::Enc pre, plain;
    EXPECT_EQ(elgamal_encrypt_precomp(t.t, pattern(3).data(), &pre.r), 0);
    secrets.restore();
    EXPECT_EQ(elgamal_encrypt(&copy.r, pattern(3).data(), &plain.r), 0);
    EXPECT_TRUE(same(plain.r, pre.r));
}

TEST(Precomp, MalformedKeysAreRefused) {
    KeyPair k;
    EXPECT_EQ(elgamal_keygen(128, &k.pub, &k.priv), 0);
    struct Case {
        const char *what;
        void (*spoil)(elgamal_pubk *);
    };
    const Case cases[] = {
        {"positive D", [](elgamal_pubk *p) { mpz_neg(p->D, p->D); }},
        {"D = 2 mod 4", [](elgamal_pubk *p) { mpz_sub_ui(p->D, p->D, 1); }},
        {"D too large", [](elgamal_pubk *p) { mpz_mul_2exp(p->D, p->D, KOLVANE_MAX_DISC_BITS); }},
        {"c not of D", [](elgamal_pubk *p) { mpz_add_ui(p->c.b, p->c.b, 2); }},
        {"a zero", [](elgamal_pubk *p) { mpz_set_ui(p->a.a, 0); }},
        {"a negative", [](elgamal_pubk *p) { mpz_neg(p->a.a, p->a.a); }},
    };
    for (const Case &x : cases) {
        test::Pubk spoilt;
        copy_key(&spoilt.r, &k.pub);
        x.spoil(&spoilt.r);
        test::Precomp t(&spoilt.r);
        EXPECT_EQ(t.t, nullptr) << x.what;
    }
    test::Precomp good(&k.pub);
    EXPECT_NE(good.t, nullptr);
    // A c or an a of order 1 or 2, refused; the key they spoil is taken.
    const test::WeakKeys weak;
    for (const auto &w : weak.cases) {
        test::Pubk spoilt;
        test::set_pubk(&spoilt.r, weak.D, w.c, w.a);
        test::Precomp t(&spoilt.r);
        EXPECT_EQ(t.t, nullptr) << w.what;
    }
    test::Pubk taken;
    test::set_pubk(&taken.r, weak.D, weak.c, weak.a);
    EXPECT_NE(test::Precomp(&taken.r).t, nullptr);
    elgamal_precomp_free(nullptr);
    // A refused key's NULL passed on: an error, no draw, enc untouched.
    test::Enc enc;
    mpz_set_ui(enc.r.g.a, 12345);
    test::ReplayedSecrets secrets(4);
    const mpz_class next = next_secret(secrets);
    EXPECT_EQ(elgamal_encrypt_precomp(nullptr, pattern(0).data(), &enc.r), KOLVANE_ERR_KEY);
    EXPECT_EQ(mpz_cmp_ui(enc.r.g.a, 12345), 0);
    EXPECT_EQ(next_secret(secrets), next);
}
