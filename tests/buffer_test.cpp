// Records in memory: each buffer reader against its file reader on the
// table of accepted and refused texts (same outcome, message and record),
// each buffer writer against its file writer (the same bytes), buffers too
// small, texts without a NUL or with one inside, and the text of a form.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "bounds.h"
#include "contexts.h"
#include "file_support.h"

namespace {

using test::FileCase;
using test::Form;

// The record's members as text, to compare two records whatever they hold.
std::string members(const elgamal_pubk &k) {
    return mpz_class(k.D).get_str() + " " + mpz_class(k.c.a).get_str() + " " + mpz_class(k.c.b).get_str() +
           " " + mpz_class(k.a.a).get_str() + " " + mpz_class(k.a.b).get_str();
}
std::string members(const elgamal_privk &x) { return mpz_class(x.a).get_str(); }
std::string members(const elgamal_enc &e) {
    return mpz_class(e.g.a).get_str() + " " + mpz_class(e.g.b).get_str() + " " +
           std::string(reinterpret_cast<const char *>(e.C), 20);
}

void fill(elgamal_pubk &k) {
    test::set(k.D, -7777);
    test::set(&k.c, 11, -13);
    test::set(&k.a, 17, 19);
}
void fill(elgamal_privk &x) { test::set(x.a, 424242); }
void fill(elgamal_enc &e) {
    test::set(&e.g, 31, -37);
    std::memset(e.C, 0x5A, 20);
}

// Reads text both ways into records holding the same sentinel and
// compares code, message and record; returns the code.
template <typename Owner>
int read_both_ways(const std::string &path, const std::string &text,
                   int (*from_file)(decltype(Owner::r) *, const char *),
                   int (*from_buffer)(decltype(Owner::r) *, const char *, size_t)) {
    Owner by_file, by_buffer;
    fill(by_file.r);
    fill(by_buffer.r);
    const int file_status = from_file(&by_file.r, path.c_str());
    const std::string file_message = kolvane_error_message();
    const int buffer_status = from_buffer(&by_buffer.r, text.data(), text.size());
    EXPECT_EQ(buffer_status, file_status);
    EXPECT_EQ(kolvane_error_message(), file_message);
    EXPECT_EQ(members(by_buffer.r), members(by_file.r));
    return buffer_status;
}

class BufferReaders : public test::FileTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(BufferReaders, AgreeWithTheFileReaders) {
    const std::string text = GetParam().text, path = dir.file("file");
    test::write_file(path, text);
    const auto code = [](char outcome) { return outcome == '+' ? 0 : KOLVANE_ERR_MEMBER; };
    EXPECT_EQ(read_both_ways<test::Pubk>(path, text, elgamal_pubk_read, elgamal_pubk_read_buffer),
              code(GetParam().pubk));
    EXPECT_EQ(read_both_ways<test::Privk>(path, text, elgamal_privk_read, elgamal_privk_read_buffer),
              code(GetParam().privk));
    EXPECT_EQ(read_both_ways<test::Enc>(path, text, elgamal_enc_read, elgamal_enc_read_buffer),
              code(GetParam().enc));
}

INSTANTIATE_TEST_SUITE_P(Texts, BufferReaders, ::testing::ValuesIn(test::file_cases), test::case_name);

class Buffers : public test::FileTest {};

// Mutations of the table's texts, bytes of every value included (NULs,
// control characters), read both ways.
TEST_F(Buffers, MutatedTextsReadAlikeBothWays) {
    std::mt19937 rng(18);
    const std::string path = dir.file("text");
    for (const FileCase &c : test::file_cases) {
        const std::string v = c.text;
        if (v.empty()) continue;
        for (int i = 0; i < 10; ++i) {
            const std::string t = test::mutate(v, rng);
            SCOPED_TRACE(::testing::PrintToString(t));
            test::write_file(path, t);
            (void)read_both_ways<test::Pubk>(path, t, elgamal_pubk_read, elgamal_pubk_read_buffer);
            (void)read_both_ways<test::Privk>(path, t, elgamal_privk_read, elgamal_privk_read_buffer);
            (void)read_both_ways<test::Enc>(path, t, elgamal_enc_read, elgamal_enc_read_buffer);
        }
    }
}

// Only the length given is read: bytes beyond it are not the text, and a
// NUL inside is a character like another (here one that ends a member).
TEST_F(Buffers, OnlyTheGivenLengthIsRead) {
    const std::string text = PUB_HEADER PUB_BODY;
    test::Pubk k;
    EXPECT_EQ(elgamal_pubk_read_buffer(&k.r, text.data(), text.size() - 4), KOLVANE_ERR_MEMBER);
    EXPECT_STREQ(kolvane_error_message(), "Cannot load member a!");
    EXPECT_EQ(elgamal_pubk_read_buffer(&k.r, text.data(), text.size()), 0);
    test::expect_canonical(k.r);
    const std::string with_nul = std::string(PRIV_HEADER "a: 1234") + '\0' + "5678\n";
    test::Privk x;
    EXPECT_EQ(elgamal_privk_read_buffer(&x.r, with_nul.data(), with_nul.size()), 0);
    EXPECT_EQ(test::value(x.r.a), 1234);
    test::Enc e;
    EXPECT_EQ(elgamal_enc_read_buffer(&e.r, "", 0), KOLVANE_ERR_MEMBER);
    EXPECT_STREQ(kolvane_error_message(), "Cannot load member g!");
}

// The writers' texts are the files' bytes; a buffer of the length alone
// (no room for the NUL) is refused and left as it was.
TEST_F(Buffers, WritersGiveTheFilesText) {
    gmp_randseed_ui(rand_state, 18);
    test::KeyPair k;
    ASSERT_EQ(elgamal_keygen(300, &k.pub, &k.priv), 0);
    test::Enc e;
    const uint8_t m[20] = {0, 0xFF, 0x0A};
    ASSERT_EQ(elgamal_encrypt(&k.pub, m, &e.r), 0);
    Form f(mpz_class(k.pub.a.a), mpz_class(k.pub.a.b));
    const std::string pub = dir.file("pub"), priv = dir.file("priv"), enc = dir.file("enc");
    ASSERT_EQ(elgamal_pubk_write(&k.pub, pub.c_str()), 0);
    ASSERT_EQ(elgamal_privk_write(&k.priv, priv.c_str()), 0);
    ASSERT_EQ(elgamal_enc_write(&e.r, enc.c_str()), 0);
    struct Case {
        std::string file;
        std::function<int(char *, size_t, size_t *)> write;
    } const cases[] = {
        {test::read_file(pub), [&](char *t, size_t s, size_t *n) { return elgamal_pubk_write_buffer(t, s, n, &k.pub); }},
        {test::read_file(priv), [&](char *t, size_t s, size_t *n) { return elgamal_privk_write_buffer(t, s, n, &k.priv); }},
        {test::read_file(enc), [&](char *t, size_t s, size_t *n) { return elgamal_enc_write_buffer(t, s, n, &e.r); }},
        {std::string("(").append(f.a().get_str()).append(",").append(f.b().get_str()).append(")"),
         [&](char *t, size_t s, size_t *n) { return qform_write_buffer(t, s, n, &f); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        size_t length = 0;
        EXPECT_EQ(c.write(nullptr, 0, &length), KOLVANE_ERR_SIZE);
        EXPECT_EQ(length, c.file.size());
        EXPECT_STREQ(kolvane_error_message(), "Cannot write a text into a buffer of this size!");
        std::string buffer(c.file.size() + 1, '#');
        length = 0;
        EXPECT_EQ(c.write(buffer.data(), c.file.size(), &length), KOLVANE_ERR_SIZE);
        EXPECT_EQ(buffer, std::string(c.file.size() + 1, '#'));
        EXPECT_EQ(c.write(buffer.data(), buffer.size(), &length), 0);
        EXPECT_EQ(length, c.file.size());
        EXPECT_EQ(buffer, c.file + '\0');
    }
    // And they read back to the same records.
    test::Pubk k2;
    test::Privk x2;
    test::Enc e2;
    const std::string pt = test::read_file(pub), xt = test::read_file(priv), et = test::read_file(enc);
    ASSERT_EQ(elgamal_pubk_read_buffer(&k2.r, pt.data(), pt.size()), 0);
    ASSERT_EQ(elgamal_privk_read_buffer(&x2.r, xt.data(), xt.size()), 0);
    ASSERT_EQ(elgamal_enc_read_buffer(&e2.r, et.data(), et.size()), 0);
    EXPECT_EQ(members(k2.r), members(k.pub));
    EXPECT_EQ(members(x2.r), members(k.priv));
    EXPECT_EQ(members(e2.r), members(e.r));
}

// The text of a form: "(a,b)" with the readers' leniency; a must be
// positive and both within the limit; the form is left on refusal.
TEST_F(Buffers, FormText) {
    struct Case { const char *text; bool accepted; long a, b; };
    const Case cases[] = {
        {"(2,1)", true, 2, 1},          {"( +2,\n-1)junk", true, 2, -1},
        {" (2,1)", false, 0, 0},        {"(2 ,1)", false, 0, 0},
        {"(0002,-0001)", true, 2, -1},  {"(0,1)", false, 0, 0},
        {"(-2,1)", false, 0, 0},        {"(2 1)", false, 0, 0},
        {"2,1)", false, 0, 0},          {"", false, 0, 0},
        {"(2,)", false, 0, 0},          {"(2,1", true, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Form f(77, 99);
        const int status = qform_read_buffer(&f, c.text, std::strlen(c.text));
        EXPECT_EQ(status, c.accepted ? 0 : KOLVANE_ERR_MEMBER);
        if (c.accepted) {
            EXPECT_EQ(f, Form(c.a, c.b));
        } else {
            EXPECT_EQ(f, Form(77, 99));
            EXPECT_STREQ(kolvane_error_message(), "Cannot load member f!");
        }
    }
    std::string over = "(";
    over.append(test::power_of_two(KOLVANE_MAX_DISC_BITS).get_str()).append(",1)");
    Form f;
    EXPECT_EQ(qform_read_buffer(&f, over.data(), over.size()), KOLVANE_ERR_MEMBER);
}

}  // namespace
