// Private files under a passphrase: the round trip through the pair writer
// and the single writer, a wrong passphrase told from a damaged file, the
// parameters' floor and ceiling, the public part read without the
// passphrase, and the plain readers' refusal by name.
#include <gtest/gtest.h>

#include <sodium.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_support.h"

namespace {

using test::read_file;
using test::write_file;

// At the floor: the cheapest derivation a reader accepts.
constexpr unsigned long long test_ops = KOLVANE_PASSPHRASE_OPSLIMIT_MIN;
constexpr size_t test_mem = KOLVANE_PASSPHRASE_MEMLIMIT_MIN;

class Passphrase : public test::PairFileTest {
protected:
    std::string pub = dir.file("pub"), priv = dir.file("priv");

    static elgamal_passphrase phrase(const std::string &text) {
        return {text.data(), text.size(), test_ops, test_mem};
    }
    void write_sealed(const std::string &text) {
        const elgamal_passphrase p = phrase(text);
        elgamal_keypair_file *f;
        ASSERT_EQ(elgamal_keypair_open(&f, pub.c_str(), priv.c_str(), 0), 0);
        ASSERT_EQ(elgamal_keypair_commit_passphrase(f, &keys->pub, &keys->priv, &p), 0) << kolvane_error_message();
    }
    int read_with(const std::string *text, test::Pubk &k, test::Privk &x) {
        return elgamal_keypair_read_passphrase(&k.r, &x.r, priv.c_str(), text ? text->data() : nullptr,
                                               text ? text->size() : 0);
    }
    void expect_keys(const test::Pubk &k, const test::Privk *x) const {
        EXPECT_EQ(mpz_cmp(k.r.D, keys->pub.D), 0);
        EXPECT_EQ(mpz_cmp(k.r.a.a, keys->pub.a.a), 0);
        EXPECT_EQ(mpz_cmp(k.r.a.b, keys->pub.a.b), 0);
        if (x) {
            EXPECT_EQ(mpz_cmp(x->r.a, keys->priv.a), 0);
        }
    }
    static bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
};

TEST_F(Passphrase, RoundTripsAndTheExponentIsNotInTheFile) {
    write_sealed("correct horse");
    const std::string text = read_file(priv);
    EXPECT_EQ(text.rfind("Structure elgamal_privk_sealed\n", 0), 0u);
    EXPECT_FALSE(has(text, mpz_class(keys->priv.a).get_str())) << text;
    EXPECT_EQ(read_file(pub).rfind("Structure elgamal_pubk\n", 0), 0u);
    test::Pubk k;
    test::Privk x;
    const std::string right = "correct horse";
    ASSERT_EQ(read_with(&right, k, x), 0) << kolvane_error_message();
    expect_keys(k, &x);
}

TEST_F(Passphrase, PlainReadersRefuseTheFileByName) {
    write_sealed("p");
    test::Pubk k;
    test::Privk x;
    EXPECT_EQ(elgamal_keypair_read(&k.r, &x.r, priv.c_str()), KOLVANE_ERR_PASSPHRASE);
    EXPECT_TRUE(has(kolvane_error_message(), "protected by a passphrase")) << kolvane_error_message();
    EXPECT_EQ(elgamal_privk_read(&x.r, priv.c_str()), KOLVANE_ERR_PASSPHRASE);
    EXPECT_EQ(read_with(nullptr, k, x), KOLVANE_ERR_PASSPHRASE);
    EXPECT_EQ(mpz_sgn(x.r.a), 0);
}

TEST_F(Passphrase, WrongPassphraseIsItsOwnErrorAndChangesNothing) {
    write_sealed("right");
    for (const std::string &wrong : std::vector<std::string>{"wrong", "", "righ", "right\n", std::string("right\0", 6)}) {
        SCOPED_TRACE(wrong);
        test::Pubk k;
        test::Privk x;
        EXPECT_EQ(read_with(&wrong, k, x), KOLVANE_ERR_PASSPHRASE);
        EXPECT_TRUE(has(kolvane_error_message(), "wrong passphrase")) << kolvane_error_message();
        EXPECT_EQ(mpz_sgn(x.r.a), 0);
        EXPECT_EQ(mpz_sgn(k.r.D), 0);
    }
}

TEST_F(Passphrase, PublicPartReadsWithoutThePassphrase) {
    write_sealed("secret");
    test::Pubk k;
    ASSERT_EQ(elgamal_keypair_read_passphrase(&k.r, nullptr, priv.c_str(), nullptr, 0), 0) << kolvane_error_message();
    expect_keys(k, nullptr);
}

// Any changed line is damage, told before the passphrase is tried; a
// changed box with the sum made again is caught by the AEAD, a changed
// check with the sum made again is a wrong passphrase.
std::string sum_again(const std::string &text) {
    const size_t box = text.find("box: "), sum = text.find("sum: "), pub = text.find("Structure elgamal_pubk");
    const std::string header = text.substr(0, box), hex = text.substr(box + 5, sum - box - 6);
    std::vector<unsigned char> bytes(hex.size() / 2);
    sodium_hex2bin(bytes.data(), bytes.size(), hex.data(), hex.size(), nullptr, nullptr, nullptr);
    const std::string public_part = text.substr(pub);
    unsigned char digest[32];
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, sizeof digest);
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char *>(header.data()), header.size());
    crypto_generichash_update(&st, bytes.data(), bytes.size());
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char *>(public_part.data()), public_part.size());
    crypto_generichash_final(&st, digest, sizeof digest);
    char shown[65];
    sodium_bin2hex(shown, sizeof shown, digest, sizeof digest);
    return text.substr(0, sum + 5) + shown + "\n" + public_part;
}

