// The returning readers: the table of file texts replayed with the record
// checked unchanged after every refusal and the message checked exact; the
// bounds on every member at and just beyond their limits; and members of
// megabytes, or without end, refused within a small memory limit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "bounds.h"
#include "file_support.h"

namespace {

using test::FileCase;
using test::Form;
using test::Privk;
using test::Pubk;
using test::disc_of_bits;
using test::Enc;
using test::max_bits;
using test::power_of_two;
using test::write_file;

std::string member_message(char member) {
    return std::string("Cannot load member ") + member + "!";
}

// Values no text of the tests encodes, put into a record before a read so
// that a refusal can be seen to leave it exactly as it was.
void set_sentinel(Pubk &k) {
    test::set(k.r.D, -7777);
    test::set(&k.r.c, 11, -13);
    test::set(&k.r.a, 17, 19);
}
void expect_sentinel(const Pubk &k) {
    EXPECT_EQ(test::value(k.r.D), -7777);
    EXPECT_EQ(test::value(k.r.c.a), 11);
    EXPECT_EQ(test::value(k.r.c.b), -13);
    EXPECT_EQ(test::value(k.r.a.a), 17);
    EXPECT_EQ(test::value(k.r.a.b), 19);
}
void set_sentinel(Privk &x) { test::set(x.r.a, 424242); }
void expect_sentinel(const Privk &x) { EXPECT_EQ(test::value(x.r.a), 424242); }
void set_sentinel(Enc &e) {
    test::set(&e.r.g, 31, -37);
    std::memset(e.r.C, 0x5A, 20);
}
void expect_sentinel(const Enc &e) {
    EXPECT_EQ(test::value(e.r.g.a), 31);
    EXPECT_EQ(test::value(e.r.g.b), -37);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(e.r.C[i], 0x5A) << "byte " << i;
}

int read_pubk(Pubk &k, const std::string &path) { return elgamal_pubk_read(&k.r, path.c_str()); }
int read_privk(Privk &x, const std::string &path) { return elgamal_privk_read(&x.r, path.c_str()); }
int read_enc(Enc &e, const std::string &path) { return elgamal_enc_read(&e.r, path.c_str()); }

// Reads path into a record holding the sentinel.  Returns true on success;
// on a refusal checks the code, the exact message and the untouched record.
template <typename Record>
bool refused_or_read(Record &r, int (*read)(Record &, const std::string &),
                     const std::string &path, char outcome) {
    set_sentinel(r);
    const int status = read(r, path);
    if (outcome == '+') {
        EXPECT_EQ(status, 0) << kolvane_error_message();
        return status == 0;
    }
    EXPECT_EQ(status, KOLVANE_ERR_MEMBER);
    EXPECT_EQ(kolvane_error_message(), member_message(outcome));
    expect_sentinel(r);
    return false;
}

// --- The table of file texts, through the returning forms -----------------------

class ReturningReaders : public test::FileTest, public ::testing::WithParamInterface<FileCase> {
protected:
    std::string path = dir.file("file");
    void SetUp() override { write_file(path, GetParam().text); }
};

TEST_P(ReturningReaders, PublicKey) {
    Pubk k;
    if (refused_or_read(k, read_pubk, path, GetParam().pubk)) test::expect_canonical(k.r);
}

TEST_P(ReturningReaders, PrivateKey) {
    Privk x;
    if (refused_or_read(x, read_privk, path, GetParam().privk)) test::expect_canonical(x.r);
}

TEST_P(ReturningReaders, Ciphertext) {
    Enc e;
    if (refused_or_read(e, read_enc, path, GetParam().enc)) test::expect_canonical(e.r);
}

INSTANTIATE_TEST_SUITE_P(Texts, ReturningReaders, ::testing::ValuesIn(test::file_cases),
                         test::case_name);

class Readers : public test::FileTest {};

TEST_F(Readers, OpenFailureLeavesTheRecord) {
    const std::string missing = dir.file("missing/file");
    const std::string message = "Cannot open file " + missing + "!";
    Pubk k;
    Privk x;
    Enc e;
    set_sentinel(k);
    set_sentinel(x);
    set_sentinel(e);
    EXPECT_EQ(read_pubk(k, missing), KOLVANE_ERR_OPEN);
    EXPECT_EQ(kolvane_error_message(), message);
    EXPECT_EQ(read_privk(x, missing), KOLVANE_ERR_OPEN);
    EXPECT_EQ(kolvane_error_message(), message);
    EXPECT_EQ(read_enc(e, missing), KOLVANE_ERR_OPEN);
    EXPECT_EQ(kolvane_error_message(), message);
    expect_sentinel(k);
    expect_sentinel(x);
    expect_sentinel(e);
}

TEST_F(Readers, DirectoryIsAMemberFailure) {
    Pubk k;
    Privk x;
    Enc e;
    refused_or_read(k, read_pubk, dir.path, 'D');
    refused_or_read(x, read_privk, dir.path, 'a');
    refused_or_read(e, read_enc, dir.path, 'g');
}

// A failure after a success reports the new failure; a success keeps the
// last failure's message.
TEST_F(Readers, MessageIsTheLastFailures) {
    const std::string path = dir.file("key");
    write_file(path, PUB_HEADER "D: -23\nc: (2,1)\na: (5,1)\n");
    Pubk k;
    EXPECT_EQ(read_pubk(k, path), KOLVANE_ERR_MEMBER);
    EXPECT_EQ(kolvane_error_message(), member_message('a'));
    write_file(path, PUB_HEADER PUB_BODY);
    EXPECT_EQ(read_pubk(k, path), 0);
    EXPECT_EQ(kolvane_error_message(), member_message('a'));
    write_file(path, PUB_HEADER "D: -21\n");
    EXPECT_EQ(read_pubk(k, path), KOLVANE_ERR_MEMBER);
    EXPECT_EQ(kolvane_error_message(), member_message('D'));
}

// --- Agreement with formatted input ----------------------------------------------

// The readers as formatted input defines them: gmp_fscanf with the writers'
// formats, fscanf with %X, then the checks and bounds of the readers.
// Each returns '+' with the values read, or the member that fails.
bool form_within(const mpz_class &a, const mpz_class &b, const mpz_class &D) {
    const unsigned bits = test::bits_of(D);
    return a > 0 && (b * b - D) % (4 * a) == 0 && test::is_primitive(a, b, D) &&
           test::bits_of(a) <= bits && test::bits_of(b) <= bits;
}

bool key_form_within(const mpz_class &a, const mpz_class &b, const mpz_class &D) {
    return form_within(a, b, D) && !test::of_order_at_most_2(a, b, D);
}

char reference_pubk(const std::string &path, std::vector<mpz_class> &values) {
    FILE *in = fopen(path.c_str(), "rt");
    mpz_class D, ca, cb, aa, ab;
    char outcome = '+';
    (void)!fscanf(in, "Structure elgamal_pubk\n");
    if (gmp_fscanf(in, "D: %Zd\n", D.get_mpz_t()) != 1 || D >= 0 || mpz_fdiv_ui(D.get_mpz_t(), 4) > 1 ||
        test::bits_of(D) > max_bits)
        outcome = 'D';
    else if (gmp_fscanf(in, "c: (%Zd,%Zd)\n", ca.get_mpz_t(), cb.get_mpz_t()) != 2 || !key_form_within(ca, cb, D))
        outcome = 'c';
    else if (gmp_fscanf(in, "a: (%Zd,%Zd)\n", aa.get_mpz_t(), ab.get_mpz_t()) != 2 || !key_form_within(aa, ab, D))
        outcome = 'a';
    fclose(in);
    values = {D, ca, cb, aa, ab};
    return outcome;
}

char reference_privk(const std::string &path, mpz_class &x) {
    FILE *in = fopen(path.c_str(), "rt");
    (void)!fscanf(in, "Structure elgamal_privk\n");
    const bool read = gmp_fscanf(in, "a: %Zd\n", x.get_mpz_t()) == 1 && test::bits_of(x) <= max_bits;
    fclose(in);
    return read ? '+' : 'a';
}

char reference_enc(const std::string &path, mpz_class &ga, mpz_class &gb, uint8_t C[20]) {
    FILE *in = fopen(path.c_str(), "rt");
    char outcome = '+';
    (void)!fscanf(in, "Structure elgamal_enc\n");
    if (gmp_fscanf(in, "g: (%Zd,%Zd)\n", ga.get_mpz_t(), gb.get_mpz_t()) != 2 || ga <= 0 ||
        test::bits_of(ga) > max_bits || test::bits_of(gb) > max_bits) {
        outcome = 'g';
    } else {
        (void)!fscanf(in, "C:");
        for (int i = 0; i < 20 && outcome == '+'; ++i) {
            unsigned value;
            int before = -1, after = -1;
            if (fscanf(in, " %n%X%n", &before, &value, &after) != 1 || after - before > 19)
                outcome = 'C';
            C[i] = static_cast<uint8_t>(value);
        }
    }
    fclose(in);
    return outcome;
}

// Thousands of random and mutated texts: each reader gives the outcome and
// the values that formatted input gives.
TEST_F(Readers, AgreeWithFormattedInput) {
    std::mt19937 rng(2026);
    std::vector<std::string> texts;
    for (int i = 0; i < 800; ++i) texts.push_back(test::random_text(rng));
    // Mutations of every text of the table, accepted or not.
    for (const FileCase &c : test::file_cases) {
        const std::string v = c.text;
        if (v.empty()) continue;
        for (int i = 0; i < 30; ++i) {
            std::string t = test::mutate(v, rng);
            if (i % 2 && !t.empty()) t = test::mutate(t, rng);
            texts.push_back(t);
        }
    }
    const std::string path = dir.file("text");
    int accepted = 0;
    for (const std::string &text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        write_file(path, text);
        std::vector<mpz_class> expected;
        const char pub = reference_pubk(path, expected);
        Pubk k;
        if (refused_or_read(k, read_pubk, path, pub)) {
            ++accepted;
            EXPECT_EQ(test::value(k.r.D), expected[0]);
            EXPECT_EQ(test::value(k.r.c.a), expected[1]);
            EXPECT_EQ(test::value(k.r.c.b), expected[2]);
            EXPECT_EQ(test::value(k.r.a.a), expected[3]);
            EXPECT_EQ(test::value(k.r.a.b), expected[4]);
        }
        mpz_class x;
        Privk p;
        if (refused_or_read(p, read_privk, path, reference_privk(path, x))) {
            ++accepted;
            EXPECT_EQ(test::value(p.r.a), x);
        }
        mpz_class ga, gb;
        uint8_t C[20];
        Enc e;
        if (refused_or_read(e, read_enc, path, reference_enc(path, ga, gb, C))) {
            ++accepted;
            EXPECT_EQ(test::value(e.r.g.a), ga);
            EXPECT_EQ(test::value(e.r.g.b), gb);
            EXPECT_EQ(0, std::memcmp(e.r.C, C, 20));
        }
    }
    EXPECT_GT(accepted, 250);  // the mutations keep hundreds of texts readable
}

// --- Bounds at and just beyond their limits -----------------------------------

std::string public_text(const mpz_class &D, const Form &c, const Form &a) {
    return PUB_HEADER "D: " + D.get_str() + "\nc: (" + c.a().get_str() + "," + c.b().get_str() +
           ")\na: (" + a.a().get_str() + "," + a.b().get_str() + ")\n";
}

struct PublicBound {
    std::string name;
    mpz_class D;
    Form c, a;
    char outcome;
};

TEST_F(Readers, PublicKeyBounds) {
    // (2, b) with b odd is a form of both D = 1 (mod 8), of the class of
    // (2, 1) or its inverse, of order above 2; so are the equivalent forms
    // with a of a given length.
    const mpz_class small = -23, large = disc_of_bits(max_bits);
    ASSERT_EQ(mpz_fdiv_ui(large.get_mpz_t(), 8), 1u);
    const Form two(2, 1), c23(2, 1), a23(3, -1);
    const auto with_a_of_bits = [&](const mpz_class &D, unsigned bits) {
        return test::equivalent_with_a_of_bits(two, D, bits);
    };
    const PublicBound cases[] = {
        {"D of the most bits", large, two, two, '+'},
        {"D of one bit more", disc_of_bits(max_bits + 1), two, two, 'D'},
        // The forms are bounded by the bits of |D|: 5 for -23.
        {"b of c of |D|'s bits", small, Form(2, 17), a23, '+'},
        {"b of c of one bit more", small, Form(2, 33), a23, 'c'},
        {"a of c of |D|'s bits", small, with_a_of_bits(small, 5), a23, '+'},
        {"a of c of one bit more", small, with_a_of_bits(small, 6), a23, 'c'},
        {"b of a of |D|'s bits", small, c23, Form(2, -31), '+'},
        {"b of a of one bit more", small, c23, Form(2, -33), 'a'},
        {"a of a of one bit more", small, c23, with_a_of_bits(small, 6), 'a'},
        {"a of c at the largest D", large, with_a_of_bits(large, max_bits), two, '+'},
        {"a of c beyond the largest D", large, with_a_of_bits(large, max_bits + 1), two, 'c'},
        {"b of a at the largest D", large, two, Form(2, power_of_two(max_bits) - 1), '+'},
        {"b of a beyond the largest D", large, two, Form(2, power_of_two(max_bits) + 1), 'a'},
    };
    const std::string path = dir.file("key");
    for (const PublicBound &cs : cases) {
        SCOPED_TRACE(cs.name);
        write_file(path, public_text(cs.D, cs.c, cs.a));
        Pubk k;
        if (!refused_or_read(k, read_pubk, path, cs.outcome)) continue;
        EXPECT_EQ(test::value(k.r.D), cs.D);
        EXPECT_EQ(Form(test::value(k.r.c.a), test::value(k.r.c.b)), cs.c);
        EXPECT_EQ(Form(test::value(k.r.a.a), test::value(k.r.a.b)), cs.a);
    }
}

// The digits of a value are bounded by those of the largest accepted one,
// 9865 for 32768 bits, leading zeros included; within them, by its bits.
struct PrivateBound {
    std::string name;
    std::string digits;
    char outcome;
};

TEST_F(Readers, PrivateKeyBounds) {
    const mpz_class top = power_of_two(max_bits);
    const std::string zeros(9864, '0');
    const PrivateBound cases[] = {
        {"the most bits", mpz_class(top - 1).get_str(), '+'},
        {"negative, the most bits", mpz_class(1 - top).get_str(), '+'},
        {"one bit more", top.get_str(), 'a'},
        {"negative, one bit more", mpz_class(-top).get_str(), 'a'},
        {"10^9864: 9865 digits, 32768 bits", "1" + zeros, '+'},
        {"10^9865: one digit more", "10" + zeros, 'a'},
        {"9865 digits with leading zeros", zeros + "7", '+'},
        {"one leading zero more", "0" + zeros + "7", 'a'},
        {"signed, 9865 digits", "+" + zeros + "7", '+'},
    };
    const std::string path = dir.file("key");
    for (const PrivateBound &cs : cases) {
        SCOPED_TRACE(cs.name);
        write_file(path, PRIV_HEADER "a: " + cs.digits + "\n");
        Privk x;
        if (!refused_or_read(x, read_privk, path, cs.outcome)) continue;
        const bool sign = cs.digits[0] == '+';
        EXPECT_EQ(test::value(x.r.a), mpz_class(cs.digits.substr(sign ? 1 : 0)));
    }
}

struct CiphertextBound {
    std::string name;
    std::string g, C;
    char outcome;
    mpz_class ga, gb;
    uint8_t first;  // C[0]; the others are canonical
};

TEST_F(Readers, CiphertextBounds) {
    const mpz_class top = power_of_two(max_bits);
    const std::string rest = " 00 FF 0A 10 7F 80 01 AB CD EF 12 34 56 78 9A BC DE F0 FF\n";
    const std::string big = mpz_class(top - 1).get_str(), over = top.get_str();
    const CiphertextBound cases[] = {
        {"a of the most bits", "g: (" + big + ",-1)\n", "0C", '+', top - 1, -1, 0x0C},
        {"a of one bit more", "g: (" + over + ",-1)\n", "0C", 'g', 0, 0, 0},
        {"b of the most bits", "g: (2,-" + big + ")\n", "0C", '+', 2, 1 - top, 0x0C},
        {"b of one bit more", "g: (2,-" + over + ")\n", "0C", 'g', 0, 0, 0},
        // A value of C: at most a sign, "0x" and 16 digits.
        {"19 characters", ENC_G, "-0x00000000000000FF", '+', 2, -1, 0x01},
        {"19 digits", ENC_G, "000000000000000000F", '+', 2, -1, 0x0F},
        {"20 characters", ENC_G, "-0x000000000000000FF", 'C', 0, 0, 0},
        {"20 digits", ENC_G, "0000000000000000000F", 'C', 0, 0, 0},
    };
    const std::string path = dir.file("enc");
    for (const CiphertextBound &cs : cases) {
        SCOPED_TRACE(cs.name);
        write_file(path, ENC_HEADER + cs.g + "C: " + cs.C + rest);
        Enc e;
        if (!refused_or_read(e, read_enc, path, cs.outcome)) continue;
        EXPECT_EQ(test::value(e.r.g.a), cs.ga);
        EXPECT_EQ(test::value(e.r.g.b), cs.gb);
        EXPECT_EQ(e.r.C[0], cs.first);
        for (int i = 1; i < 20; ++i) EXPECT_EQ(e.r.C[i], test::canonical_C[i]) << "byte " << i;
    }
}

// The exiting forms end the process with the returning forms' message and
// a line feed for a refused bound too.
TEST_F(Readers, ExitingFormsPrintTheBoundsRefusals) {
    const std::string path = dir.file("key");
    Pubk k;
    Privk x;
    Enc e;
    write_file(path, public_text(disc_of_bits(max_bits + 1), Form(1, 1), Form(1, 1)));
    EXPECT_EXIT(elgamal_pubk_load(&k.r, path.c_str()), ::testing::ExitedWithCode(1),
                test::member_failure('D'));
    write_file(path, PRIV_HEADER "a: " + power_of_two(max_bits).get_str() + "\n");
    EXPECT_EXIT(elgamal_privk_load(&x.r, path.c_str()), ::testing::ExitedWithCode(1),
                test::member_failure('a'));
    write_file(path, ENC_HEADER "g: (1," + std::string(20000, '1') + ")\n" ENC_C);
    EXPECT_EXIT(elgamal_enc_load(&e.r, path.c_str()), ::testing::ExitedWithCode(1),
                test::member_failure('g'));
}

// --- Members of megabytes and without end ----------------------------------------

// The address space of this process now, in bytes.
size_t address_space() {
    FILE *statm = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (!statm || fscanf(statm, "%lu", &pages) != 1) ADD_FAILURE() << "/proc/self/statm";
    if (statm) fclose(statm);
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// In a child: limits the address space to 4 MB more than it has and reads
// path; true when the read is refused with member's message.
bool refused_in_little_memory(int (*read)(const char *), const std::string &path, char member) {
    const rlim_t limit = address_space() + (4 << 20);
    struct rlimit as {};
    as.rlim_cur = as.rlim_max = limit;
    if (setrlimit(RLIMIT_AS, &as) != 0) return false;
    return read(path.c_str()) == KOLVANE_ERR_MEMBER &&
           kolvane_error_message() == member_message(member);
}

// Reading 16 MB digits of each member of each reader, in a child whose
// address space may grow by 4 MB only: each is refused with its member's
// message, which a reader that keeps the digits could not reach.
TEST_F(Readers, MegabyteMembersAreRefusedInLittleMemory) {
#ifdef KOLVANE_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
    const std::string digits(16 << 20, '9');
    struct Case {
        std::string text;
        int (*read)(const char *);
        char member;
    } const cases[] = {
        {PUB_HEADER "D: -" + digits + "\n", [](const char *p) { Pubk k; return elgamal_pubk_read(&k.r, p); }, 'D'},
        {PUB_HEADER "D: -23\nc: (2," + digits + ")\n", [](const char *p) { Pubk k; return elgamal_pubk_read(&k.r, p); }, 'c'},
        {PRIV_HEADER "a: " + digits, [](const char *p) { Privk x; return elgamal_privk_read(&x.r, p); }, 'a'},
        {ENC_HEADER "g: (" + digits + ",1)\n", [](const char *p) { Enc e; return elgamal_enc_read(&e.r, p); }, 'g'},
        {ENC_HEADER ENC_G "C: 0C " + std::string(16 << 20, 'F'), [](const char *p) { Enc e; return elgamal_enc_read(&e.r, p); }, 'C'},
    };
    const std::string path = dir.file("big");
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.member);
        write_file(path, cs.text);
        EXPECT_EXIT(exit(refused_in_little_memory(cs.read, path, cs.member) ? 0 : 2),
                    ::testing::ExitedWithCode(0), "");
    }
}

