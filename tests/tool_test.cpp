// The kolvane program run as a real process: its arguments, refusals,
// messages, exit statuses and files; and the arithmetic of its timing line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "file_support.h"
#include "kolvane/elgamal.h"
#include "run_tool.h"
#include "support.h"
#include "tool/tool.h"

using test::Form;
namespace fs = std::filesystem;

namespace {

// The specified line, then the pointer to the subcommands.
const std::string usage_line = "Usage: kolvane bit_size pubk_file privk_file!\n";
const std::string usage = usage_line + "Try 'kolvane --help' for the other commands.\n";

std::string size_refusal() {
    return "kolvane: bit_size must be a number from " + std::to_string(kolvane::tool::min_bit_size) +
           " to " + std::to_string(kolvane::tool::max_bit_size) + "!\n";
}

// Matches the whole text against a pattern in which "%d" stands for one or
// more decimal digits, "%z" for the same with an optional minus sign, "%1"
// for exactly one digit, and every other character for itself.
bool matches(const std::string &text, const std::string &pattern) {
    size_t t = 0;
    auto digits = [&](size_t most) {
        size_t n = 0;
        while (t < text.size() && n < most && std::isdigit(static_cast<unsigned char>(text[t]))) ++t, ++n;
        return n > 0;
    };
    for (size_t p = 0; p < pattern.size(); ++p) {
        if (pattern[p] == '%' && p + 1 < pattern.size()) {
            const char kind = pattern[++p];
            if (kind == 'z' && t < text.size() && text[t] == '-') ++t;
            if (!digits(kind == '1' ? 1 : std::string::npos)) return false;
        } else if (t >= text.size() || text[t++] != pattern[p]) {
            return false;
        }
    }
    return t == text.size();
}

const char *const timing_line = "The key-generation took: %d.%1%1\n";
const char *const pubk_shape = "Structure elgamal_pubk\nD: -%d\nc: (%d,%z)\na: (%d,%z)\n";
const char *const privk_shape = "Structure elgamal_privk\na: %d\n";

using test::Result;

// Each test gets a directory for its key files, so that it holds only
// what the program created.
class Tool : public ::testing::Test {
  protected:
    std::string path(const std::string &name) const { return dir_.file(name); }

    std::vector<std::string> files() const { return test::names_in(dir_.path); }

    // Runs the program with these arguments after its name.
    Result run(const std::vector<std::string> &args) const { return test::run_tool(args); }

  private:
    test::TempDir dir_;
};

// The key files as the writers must have produced them, rebuilt from the
// loaded integers without the library's formatted output.
std::string pubk_text(const elgamal_pubk &k) {
    auto z = [](const mpz_t x) { return mpz_class(x).get_str(); };
    return "Structure elgamal_pubk\nD: " + z(k.D) + "\nc: (" + z(k.c.a) + "," + z(k.c.b) +
           ")\na: (" + z(k.a.a) + "," + z(k.a.b) + ")\n";
}

std::string privk_text(const elgamal_privk &k) {
    return "Structure elgamal_privk\na: " + mpz_class(k.a).get_str() + "\n";
}

// Loads both key files and checks them against a key pair generated for
// `bits`: the size of D, the range of x, c^x = a, the exact texts, and the
// private key's access.
void expect_key_pair(const std::string &pub, const std::string &priv, int bits) {
    const std::string pub_text = test::read_file(pub), priv_text = test::read_file(priv);
    ASSERT_TRUE(matches(pub_text, pubk_shape)) << pub_text;
    ASSERT_TRUE(matches(priv_text, privk_shape)) << priv_text;
    test::Pubk k;
    test::Privk x;
    elgamal_pubk_load(&k.r, pub.c_str());
    elgamal_privk_load(&x.r, priv.c_str());
    EXPECT_EQ(pub_text, pubk_text(k.r));
    EXPECT_EQ(priv_text, privk_text(x.r));
    const mpz_class D(k.r.D), e(x.r.a);
    const size_t b = (bits + 1) / 2, size = mpz_sizeinbase(k.r.D, 2);
    EXPECT_TRUE(size == 2 * b + 3 || size == 2 * b + 4) << size << " bits for " << bits;
    EXPECT_EQ(mpz_fdiv_ui(k.r.D, 4), 1u);
    EXPECT_GE(e, 2);
    EXPECT_LE(e, (mpz_class(1) << (bits / 2)) + 1);
    disc_set_current(k.r.D);
    const Form c(mpz_class(k.r.c.a), mpz_class(k.r.c.b));
    const Form a(mpz_class(k.r.a.a), mpz_class(k.r.a.b));
    EXPECT_TRUE(test::is_reduced(c, D));
    Form power;
    qform_pow(&power, &c, x.r.a);
    EXPECT_EQ(power, a);
    EXPECT_EQ(test::file_mode(priv), 0600u);
}

TEST_F(Tool, TooFewArgumentsPrintUsage) {
    test::write_file(path("pub"), "old\n");
    const std::vector<std::vector<std::string>> cases = {
        {}, {"64"}, {"64", path("pub")}, {"64", path("new")}};
    for (const auto &args : cases) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 1) << args.size();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, usage);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), usage_line);
        EXPECT_EQ(files(), std::vector<std::string>{"pub"});
        EXPECT_EQ(test::read_file(path("pub")), "old\n");
    }
}