std::string flip_digit_after(const std::string &text, const std::string &label, size_t offset = 3) {
    std::string changed = text;
    char &c = changed[text.find(label) + label.size() + offset];
    c = c == '0' ? '1' : '0';
    return changed;
}

TEST_F(Passphrase, DamageIsToldFromAWrongPassphrase) {
    write_sealed("right");
    const std::string good = read_file(priv);
    const struct { const char *name; std::string text; int code; const char *words; } cases[] = {
        {"salt", flip_digit_after(good, "salt: "), KOLVANE_ERR_AUTH, "damaged"},
        {"nonce", flip_digit_after(good, "nonce: "), KOLVANE_ERR_AUTH, "damaged"},
        {"check", flip_digit_after(good, "check: "), KOLVANE_ERR_AUTH, "damaged"},
        {"box", flip_digit_after(good, "box: "), KOLVANE_ERR_AUTH, "damaged"},
        {"sum", flip_digit_after(good, "sum: "), KOLVANE_ERR_AUTH, "damaged"},
        {"public c, no longer a key", flip_digit_after(good, "c: (", 0), KOLVANE_ERR_MEMBER, "member c"},
        {"box, sum made again", sum_again(flip_digit_after(good, "box: ")), KOLVANE_ERR_AUTH, "damaged"},
        {"nonce, sum made again", sum_again(flip_digit_after(good, "nonce: ")), KOLVANE_ERR_AUTH, "damaged"},
        {"check, sum made again", sum_again(flip_digit_after(good, "check: ")), KOLVANE_ERR_PASSPHRASE, "wrong"},
        {"cut short", good.substr(0, good.find("sum: ")), KOLVANE_ERR_MEMBER, "member"},
        {"sum made again, unchanged", sum_again(good), 0, ""},
    };
    const std::string right = "right";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(priv, c.text);
        test::Pubk k;
        test::Privk x;
        EXPECT_EQ(read_with(&right, k, x), c.code) << kolvane_error_message();
        if (c.code) {
            EXPECT_TRUE(has(kolvane_error_message(), c.words)) << kolvane_error_message();
        } else {
            expect_keys(k, &x);
        }
    }
}