// A private key from a pipe whose digits never end is refused once there
// are more than the largest value has.
TEST_F(Readers, EndlessMemberIsRefused) {
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EXIT(
        {
            alarm(60);
            const pid_t writer = fork();
            if (writer == 0) {
                FILE *out = fopen(fifo.c_str(), "w");
                fputs(PRIV_HEADER "a: ", out);
                const std::string nines(1 << 16, '9');
                while (fwrite(nines.data(), 1, nines.size(), out) == nines.size()) {
                }
                _exit(0);  // the reader has gone: the pipe is broken
            }
            Privk x;
            const int status = elgamal_privk_read(&x.r, fifo.c_str());
            int ended;
            waitpid(writer, &ended, 0);
            exit(status == KOLVANE_ERR_MEMBER && kolvane_error_message() == member_message('a')
                     ? 0
                     : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// --- What another user prepares ------------------------------------------------

// The three readers on one path, each with its result code and reason.
std::vector<std::pair<int, int>> read_all_three(const std::string &path) {
    Pubk k;
    Privk x;
    Enc e;
    std::vector<std::pair<int, int>> results;
    for (const int code : {read_pubk(k, path), read_privk(x, path), read_enc(e, path)})
        results.emplace_back(code, kolvane_error_reason());
    return results;
}

// In a sticky world-writable directory, another user's link at a key path
// (or as its directory) is refused, the caller's own followed; another
// user's pipe is refused at once, before it is opened (no reader comes to
// its writer, and no read waits on it), without a writer or with one.
TEST_F(Readers, WhatAnotherUserPrepares) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users";
    const std::string sticky = dir.file("sticky"), key = dir.file("key");
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(sticky.c_str(), 01777), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    write_file(key, PUB_HEADER PUB_BODY);
    const std::string link = sticky + "/link", own = sticky + "/own", fifo = sticky + "/fifo";
    ASSERT_TRUE(test::make_link(key, link, test::nobody));
    ASSERT_TRUE(test::make_link(key, own, 0));
    ASSERT_TRUE(test::make_link(dir.path, sticky + "/dir", test::nobody));
    ASSERT_TRUE(test::as_nobody([&] { return mkfifo(fifo.c_str(), 0666) == 0; }));
    using results = std::vector<std::pair<int, int>>;
    const results refused(3, {KOLVANE_ERR_OPEN, ELOOP}), not_permitted(3, {KOLVANE_ERR_OPEN, EPERM});
    EXPECT_EQ(read_all_three(link), refused);
    EXPECT_EQ(read_all_three(sticky + "/dir/key"), refused);
    Pubk k;
    EXPECT_EQ(read_pubk(k, own), 0) << kolvane_error_message();
    EXPECT_EQ(read_all_three(fifo), not_permitted);
    // With a writer of that user waiting: it is never met.
    fflush(nullptr);
    const pid_t writer = fork();
    if (writer == 0) {
        test::become_nobody();
        alarm(10);
        const int fd = open(fifo.c_str(), O_WRONLY);  // waits for a reader
        _exit(fd >= 0 ? 1 : 0);
    }
    EXPECT_EQ(read_all_three(fifo), not_permitted);
    kill(writer, SIGKILL);
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer met a reader";
}

// The caller's own pipe whose writer comes later is waited for and read.
TEST_F(Readers, OwnPipeWithALateWriter) {
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EXIT(
        {
            alarm(30);
            const pid_t writer = fork();
            if (writer == 0) {
                usleep(200000);
                FILE *out = fopen(fifo.c_str(), "w");
                fputs(PUB_HEADER PUB_BODY, out);
                _exit(fclose(out) == 0 ? 0 : 1);
            }
            Pubk k;
            const int status = read_pubk(k, fifo);
            waitpid(writer, nullptr, 0);
            exit(status == 0 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// Opens key again and again while another user swaps it with fifo: true
// when every descriptor opened was a regular file, and both outcomes came.
bool opens_no_pipe(const std::string &key, const std::string &fifo) {
    alarm(30);
    fflush(nullptr);
    const pid_t swapper = fork();
    if (swapper == 0) {
        test::become_nobody();
        alarm(30);
        for (;;) renameat2(AT_FDCWD, key.c_str(), AT_FDCWD, fifo.c_str(), RENAME_EXCHANGE);
    }
    int files = 0, refused = 0, pipes = 0;
    for (int i = 0; i < 20000; ++i) {
        int fd = -1;
        if (elgamal_input_open(&fd, key.c_str()) != 0) {
            ++refused;
            continue;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode)) ++pipes;
        else ++files;
        close(fd);
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    fprintf(stderr, "files %d, refused %d, pipes %d\n", files, refused, pipes);
    return pipes == 0 && files > 0 && refused > 0;
}

// Another user swaps a key file of theirs with a pipe of theirs, in a
// directory of theirs, while the path is opened again and again (a bounded
// loop): what was opened is checked again after the open, so an opened
// descriptor is never the pipe that the check before the open did not see.
TEST_F(Readers, SwappedForAPipeAfterTheCheck) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users";
    const std::string theirs = dir.file("theirs"), key = theirs + "/key", fifo = theirs + "/fifo";
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(chown(theirs.c_str(), test::nobody, test::nobody), 0);
    ASSERT_TRUE(test::as_nobody([&] {
        if (mkfifo(fifo.c_str(), 0666) != 0) return false;
        FILE *f = fopen(key.c_str(), "w");
        return f && fputs(PUB_HEADER PUB_BODY, f) >= 0 && fclose(f) == 0;
    }));
    // In a child under an alarm: a descriptor of the pipe taken for the
    // caller's own would wait for a writer that never comes.
    EXPECT_EXIT(exit(opens_no_pipe(key, fifo) ? 0 : 2), ::testing::ExitedWithCode(0), "");
}

}  // namespace