// Sizes the generator cannot finish, as atoi reads them (a number beyond an
// int is out of range, not wrapped), are refused before anything is
// generated: nothing on standard output, no file touched.
TEST_F(Tool, RefusesSizesOutsideTheLimits) {
    // Words that name no command, "-" alone and a '-' before a blank keep
    // this form too.
    const char *const sizes[] = {"4", "0", "-1", "-5", "-2147483648", "abc", "", "0x40", " ",
                                 "4294967296", "16385", "99999999", "2147483647", "+16385",
                                 "sael", "-", "- 5", "Keygen", "+-5",
                                 // Beyond an int: atoi would wrap them to 5, 64, 64 and 5.
                                 "4294967301", "4294967360", "-4294967232", "18446744073709551621"};
    test::write_file(path("pub"), "old pub\n");
    test::write_file(path("priv"), "old priv\n");
    chmod(path("priv").c_str(), 0644);
    for (const char *size : sizes) {
        const Result r = run({size, path("pub"), path("priv")});
        EXPECT_EQ(r.status, 1) << "'" << size << "'";
        EXPECT_EQ(r.out, "") << "'" << size << "'";
        EXPECT_EQ(r.err, size_refusal()) << "'" << size << "'";
        EXPECT_EQ(test::read_file(path("pub")), "old pub\n");
        EXPECT_EQ(test::read_file(path("priv")), "old priv\n");
        EXPECT_EQ(test::file_mode(path("priv")), 0644u);
        EXPECT_EQ(files(), (std::vector<std::string>{"priv", "pub"}));
    }
}

// atoi's reading: leading blanks, a sign, digits up to the first other
// character.  Each size is checked through the key it produced.
TEST_F(Tool, ReadsTheSizeAsAtoiDoes) {
    const struct { const char *arg; int bits; } cases[] = {
        {"12abc", 12}, {" +7", 7}, {"5", 5}, {"006", 6}, {"\t64 bits", 64}};
    for (const auto &c : cases) {
        const Result r = run({c.arg, path("pub"), path("priv")});
        ASSERT_EQ(r.status, 0) << c.arg << ": " << r.err;
        EXPECT_TRUE(matches(r.out, timing_line)) << r.out;
        EXPECT_EQ(r.err, "");
        expect_key_pair(path("pub"), path("priv"), c.bits);
    }
}

TEST_F(Tool, GeneratesA1024BitKeyPair) {
    const Result r = run({"1024", path("pub"), path("priv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(matches(r.out, timing_line)) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files(), (std::vector<std::string>{"priv", "pub"}));
    expect_key_pair(path("pub"), path("priv"), 1024);
}

TEST_F(Tool, IgnoresArgumentsAfterTheThird) {
    const Result r = run({"64", path("pub"), path("priv"), path("extra"), "more"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(matches(r.out, timing_line)) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files(), (std::vector<std::string>{"priv", "pub"}));
    expect_key_pair(path("pub"), path("priv"), 64);
}

// The public key is written first and then replaced by the private key,
// which keeps the private key's access.
TEST_F(Tool, SamePathEndsWithThePrivateKey) {
    const Result r = run({"64", path("key"), path("key")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(matches(r.out, timing_line)) << r.out;
    EXPECT_EQ(files(), std::vector<std::string>{"key"});
    EXPECT_TRUE(matches(test::read_file(path("key")), privk_shape));
    EXPECT_EQ(test::file_mode(path("key")), 0600u);
}

// A file that cannot be opened: both paths are opened before the key is
// generated, so nothing is printed on standard output even for the largest
// size (which would take most of a minute), the message names the path,
// and neither key is written (the pair is put in place whole or not at
// all).
TEST_F(Tool, MissingDirectoryFailsBeforeTheGeneration) {
    const std::string lost = path("no/such/dir/key");
    const std::string largest = std::to_string(kolvane::tool::max_bit_size);
    Result r = run({largest, lost, path("priv")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Cannot open file " + lost + "!\n");
    EXPECT_TRUE(files().empty());

    r = run({largest, path("pub"), lost});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Cannot open file " + lost + "!\n");
    EXPECT_TRUE(files().empty());
}

// A full disk: the writer reports it and the run fails; a public key that
// could not be written stops the run before the private key, and a private
// key that could not be written keeps the public key from its place.
TEST_F(Tool, FullDeviceIsAWriteFailure) {
    const test::KeepMode device("/dev/full");
    Result r = run({"64", "/dev/full", path("priv")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(matches(r.out, timing_line)) << r.out;
    EXPECT_EQ(r.err, "Cannot write file /dev/full!\n");
    EXPECT_TRUE(files().empty());

    r = run({"64", path("pub"), "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(matches(r.out, timing_line)) << r.out;
    EXPECT_EQ(r.err, "Cannot write file /dev/full!\n");
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(test::file_mode("/dev/full"), device.mode);
}

// Microseconds of processor time to the printed seconds and hundredths.
TEST(TimingLine, CutsToHundredths) {
    const struct { long microseconds; const char *text; } cases[] = {
        {1234567, "1.23"},     {999999, "0.99"}, {59999, "0.05"}, {60000, "0.06"},
        {9999, "0.00"},        {0, "0.00"},      {1, "0.00"},     {10000, "0.01"},
        {100000000, "100.00"}, {3599990000, "3599.99"},
    };
    for (const auto &c : cases) {
        const kolvane::tool::elapsed_time t = kolvane::tool::split_elapsed(c.microseconds);
        char line[64];
        snprintf(line, sizeof line, kolvane::tool::timing_format, t.seconds, t.hundredths);
        EXPECT_EQ(std::string(line), std::string("The key-generation took: ") + c.text + "\n")
            << c.microseconds;
    }
}

}  // namespace