TEST_F(Passphrase, ParametersOutsideTheFloorAndCeilingAreRefused) {
    const struct { unsigned long long ops; size_t mem; } refused[] = {
        {KOLVANE_PASSPHRASE_OPSLIMIT_MIN - 1, test_mem},
        {test_ops, KOLVANE_PASSPHRASE_MEMLIMIT_MIN - 1},
        {KOLVANE_PASSPHRASE_OPSLIMIT_MAX + 1, test_mem},
        {test_ops, KOLVANE_PASSPHRASE_MEMLIMIT_MAX + 1},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(std::to_string(r.ops) + " " + std::to_string(r.mem));
        const elgamal_passphrase p = {"x", 1, r.ops, r.mem};
        EXPECT_EQ(elgamal_private_file_write(&keys->pub, &keys->priv, priv.c_str(), &p), KOLVANE_ERR_SIZE);
        EXPECT_FALSE(std::filesystem::exists(priv));
    }
    // The reader checks them before any derivation: a file that asks for
    // less (or endlessly more) is refused as it is, sum or not.
    write_sealed("x");
    const std::string good = read_file(priv), line = "ops=2 mem=8388608";
    ASSERT_TRUE(has(good, line)) << good;
    // Counts beyond the floor or the ceiling are refused settings; counts
    // that are not counts are malformed members.
    const struct {
        std::string settings;
        int code;
    } cases[] = {{"ops=1 mem=8388608", KOLVANE_ERR_FORMAT},
                 {"ops=2 mem=8388607", KOLVANE_ERR_FORMAT},
                 {"ops=17 mem=8388608", KOLVANE_ERR_FORMAT},
                 {"ops=2 mem=1073741825", KOLVANE_ERR_FORMAT},
                 {"ops=2 mem=9223372036854775807", KOLVANE_ERR_FORMAT},
                 {"ops=-2 mem=8388608", KOLVANE_ERR_MEMBER},
                 {"ops= mem=8388608", KOLVANE_ERR_MEMBER},
                 {"ops=2 mem=18446744073709551616", KOLVANE_ERR_MEMBER},
                 {"ops=0x2 mem=8388608", KOLVANE_ERR_MEMBER}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings);
        std::string text = good;
        text.replace(text.find(line), line.size(), c.settings);
        write_file(priv, sum_again(text));
        test::Pubk k;
        test::Privk x;
        const std::string pass = "x";
        EXPECT_EQ(read_with(&pass, k, x), c.code) << kolvane_error_message();
    }
}

TEST_F(Passphrase, SingleWriterAddsChangesAndRemovesOne) {
    const std::string one = "first", two = "second";
    const elgamal_passphrase first = phrase(one), second = phrase(two);
    ASSERT_EQ(elgamal_private_file_write(&keys->pub, &keys->priv, priv.c_str(), &first), 0);
    test::Pubk k;
    test::Privk x;
    EXPECT_EQ(read_with(&one, k, x), 0);
    ASSERT_EQ(elgamal_private_file_write(&keys->pub, &keys->priv, priv.c_str(), &second), 0);
    EXPECT_EQ(read_with(&one, k, x), KOLVANE_ERR_PASSPHRASE);
    EXPECT_EQ(read_with(&two, k, x), 0);
    ASSERT_EQ(elgamal_private_file_write(&keys->pub, &keys->priv, priv.c_str(), nullptr), 0);
    test::Pubk k2;
    test::Privk x2;
    ASSERT_EQ(elgamal_keypair_read(&k2.r, &x2.r, priv.c_str()), 0) << kolvane_error_message();
    expect_keys(k2, &x2);
    EXPECT_EQ(read_with(&one, k, x), 0);  // a plain file needs none
    // Keys that are not one pair are not written.
    test::Privk other;
    mpz_add_ui(other.r.a, keys->priv.a, 1);
    EXPECT_EQ(elgamal_private_file_write(&keys->pub, &other.r, priv.c_str(), &first), KOLVANE_ERR_KEY);
    EXPECT_EQ(elgamal_keypair_read(&k2.r, &x2.r, priv.c_str()), 0);
}

}  // namespace
