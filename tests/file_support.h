// Helpers shared by the key-file and ciphertext-file tests: temporary
// directories, owned records, exact death-test messages, and the one table
// of file texts with the outcome each reader must give.
#ifndef KOLVANE_TESTS_FILE_SUPPORT_H
#define KOLVANE_TESTS_FILE_SUPPORT_H

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kolvane/elgamal.h"
#include "records.h"
#include "support.h"

namespace test {

// A fresh directory under the test temporary directory, removed with all
// it holds.
struct TempDir {
    std::string path;
    TempDir() {
        std::string base = ::testing::TempDir();
        if (base.empty() || base.back() != '/') base += '/';
        std::string pattern = base + "kolvane-XXXXXX";
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp " << pattern;
        path = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// The names in directory dir, sorted.
inline std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> all;
    for (const auto &e : std::filesystem::directory_iterator(dir)) all.push_back(e.path().filename());
    std::sort(all.begin(), all.end());
    return all;
}

inline void write_file(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline mode_t file_mode(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Sets the file-creation mask for the length of a scope.
struct Umask {
    mode_t saved;
    explicit Umask(mode_t m) : saved(umask(m)) {}
    ~Umask() { umask(saved); }
    Umask(const Umask &) = delete;
    Umask &operator=(const Umask &) = delete;
};

// Records the access of a shared file such as a device and puts it back at
// the end of the scope, so that a faulty writer cannot leave it changed
// for everything else on the machine.
struct KeepMode {
    std::string path;
    mode_t mode;
    explicit KeepMode(const char *p) : path(p), mode(file_mode(p)) {}
    ~KeepMode() {
        if (file_mode(path) != mode) chmod(path.c_str(), mode);
    }
    KeepMode(const KeepMode &) = delete;
    KeepMode &operator=(const KeepMode &) = delete;
};

// A death-test pattern that matches exactly text, nothing before or after.
inline std::string exact(const std::string &text) {
    std::string re = "^";
    for (const char ch : text) {
        if (std::strchr(".[]{}()\\*+?^$|", ch)) re += '\\';
        re += ch;
    }
    return re + "$";
}

inline std::string open_failure(const std::string &path) {
    return exact("Cannot open file " + path + "!\n");
}
inline std::string write_failure(const std::string &path) {
    return exact("Cannot write file " + path + "!\n");
}
inline std::string member_failure(char member) {
    return exact(std::string("Cannot load member ") + member + "!\n");
}

inline mpz_class value(const mpz_t x) { return mpz_class(x); }
inline void set(mpz_t x, const mpz_class &v) { mpz_set(x, v.get_mpz_t()); }
inline void set(qform *f, const mpz_class &a, const mpz_class &b) {
    set(f->a, a);
    set(f->b, b);
}

// The values that every accepted text of the table below encodes.
inline const mpz_class canonical_D{-23};
inline const mpz_class canonical_c_a{2}, canonical_c_b{1};  // (2, 1, 3)
inline const mpz_class canonical_a_a{3}, canonical_a_b{-1}; // (3, -1, 2)
inline const mpz_class canonical_x{"123456789012345678901234567890"};
inline const mpz_class canonical_g_a{2}, canonical_g_b{-1};
inline constexpr uint8_t canonical_C[20] = {0x0C, 0x00, 0xFF, 0x0A, 0x10, 0x7F, 0x80,
                                            0x01, 0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56,
                                            0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0xFF};

// The record holds those values.
inline void expect_canonical(const elgamal_pubk &k) {
    EXPECT_EQ(value(k.D), canonical_D);
    EXPECT_EQ(value(k.c.a), canonical_c_a);
    EXPECT_EQ(value(k.c.b), canonical_c_b);
    EXPECT_EQ(value(k.a.a), canonical_a_a);
    EXPECT_EQ(value(k.a.b), canonical_a_b);
}
inline void expect_canonical(const elgamal_privk &k) { EXPECT_EQ(value(k.a), canonical_x); }
inline void expect_canonical(const elgamal_enc &e) {
    EXPECT_EQ(value(e.g.a), canonical_g_a);
    EXPECT_EQ(value(e.g.b), canonical_g_b);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(e.C[i], canonical_C[i]) << "byte " << i;
}

// Loads path into r with an exiting loader and returns true when the
// outcome is '+' (the text reads); otherwise checks that the loader ends
// the process with the message of that member, and returns false.
template <typename Record>
bool loads_or_exits(void (*load)(Record *, const char *), Record *r, const std::string &path,
                    char outcome) {
    if (outcome != '+') {
        EXPECT_EXIT(load(r, path.c_str()), ::testing::ExitedWithCode(1), member_failure(outcome));
        return false;
    }
    load(r, path.c_str());
    return true;
}

#define PUB_HEADER "Structure elgamal_pubk\n"
#define PUB_BODY "D: -23\nc: (2,1)\na: (3,-1)\n"
#define PRIV_HEADER "Structure elgamal_privk\n"
#define PRIV_BODY "a: 123456789012345678901234567890\n"
#define ENC_HEADER "Structure elgamal_enc\n"
#define ENC_G "g: (2,-1)\n"
#define ENC_VALUES "0C 00 FF 0A 10 7F 80 01 AB CD EF 12 34 56 78 9A BC DE F0 FF"
#define ENC_C "C: " ENC_VALUES "\n"

// A file text and what each reader makes of it: '+' when it loads the
// canonical values above, otherwise the member whose failure it reports.
struct FileCase {
    const char *name;
    const char *text;
    char pubk, privk, enc;
};

inline const FileCase file_cases[] = {
    // The writers' own texts, each given to every reader.
    {"public_key", PUB_HEADER PUB_BODY, '+', 'a', 'g'},
    {"private_key", PRIV_HEADER PRIV_BODY, 'D', '+', 'g'},
    {"ciphertext", ENC_HEADER ENC_G ENC_C, 'D', 'a', '+'},
    {"empty_file", "", 'D', 'a', 'g'},
    // Missing header lines are read as if they were there.
    {"public_no_header", PUB_BODY, '+', 'a', 'g'},
    {"private_no_header", PRIV_BODY, 'D', '+', 'g'},
    {"ciphertext_no_header", ENC_G ENC_C, 'D', 'a', '+'},
    // Carriage returns are white space.
    {"public_crlf", "Structure elgamal_pubk\r\nD: -23\r\nc: (2,1)\r\na: (3,-1)\r\n", '+', 'a', 'g'},
    {"private_crlf", "Structure elgamal_privk\r\na: 123456789012345678901234567890\r\n", 'D', '+', 'g'},
    {"ciphertext_crlf", "Structure elgamal_enc\r\ng: (2,-1)\r\nC: " ENC_VALUES "\r\n", 'D', 'a', '+'},
    // Any run of white space after a colon, "(" and ",", and between lines.
    {"public_blanks",
     "Structure elgamal_pubk\n\n\t\nD:\t -23\n\n  c: (  2,\t1)\n\v\fa: (\t3,   -1)\n", '+', 'a', 'g'},
    {"public_over_lines", "Structure elgamal_pubk\nD:\n-23\nc:\n(\n2,\n1)\na:\n(3,\n-1)\n", '+', 'a', 'g'},
    {"public_no_blank_after_colon", "Structure elgamal_pubk\nD:-23\nc:(2,1)\na:(3,-1)\n", '+', 'a', 'g'},
    {"private_blanks", "Structure elgamal_privk\n\n\n   a:\t\n 123456789012345678901234567890\n", 'D', '+', 'g'},
    {"ciphertext_blanks", "Structure elgamal_enc\n\n\tg:\t(\t2,\n-1)\n\n\nC:\t0C\t00  FF\n0A 10 7F 80 01 AB CD "
                          "EF 12 34 56 78 9A BC DE F0 FF", 'D', 'a', '+'},
    {"ciphertext_over_lines", ENC_HEADER ENC_G "C:\n0C 00 FF 0A 10\n7F 80 01 AB CD\nEF 12 34 56 78\n9A BC DE F0 FF\n",
     'D', 'a', '+'},
    // The header's blank matches any run of white space, an empty one too.
    {"public_header_split", "Structure\n\telgamal_pubk\n" PUB_BODY, '+', 'a', 'g'},
    {"public_header_joined", "Structureelgamal_pubk\n" PUB_BODY, '+', 'a', 'g'},
    // Signs and leading zeros.
    {"public_plus_signs", PUB_HEADER "D: -23\nc: (+2,+1)\na: (+3,-1)\n", '+', 'a', 'g'},
    {"private_plus_sign", PRIV_HEADER "a: +123456789012345678901234567890\n", 'D', '+', 'g'},
    {"ciphertext_plus_signs", ENC_HEADER "g: (+2,-1)\nC: +0C +00 FF 0A 10 7F 80 01 AB CD EF 12 34 56 78 9A BC DE F0 FF\n",
     'D', 'a', '+'},
    {"public_leading_zeros", PUB_HEADER "D: -000023\nc: (02,001)\na: (0003,-01)\n", '+', 'a', 'g'},
    {"private_leading_zeros", PRIV_HEADER "a: 000123456789012345678901234567890\n", 'D', '+', 'g'},
    {"ciphertext_leading_zeros", ENC_HEADER "g: (002,-0001)\nC: 00C 000 0FF 0A 10 7F 80 01 AB CD EF 12 34 56 78 9A BC DE F0 "
                                 "0000FF\n", 'D', 'a', '+'},
    // Nothing after the last member is read.
    {"public_trailing_text", PUB_HEADER PUB_BODY "trailing text\n\x01\x02", '+', 'a', 'g'},
    {"public_text_after_last_paren", PUB_HEADER "D: -23\nc: (2,1)\na: (3,-1)junk", '+', 'a', 'g'},
    {"private_trailing_member", PRIV_HEADER PRIV_BODY "a: 5\n", 'D', '+', 'g'},
    {"private_trailing_letters", PRIV_HEADER "a: 123456789012345678901234567890xyz", 'D', '+', 'g'},
    {"ciphertext_21_values", ENC_HEADER ENC_G "C: " ENC_VALUES " 00\n", 'D', 'a', '+'},
    // Both values are assigned before the last ")" is compared.
    {"public_blank_before_last_paren", PUB_HEADER "D: -23\nc: (2,1)\na: (3,-1 )\n", '+', 'a', 'g'},
    // Headers that differ in more than white space make the first member fail.
    {"public_header_misspelt", "Structure elgamal_pubx\n" PUB_BODY, 'D', 'a', 'g'},
    {"public_header_lower_case", "structure elgamal_pubk\n" PUB_BODY, 'D', 'a', 'g'},
    {"private_header_misspelt", "Structure elgamal_privkey\n" PRIV_BODY, 'D', 'a', 'g'},
    {"ciphertext_header_misspelt", "Structure elgamal_encx\n" ENC_G ENC_C, 'D', 'a', 'g'},
    // White space before the first line.
    {"public_leading_blank", " " PUB_HEADER PUB_BODY, 'D', 'a', 'g'},
    {"public_no_header_leading_blank", " " PUB_BODY, 'D', 'a', 'g'},
    {"private_leading_line_feed", "\n" PRIV_HEADER PRIV_BODY, 'D', 'a', 'g'},
    {"ciphertext_leading_tab", "\t" ENC_HEADER ENC_G ENC_C, 'D', 'a', 'g'},
    // White space before a colon.
    {"public_blank_before_colon_D", PUB_HEADER "D : -23\nc: (2,1)\na: (3,-1)\n", 'D', 'a', 'g'},
    {"public_blank_before_colon_c", PUB_HEADER "D: -23\nc : (2,1)\na: (3,-1)\n", 'c', 'a', 'g'},
    {"public_blank_before_colon_a", PUB_HEADER "D: -23\nc: (2,1)\na : (3,-1)\n", 'a', 'a', 'g'},
    {"private_blank_before_colon", PRIV_HEADER "a : 123456789012345678901234567890\n", 'D', 'a', 'g'},
    {"ciphertext_blank_before_colon", ENC_HEADER "g : (2,-1)\n" ENC_C, 'D', 'a', 'g'},
    // White space before a comma, or before a ")" that something follows.
    {"public_blank_before_comma_c", PUB_HEADER "D: -23\nc: (2 ,1)\na: (3,-1)\n", 'c', 'a', 'g'},
    {"public_blank_before_comma_a", PUB_HEADER "D: -23\nc: (2,1)\na: (3 ,-1)\n", 'a', 'a', 'g'},
    {"public_blank_before_paren_c", PUB_HEADER "D: -23\nc: (2,1 )\na: (3,-1)\n", 'a', 'a', 'g'},
    {"ciphertext_blank_before_comma", ENC_HEADER "g: (2 ,-1)\n" ENC_C, 'D', 'a', 'g'},
    {"ciphertext_blank_before_paren", ENC_HEADER "g: (2,-1 )\n" ENC_C, 'D', 'a', 'C'},
    // Missing and misspelt member lines.
    {"public_missing_D", PUB_HEADER "c: (2,1)\na: (3,-1)\n", 'D', 'a', 'g'},
    {"public_missing_c", PUB_HEADER "D: -23\na: (3,-1)\n", 'c', 'a', 'g'},
    {"public_missing_a", PUB_HEADER "D: -23\nc: (2,1)\n", 'a', 'a', 'g'},
    {"private_missing_a", PRIV_HEADER, 'D', 'a', 'g'},
    {"ciphertext_missing_g", ENC_HEADER ENC_C, 'D', 'a', 'g'},
    {"ciphertext_missing_C", ENC_HEADER ENC_G, 'D', 'a', 'C'},
    {"public_lower_case_d", PUB_HEADER "d: -23\nc: (2,1)\na: (3,-1)\n", 'D', 'a', 'g'},
    {"public_upper_case_C", PUB_HEADER "D: -23\nC: (2,1)\na: (3,-1)\n", 'c', 'a', 'g'},
    {"public_upper_case_A", PUB_HEADER "D: -23\nc: (2,1)\nA: (3,-1)\n", 'a', 'a', 'g'},
    {"private_upper_case_A", PRIV_HEADER "A: 123456789012345678901234567890\n", 'D', 'a', 'g'},
    {"ciphertext_upper_case_G", ENC_HEADER "G: (2,-1)\n" ENC_C, 'D', 'a', 'g'},
    // Members without digits.
    {"public_D_sign_only", PUB_HEADER "D: -\nc: (2,1)\na: (3,-1)\n", 'D', 'a', 'g'},
    {"public_D_empty", PUB_HEADER "D: \nc: (2,1)\na: (3,-1)\n", 'D', 'a', 'g'},
    {"public_c_first_empty", PUB_HEADER "D: -23\nc: (,1)\na: (3,-1)\n", 'c', 'a', 'g'},
    {"public_c_second_empty", PUB_HEADER "D: -23\nc: (2,)\na: (3,-1)\n", 'c', 'a', 'g'},
    {"public_a_sign_only", PUB_HEADER "D: -23\nc: (2,1)\na: (3,-)\n", 'a', 'a', 'g'},
    {"private_empty_value", PRIV_HEADER "a: \n", 'D', 'a', 'g'},
    {"private_sign_only", PRIV_HEADER "a: +\n", 'D', 'a', 'g'},
    {"ciphertext_g_first_empty", ENC_HEADER "g: (,-1)\n" ENC_C, 'D', 'a', 'g'},
    {"ciphertext_g_second_empty", ENC_HEADER "g: (2,)\n" ENC_C, 'D', 'a', 'g'},
    // The values of C: %X with the low eight bits kept.
    {"ciphertext_19_values", ENC_HEADER ENC_G "C: 0C 00 FF 0A 10 7F 80 01 AB CD EF 12 34 56 78 9A BC DE F0\n", 'D', 'a', 'C'},
    {"ciphertext_lower_case", ENC_HEADER ENC_G "C: 0c 00 ff 0a 10 7f 80 01 ab cd ef 12 34 56 78 9a bc de f0 ff\n",
     'D', 'a', '+'},
    {"ciphertext_one_digit", ENC_HEADER ENC_G "C: C 0 FF A 10 7F 80 1 AB CD EF 12 34 56 78 9A BC DE F0 FF\n", 'D', 'a', '+'},
    {"ciphertext_1FF", ENC_HEADER ENC_G "C: 0C 00 1FF 0A 10 7F 80 01 AB CD EF 12 34 56 78 9A BC DE F0 FF\n", 'D', 'a', '+'},
    {"ciphertext_minus_one", ENC_HEADER ENC_G "C: 0C 00 FF 0A 10 7F 80 01 AB CD EF 12 34 56 78 9A BC DE F0 -1\n",
     'D', 'a', '+'},
    {"ciphertext_0x_prefix", ENC_HEADER ENC_G "C: 0x0C 00 0XFF 0A 10 7F 80 01 AB CD EF 12 34 56 78 9A BC DE F0 FF\n",
     'D', 'a', '+'},
    {"ciphertext_no_C_label", ENC_HEADER ENC_G ENC_VALUES "\n", 'D', 'a', '+'},
    // "C:" takes the leading C of CC, and C is read from the rest.
    {"ciphertext_no_C_label_value_CC", ENC_HEADER ENC_G "CC 00 FF 0A 10 7F 80 01 AB CD EF 12 34 56 78 9A BC DE F0 FF\n",
     'D', 'a', '+'},
    {"ciphertext_label_without_colon", ENC_HEADER ENC_G "C " ENC_VALUES "\n", 'D', 'a', '+'},
    // "c:" is not "C:": its c is read as the value C, then ":" is no digit.
    {"ciphertext_lower_case_label", ENC_HEADER ENC_G "c: " ENC_VALUES "\n", 'D', 'a', 'C'},
    {"ciphertext_not_hexadecimal", ENC_HEADER ENC_G "C: 0C 00 GG 0A 10 7F 80 01 AB CD EF 12 34 56 78 9A BC DE F0 FF\n",
     'D', 'a', 'C'},
    {"ciphertext_empty_C", ENC_HEADER ENC_G "C:\n", 'D', 'a', 'C'},
    // g must have a positive leading coefficient.
    {"ciphertext_g_a_zero", ENC_HEADER "g: (0,-1)\n" ENC_C, 'D', 'a', 'g'},
    {"ciphertext_g_a_negative", ENC_HEADER "g: (-2,-1)\n" ENC_C, 'D', 'a', 'g'},
    // D must be negative and 0 or 1 (mod 4).
    {"public_D_positive", PUB_HEADER "D: 23\nc: (2,1)\na: (3,-1)\n", 'D', 'a', 'g'},
    {"public_D_zero", PUB_HEADER "D: 0\nc: (2,1)\na: (3,-1)\n", 'D', 'a', 'g'},
    {"public_D_hexadecimal", PUB_HEADER "D: -0x17\nc: (2,1)\na: (3,-1)\n", 'D', 'a', 'g'},
    {"public_D_2_mod_4", PUB_HEADER "D: -22\nc: (2,1)\na: (3,-1)\n", 'D', 'a', 'g'},
    {"public_D_3_mod_4", PUB_HEADER "D: -21\nc: (2,1)\na: (3,-1)\n", 'D', 'a', 'g'},
    // c and a must be primitive positive definite forms of D.
    {"public_c_a_zero", PUB_HEADER "D: -23\nc: (0,1)\na: (3,-1)\n", 'c', 'a', 'g'},
    {"public_c_a_negative", PUB_HEADER "D: -23\nc: (-2,1)\na: (3,-1)\n", 'c', 'a', 'g'},
    {"public_c_not_of_D", PUB_HEADER "D: -23\nc: (5,1)\na: (3,-1)\n", 'c', 'a', 'g'},
    {"public_c_wrong_parity", PUB_HEADER "D: -23\nc: (2,2)\na: (3,-1)\n", 'c', 'a', 'g'},
    {"public_c_not_primitive", PUB_HEADER "D: -36\nc: (3,0)\na: (1,0)\n", 'c', 'a', 'g'},
    {"public_a_a_zero", PUB_HEADER "D: -23\nc: (2,1)\na: (0,1)\n", 'a', 'a', 'g'},
    {"public_a_a_negative", PUB_HEADER "D: -23\nc: (2,1)\na: (-3,-1)\n", 'a', 'a', 'g'},
    {"public_a_not_of_D", PUB_HEADER "D: -23\nc: (2,1)\na: (4,1)\n", 'a', 'a', 'g'},
    {"public_a_not_primitive", PUB_HEADER "D: -207\nc: (2,1)\na: (3,3)\n", 'a', 'a', 'g'},
    // Forms of order 1 or 2 (reduced: b = a, b = 0, a = c) are no key's c
    // or a; (3, 2) and its inverse, of order 4 of -56, are (KeyFiles).
    {"public_c_unit", PUB_HEADER "D: -23\nc: (1,1)\na: (3,-1)\n", 'c', 'a', 'g'},
    {"public_a_unit_unreduced", PUB_HEADER "D: -23\nc: (2,1)\na: (1,3)\n", 'a', 'a', 'g'},
    {"public_c_order_2_b_zero", PUB_HEADER "D: -56\nc: (2,0)\na: (3,2)\n", 'c', 'a', 'g'},
    {"public_a_order_2_b_zero", PUB_HEADER "D: -56\nc: (3,2)\na: (2,0)\n", 'a', 'a', 'g'},
    {"public_a_order_2_unreduced", PUB_HEADER "D: -56\nc: (3,2)\na: (2,4)\n", 'a', 'a', 'g'},
    {"public_c_order_2_a_equals_c", PUB_HEADER "D: -15\nc: (2,1)\na: (2,1)\n", 'c', 'a', 'g'},
};

// Names a case by its name alone, in test names and failure messages.
inline void PrintTo(const FileCase &c, std::ostream *os) { *os << c.name; }

inline std::string case_name(const ::testing::TestParamInfo<FileCase> &info) {
    return info.param.name;
}

// Every test gets its own temporary directory.
class FileTest : public ::testing::Test {
protected:
    TempDir dir;
};

// A file test with one key pair (128 bits) for the whole suite:
// generating costs more than the tests.
class PairFileTest : public FileTest {
protected:
    static inline KeyPair *keys = nullptr;
    static void SetUpTestSuite() {
        keys = new KeyPair;
        ASSERT_EQ(elgamal_keygen(128, &keys->pub, &keys->priv), 0);
    }
    static void TearDownTestSuite() {
        delete keys;
        keys = nullptr;
    }
};

// A reader given malformed input either loads it (exit 0 here) or reports
// one member (exit 1); a crash, a sanitizer report or a hang (the alarm)
// fails.
inline bool exited_0_or_1(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}
inline void expect_reader_survives(const std::function<void()> &load) {
    EXPECT_EXIT(
        {
            alarm(60);
            load();
            exit(0);
        },
        exited_0_or_1, "^(Cannot load member [DcagC]!\n)?$");
}

// Texts for the malformed-input runs: random bytes drawn mostly from the
// characters the formats use, so that the readers get past their first
// character often.
inline std::string random_text(std::mt19937 &rng) {
    static const char alphabet[] =
        "Structure elgamal_pubkprivencDcagCG:(),+-0123456789ABCDEFabcdefxX \t\r\n\v\f";
    std::uniform_int_distribution<int> length(0, 120), pick(0, 9), byte(0, 255),
        symbol(0, sizeof alphabet - 2);
    std::string text;
    for (int n = length(rng); n > 0; --n)
        text += pick(rng) == 0 ? static_cast<char>(byte(rng)) : alphabet[symbol(rng)];
    return text;
}

// One change to a valid text: a byte replaced, deleted or duplicated, or
// the text cut short.
inline std::string mutate(std::string text, std::mt19937 &rng) {
    std::uniform_int_distribution<size_t> at(0, text.size() - 1);
    std::uniform_int_distribution<int> kind(0, 3), byte(0, 255);
    const size_t i = at(rng);
    switch (kind(rng)) {
    case 0: text[i] = static_cast<char>(byte(rng)); break;
    case 1: text.erase(i, 1); break;
    case 2: text.insert(i, 1, text[i]); break;
    default: text.resize(i); break;
    }
    return text;
}

// Runs fn in a child process with its standard output on a pipe; returns
// the child's wait status and puts what it wrote into out.
inline int run_with_stdout_pipe(const std::function<void()> &fn, std::string &out) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        fn();
        _exit(0);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

// Makes every write beyond the first bytes of a regular file fail, as on a
// full disk (EFBIG instead of a signal).
inline void limit_file_size(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// The unprivileged user "nobody", and a root process turning into it.
inline constexpr uid_t nobody = 65534;
inline void become_nobody() {
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(3);
}

// Runs fn in a child process that has become nobody; true when it
// returned true.
inline bool as_nobody(const std::function<bool()> &fn) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        become_nobody();
        _exit(fn() ? 0 : 1);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Creates a symbolic link as the given user (root, or nobody in a child).
inline bool make_link(const std::string &target, const std::string &link, uid_t owner) {
    if (owner == 0) return symlink(target.c_str(), link.c_str()) == 0;
    return as_nobody([&] { return symlink(target.c_str(), link.c_str()) == 0; });
}

// A process of nobody that holds a pipe (FIFO) open for reading from its
// construction on, without blocking; bytes() ends it and tells how many
// bytes it was given (-1 when it could not open the pipe).
class FifoReader {
public:
    explicit FifoReader(const std::string &fifo) {
        if (pipe(go_) != 0 || pipe(back_) != 0) return;
        fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            become_nobody();
            const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            long total = fd >= 0 ? 0 : -1;
            char ch = 0;
            if (write(back_[1], &ch, 1) != 1 || read(go_[0], &ch, 1) != 1) _exit(2);
            char buf[4096];
            for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;) total += n;
            _exit(write(back_[1], &total, sizeof total) == sizeof total ? 0 : 2);
        }
        char ch;
        if (read(back_[0], &ch, 1) != 1) ADD_FAILURE() << "the reader did not start";
    }
    ~FifoReader() {
        if (pid_ > 0) bytes();
        for (int fd : {go_[0], go_[1], back_[0], back_[1]})
            if (fd >= 0) close(fd);
    }
    FifoReader(const FifoReader &) = delete;
    FifoReader &operator=(const FifoReader &) = delete;
    long bytes() {
        long total = -2;
        const char ch = 0;
        if (write(go_[1], &ch, 1) != 1 || read(back_[0], &total, sizeof total) != sizeof total)
            total = -2;
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return total;
    }

private:
    pid_t pid_ = -1;
    int go_[2] = {-1, -1}, back_[2] = {-1, -1};
};

}  // namespace test

#endif
