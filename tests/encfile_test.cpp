// The ciphertext file: exact text, round trips, what the reader accepts and
// rejects, and failures that end the process.
#include <gtest/gtest.h>

#include "file_support.h"

namespace {

using test::Enc;
using test::open_failure;
using test::read_file;
using test::write_failure;
using test::write_file;

// The text the writer must produce, with the hexadecimal digits spelt out
// here rather than by printf.
std::string ciphertext_text(const mpz_class &ga, const mpz_class &gb, const uint8_t *C) {
    static const char hex[] = "0123456789ABCDEF";
    std::string text = "Structure elgamal_enc\ng: (" + ga.get_str() + "," + gb.get_str() + ")\nC:";
    for (int i = 0; i < 20; ++i) {
        text += ' ';
        text += hex[C[i] >> 4];
        text += hex[C[i] & 15];
    }
    return text + "\n";
}

// --- The table of file texts, given to the ciphertext reader ------------------

class CiphertextReader : public test::FileTest,
                         public ::testing::WithParamInterface<test::FileCase> {};

TEST_P(CiphertextReader, Ciphertext) {
    const std::string path = dir.file("enc");
    write_file(path, GetParam().text);
    Enc e;
    if (test::loads_or_exits(elgamal_enc_load, &e.r, path, GetParam().enc))
        test::expect_canonical(e.r);
}

INSTANTIATE_TEST_SUITE_P(Texts, CiphertextReader, ::testing::ValuesIn(test::file_cases),
                         test::case_name);

// --- Round trips and the written text --------------------------------------------

class CiphertextFile : public test::FileTest {
protected:
    std::string path = dir.file("enc");
};

TEST_F(CiphertextFile, RoundTripOfEveryByteValue) {
    gmp_randclass rng(gmp_randinit_mt);
    rng.seed(99);
    // Longer than any text written below: at n = 12 the numbers have at most 723 and 543 digits,
    // about 1360 bytes in all, so leftover z characters would show if the file were not truncated.
    const std::string old(3000, 'z');
    // 13 ciphertexts carry the bytes 0, 1, ..., 255 and then 0, 1, ... again.
    for (int n = 0; n < 13; ++n) {
        Enc out, in;
        // Adding 1 keeps a positive, while b may be zero and is negated for odd n.
        const mpz_class ga = rng.get_z_bits(1 + 200 * n) + 1;
        mpz_class gb = rng.get_z_bits(1 + 150 * n);
        if (n % 2) gb = -gb;
        test::set(&out.r.g, ga, gb);
        for (int i = 0; i < 20; ++i) out.r.C[i] = static_cast<uint8_t>(20 * n + i);
        write_file(path, old);  // the writer truncates what was there
        elgamal_enc_save(&out.r, path.c_str());
        const std::string text = read_file(path);
        EXPECT_EQ(text, ciphertext_text(ga, gb, out.r.C));
        // The count is 2 for the label, 20 times 3 for a space and two digits, and 1 for the
        // newline.
        EXPECT_EQ(text.size() - text.rfind("C:"), 63u);
        elgamal_enc_load(&in.r, path.c_str());
        EXPECT_EQ(test::value(in.r.g.a), ga);
        EXPECT_EQ(test::value(in.r.g.b), gb);
        EXPECT_EQ(0, std::memcmp(in.r.C, out.r.C, 20));
    }
}

TEST_F(CiphertextFile, KnownText) {
    Enc e;
    test::set(&e.r.g, 2, -1);
    std::memcpy(e.r.C, test::canonical_C, 20);
    elgamal_enc_save(&e.r, path.c_str());
    EXPECT_EQ(read_file(path), ENC_HEADER ENC_G ENC_C);
}

TEST_F(CiphertextFile, OrdinaryAccess) {
    Enc e;
    test::set(&e.r.g, 1, 1);
    {
        // A umask of 0022 removes group and other write permission from a file created with 0666,
        // which leaves 0644.
        const test::Umask scope(0022);
        elgamal_enc_save(&e.r, path.c_str());
    }
    EXPECT_EQ(test::file_mode(path), 0644u);
}

// --- Failures that end the process ------------------------------------------------

TEST_F(CiphertextFile, FullDeviceIsAWriteFailureAndKeepsItsAccess) {
    const char *full = "/dev/full";
    if (access(full, W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
    // EXPECT_EXIT runs each save in a child process, but a mode changed on the device would
    // outlast the child, so it is recorded here and compared at the end.
    const test::KeepMode kept(full);
    Enc e;
    test::set(&e.r.g, 1, 1);
    std::memset(e.r.C, 0, 20);
    // The device can be opened but refuses data. A text this short can wait in a stream buffer, so
    // the error may surface only when the buffer is flushed or the file closed.
    EXPECT_EXIT(elgamal_enc_save(&e.r, full), ::testing::ExitedWithCode(1), write_failure(full));
    test::set(&e.r.g, mpz_class(1) << 100000, 1);  // fails inside a write
    EXPECT_EXIT(elgamal_enc_save(&e.r, full), ::testing::ExitedWithCode(1), write_failure(full));
    EXPECT_EQ(test::file_mode(full), kept.mode);
}

// The limit leaves room for the captured message; the ciphertext is longer.
TEST_F(CiphertextFile, FileSizeLimitIsAWriteFailure) {
    Enc e;
    // 2^40000 has 12042 decimal digits, so the whole text is 12135 bytes. The limits 256, 4096 and
    // 12050 all fall inside the digits of a, the last one 85 bytes before the end of the text.
    test::set(&e.r.g, mpz_class(1) << 40000, 1);
    std::memset(e.r.C, 0xFF, 20);
    for (const rlim_t bytes : {rlim_t{256}, rlim_t{4096}, rlim_t{12050}}) {
        SCOPED_TRACE(bytes);
        // The comma expression sets the limit inside the child process, so the test's own later
        // writes stay unlimited.
        EXPECT_EXIT((test::limit_file_size(bytes), elgamal_enc_save(&e.r, path.c_str())),
                    ::testing::ExitedWithCode(1), write_failure(path));
    }
}

TEST_F(CiphertextFile, MissingDirectoryCannotBeOpened) {
    // Opening for writing can create a file but not its directory, so save and load must both
    // report a failed open.
    const std::string missing = dir.file("missing/enc");
    Enc e;
    test::set(&e.r.g, 1, 1);
    EXPECT_EXIT(elgamal_enc_save(&e.r, missing.c_str()), ::testing::ExitedWithCode(1),
                open_failure(missing));
    EXPECT_EXIT(elgamal_enc_load(&e.r, missing.c_str()), ::testing::ExitedWithCode(1),
                open_failure(missing));
}

// --- Malformed input neither crashes nor hangs --------------------------------------

TEST_F(CiphertextFile, MalformedInputIsReportedOrRead) {
    std::mt19937 rng(11);
    std::vector<std::string> texts;
    for (int i = 0; i < 25; ++i) texts.push_back(test::random_text(rng));
    for (int i = 0; i < 35; ++i) texts.push_back(test::mutate(ENC_HEADER ENC_G ENC_C, rng));
    // 200000 hexadecimal digits make a value of 800000 bits, far beyond any built-in integer type.
    const std::string hex(200000, 'F'), digits(300000, '7');
    texts.push_back(ENC_HEADER ENC_G "C: " + hex + " " ENC_VALUES);      // one huge value
    texts.push_back(ENC_HEADER ENC_G "C: -" + hex + " " ENC_VALUES);
    texts.push_back(ENC_HEADER "g: (" + digits + ",-" + digits + ")\n" ENC_C);
    texts.push_back(ENC_HEADER ENC_G "C:" + std::string(1 << 20, '\n') + ENC_VALUES);
    texts.push_back(std::string(1 << 20, 'C'));
    for (const std::string &text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text.substr(0, 200)));
        write_file(path, text);
        // The content of e is not checked, since a text may be read or reported; building e inside
        // the lambda gives each text a fresh one.
        test::expect_reader_survives([&] {
            Enc e;
            elgamal_enc_load(&e.r, path.c_str());
        });
    }
}

}  // namespace
