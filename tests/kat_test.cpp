// A ciphertext made once by this library, with its keys: any later change to
// the hashing layout, SHA-1, reduction or exponentiation that would stop old
// ciphertexts from decrypting fails here.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "kat_message.h"
#include "kolvane/elgamal.h"
#include "records.h"

namespace {

const std::string data_dir = KOLVANE_TEST_DATA;

constexpr std::array<uint8_t, 20> kat_message = KOLVANE_KAT_MESSAGE;

struct KatFiles : testing::Test {
    test::Pubk pub_owner;
    test::Privk priv_owner;
    test::Enc enc_owner;
    elgamal_pubk &pub = pub_owner.r;
    elgamal_privk &priv = priv_owner.r;
    elgamal_enc &enc = enc_owner.r;
    void SetUp() override {
        elgamal_pubk_load(&pub, (data_dir + "/kat.pub").c_str());
        elgamal_privk_load(&priv, (data_dir + "/kat.priv").c_str());
        elgamal_enc_load(&enc, (data_dir + "/kat.enc").c_str());
    }
};

}  // namespace

TEST_F(KatFiles, StoredCiphertextDecryptsToItsMessage) {
    std::array<uint8_t, 20> m{};
    ASSERT_EQ(elgamal_decrypt(&pub, &priv, &enc, m.data()), 0);
    EXPECT_EQ(m, kat_message);
}

TEST_F(KatFiles, StoredPublicFormIsTheGeneratorToThePrivateExponent) {
    test::Form a;
    disc_set_current(pub.D);
    qform_pow(&a, &pub.c, priv.a);
    EXPECT_EQ(mpz_cmp(a.f.a, pub.a.a), 0);
    EXPECT_EQ(mpz_cmp(a.f.b, pub.a.b), 0);
}

TEST_F(KatFiles, NewEncryptionUnderTheStoredKeyRoundTrips) {
    test::Enc fresh;
    std::array<uint8_t, 20> m{};
    EXPECT_EQ(elgamal_encrypt(&pub, kat_message.data(), &fresh.r), 0);
    ASSERT_EQ(elgamal_decrypt(&pub, &priv, &fresh.r, m.data()), 0);
    EXPECT_EQ(m, kat_message);
}
