// The one-line public key: round trips with the key file, every single
// character changed refused, and lines whose checksum matches but whose
// bytes are not the writer's (or not a valid key's) refused too; and the
// key file's readers taking a file or buffer that holds a line.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "elgamal/layout.h"
#include "file_support.h"
#include "kolvane/elgamal.h"
#include "records.h"

using test::KeyPair;

namespace {

const std::string prefix = KOLVANE_PUBK_LINE_PREFIX;

using test::kat_keys;

std::string line_of(const elgamal_pubk &k) {
    std::string text(KOLVANE_PUBK_LINE_MAX, '\0');
    size_t length = 0;
    EXPECT_EQ(elgamal_pubk_write_line(text.data(), text.size(), &length, &k), 0);
    text.resize(length);
    return text;
}

bool same_key(const elgamal_pubk &x, const elgamal_pubk &y) {
    return mpz_cmp(x.D, y.D) == 0 && mpz_cmp(x.c.a, y.c.a) == 0 && mpz_cmp(x.c.b, y.c.b) == 0 &&
           mpz_cmp(x.a.a, y.a.a) == 0 && mpz_cmp(x.a.b, y.a.b) == 0;
}

int read_line(test::Pubk *k, const std::string &line) {
    return elgamal_pubk_read_line(&k->r, line.data(), line.size());
}

void feed_vector(void *state, const uint8_t *bytes, size_t length) {
    auto *v = static_cast<std::vector<uint8_t> *>(state);
    v->insert(v->end(), bytes, bytes + length);
}

// A line made by hand from the canonical bytes raw and the checksum of
// the key k they are meant to be (its digest's first 4 bytes).
std::string forged_line(std::vector<uint8_t> raw, const elgamal_pubk &k) {
    uint8_t digest[32];
    elgamal_pubk_digest(digest, &k);
    raw.insert(raw.end(), digest, digest + 4);
    std::string text(sodium_base64_encoded_len(raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(text.data(), text.size(), raw.data(), raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    text.pop_back();
    return prefix + text;
}

std::vector<uint8_t> canonical_bytes(const elgamal_pubk &k) {
    std::vector<uint8_t> v;
    const kolvane::byte_sink sink{feed_vector, &v};
    kolvane::feed_integer(sink, k.D);
    kolvane::feed_form(sink, &k.c);
    kolvane::feed_form(sink, &k.a);
    return v;
}

TEST(KeyLine, RoundTripsWithTheKeyFile) {
    const KeyPair &kat = kat_keys();
    KeyPair fresh;
    ASSERT_EQ(elgamal_keygen(640, &fresh.pub, &fresh.priv), 0);
    for (const elgamal_pubk *k : {&kat.pub, &fresh.pub}) {
        const std::string line = line_of(*k);
        EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0);
        EXPECT_EQ(line.find_first_of("\n /+="), std::string::npos) << line;
        for (const std::string &text : {line, line + "\n"}) {
            test::Pubk back;
            ASSERT_EQ(read_line(&back, text), 0) << kolvane_error_message();
            EXPECT_TRUE(same_key(back.r, *k));
            EXPECT_EQ(line_of(back.r), line);
        }
    }
    // The checksum is the key's digest's start: the fingerprint's bytes.
    std::vector<uint8_t> raw(canonical_bytes(kat.pub));
    EXPECT_EQ(forged_line(raw, kat.pub), line_of(kat.pub));
}

// Every position, each changed to another character of the alphabet:
// none reads, and none leaves the record touched.
TEST(KeyLine, EveryChangedCharacterIsRefused) {
    const std::string line = line_of(kat_keys().pub);
    test::Pubk k;
    const mpz_class untouched(k.r.D);
    size_t refused = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        for (const char ch : {'A', 'g', '-'}) {
            if (line[i] == ch) continue;
            std::string changed = line;
            changed[i] = ch;
            const int code = read_line(&k, changed);
            EXPECT_NE(code, 0) << "position " << i << " to " << ch;
            refused += code != 0;
        }
    }
    EXPECT_GT(refused, 2 * line.size());
    EXPECT_EQ(mpz_class(k.r.D), untouched);
}

TEST(KeyLine, MalformedLinesAreRefused) {
    const KeyPair &kat = kat_keys();
    const std::string line = line_of(kat.pub);
    std::vector<uint8_t> raw = canonical_bytes(kat.pub);
    // D's count with a leading zero word: the same integers, not the
    // writer's spelling.
    std::vector<uint8_t> padded = raw;
    const int32_t words = -static_cast<int32_t>((mpz_sizeinbase(kat.pub.D, 2) + 31) / 32);
    const uint32_t longer = static_cast<uint32_t>(words - 1);
    for (int i = 0; i < 4; ++i) padded[i] = static_cast<uint8_t>(longer >> (8 * i));
    const size_t end_of_D = 4 + 4 * static_cast<size_t>(-words);
    padded.insert(padded.begin() + static_cast<long>(end_of_D), 4, 0);
    // A key with a checksum of its own that the key reader refuses: D
    // positive.
    test::Pubk positive;
    mpz_neg(positive.r.D, kat.pub.D);
    mpz_set(positive.r.c.a, kat.pub.c.a);
    mpz_set(positive.r.c.b, kat.pub.c.b);
    mpz_set(positive.r.a.a, kat.pub.a.a);
    mpz_set(positive.r.a.b, kat.pub.a.b);
    const struct {
        const char *what;
        std::string text;
        int code;
    } cases[] = {
        {"empty", "", KOLVANE_ERR_KEY},
        {"no prefix", line.substr(prefix.size()), KOLVANE_ERR_KEY},
        {"another version", "kolvane2:" + line.substr(prefix.size()), KOLVANE_ERR_KEY},
        {"cut by one", line.substr(0, line.size() - 1), KOLVANE_ERR_KEY},
        {"cut by four", line.substr(0, line.size() - 4), KOLVANE_ERR_KEY},
        {"a character more", line + "A", KOLVANE_ERR_KEY},
        {"two line feeds", line + "\n\n", KOLVANE_ERR_KEY},
        {"a blank inside", line.substr(0, 30) + " " + line.substr(30), KOLVANE_ERR_KEY},
        {"standard base64", prefix + "+/" + line.substr(prefix.size() + 2), KOLVANE_ERR_KEY},
        {"a zero word more", forged_line(padded, kat.pub), KOLVANE_ERR_KEY},
        {"a checksum of a bad key", forged_line(canonical_bytes(positive.r), positive.r), KOLVANE_ERR_MEMBER},
        {"longer than any key", prefix + std::string(KOLVANE_PUBK_LINE_MAX, 'A'), KOLVANE_ERR_KEY},
    };
    for (const auto &c : cases) {
        test::Pubk k;
        EXPECT_EQ(read_line(&k, c.text), c.code) << c.what << ": " << kolvane_error_message();
        EXPECT_EQ(mpz_sgn(k.r.D), 0) << c.what;
    }
    // The writer refuses what the reader would.
    std::string text(KOLVANE_PUBK_LINE_MAX, '\0');
    size_t length = 1;
    EXPECT_EQ(elgamal_pubk_write_line(text.data(), text.size(), &length, &positive.r), KOLVANE_ERR_KEY);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(elgamal_pubk_write_line(text.data(), line.size(), &length, &kat.pub), KOLVANE_ERR_SIZE);
    EXPECT_EQ(elgamal_pubk_write_line(text.data(), line.size() + 1, &length, &kat.pub), 0);
    EXPECT_EQ(text.substr(0, length), line);
}

// The context's limit applies to a line as to a key file.
TEST(KeyLine, TheContextsLimitApplies) {
    kolvane_context *ctx = nullptr;
    ASSERT_EQ(kolvane_context_new(&ctx, 0), 0);
    ASSERT_EQ(kolvane_context_set_max_disc_bits(ctx, 256), 0);
    const std::string line = line_of(kat_keys().pub);
    test::Pubk k;
    EXPECT_EQ(kolvane_elgamal_pubk_read_line(ctx, &k.r, line.data(), line.size()), KOLVANE_ERR_MEMBER);
    kolvane_context_free(ctx);
}

// A file or buffer holding the line reads, through the key file's
// readers, to the very key its key file holds; a changed line is refused
// by them exactly as by the line reader; a key text is read as before.
TEST(KeyLine, TheKeyFileReadersTakeALine) {
    const KeyPair &kat = kat_keys();
    const std::string line = line_of(kat.pub);
    test::TempDir dir;
    const std::string key_file = dir.file("key.pub"), line_file = dir.file("key.line");
    ASSERT_EQ(elgamal_pubk_write(&kat.pub, key_file.c_str()), 0);
    test::Pubk from_key_file;
    ASSERT_EQ(elgamal_pubk_read(&from_key_file.r, key_file.c_str()), 0);
    std::string changed = line;
    changed[line.size() / 2] = changed[line.size() / 2] == 'A' ? 'B' : 'A';
    const std::string key_text = test::read_file(key_file);
    const struct {
        const char *what;
        std::string text;
        int code;
    } cases[] = {
        {"the line", line, 0},
        {"with its line feed", line + "\n", 0},
        {"white space around", " \t\n" + line + " \r\n\n", 0},
        {"a changed character", changed, -1},
        {"cut", line.substr(0, line.size() - 3) + "\n", -1},
        {"longer than any key", prefix + std::string(KOLVANE_PUBK_LINE_MAX, 'A'), -1},
        {"two lines", line + "\n" + line + "\n", -1},
        {"only the prefix's start", "kolvane", KOLVANE_ERR_MEMBER},
        {"a key text after white space", "\n" + key_text, KOLVANE_ERR_MEMBER},
    };
    for (const auto &c : cases) {
        std::string line_message;
        int line_code = 0;
        if (c.code < 0) {  // the line reader's own verdict, to be matched
            test::Pubk k;
            line_code = read_line(&k, c.text);
            line_message = kolvane_error_message();
            ASSERT_NE(line_code, 0) << c.what;
        }
        const int code = c.code < 0 ? line_code : c.code;
        test::write_file(line_file, c.text);
        test::Pubk from_file, from_buffer;
        EXPECT_EQ(elgamal_pubk_read(&from_file.r, line_file.c_str()), code) << c.what << ": " << kolvane_error_message();
        if (c.code < 0) {
            EXPECT_EQ(kolvane_error_message(), line_message) << c.what;
        }
        EXPECT_EQ(elgamal_pubk_read_buffer(&from_buffer.r, c.text.data(), c.text.size()), code) << c.what;
        if (c.code < 0) {
            EXPECT_EQ(kolvane_error_message(), line_message) << c.what;
        }
        for (const test::Pubk *k : {&from_file, &from_buffer}) {
            if (code == 0)
                EXPECT_TRUE(same_key(k->r, from_key_file.r)) << c.what;
            else
                EXPECT_EQ(mpz_sgn(k->r.D), 0) << c.what;
        }
    }
    EXPECT_EQ(elgamal_pubk_read_buffer(&from_key_file.r, key_text.data(), key_text.size()), 0);
}

}  // namespace
