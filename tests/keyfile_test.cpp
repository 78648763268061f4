// The public-key and private-key files: exact texts, round trips, what the
// readers accept and reject, file access, and failures that end the process.
#include <gtest/gtest.h>

#include "file_support.h"

namespace {

using test::exact;
using test::file_mode;
using test::member_failure;
using test::open_failure;
using test::Privk;
using test::Pubk;
using test::read_file;
using test::write_failure;
using test::write_file;

std::string public_text(const mpz_class &D, const mpz_class &ca, const mpz_class &cb,
                        const mpz_class &aa, const mpz_class &ab) {
    return "Structure elgamal_pubk\nD: " + D.get_str() + "\nc: (" + ca.get_str() + "," +
           cb.get_str() + ")\na: (" + aa.get_str() + "," + ab.get_str() + ")\n";
}

std::string private_text(const mpz_class &x) {
    return "Structure elgamal_privk\na: " + x.get_str() + "\n";
}

// --- The table of file texts, given to both key readers ---------------------

class KeyReaders : public test::FileTest,
                   public ::testing::WithParamInterface<test::FileCase> {
protected:
    std::string path = dir.file("key");
    void SetUp() override { write_file(path, GetParam().text); }
};

TEST_P(KeyReaders, PublicKey) {
    Pubk k;
    if (test::loads_or_exits(elgamal_pubk_load, &k.r, path, GetParam().pubk))
        test::expect_canonical(k.r);
}

TEST_P(KeyReaders, PrivateKey) {
    Privk k;
    if (test::loads_or_exits(elgamal_privk_load, &k.r, path, GetParam().privk))
        test::expect_canonical(k.r);
}

INSTANTIATE_TEST_SUITE_P(Texts, KeyReaders, ::testing::ValuesIn(test::file_cases),
                         test::case_name);

// --- Round trips ---------------------------------------------------------------

class KeyFiles : public test::FileTest {
protected:
    std::string pub = dir.file("pub"), priv = dir.file("priv");
    gmp_randclass rng{gmp_randinit_mt};
    void SetUp() override { rng.seed(20240601); }

    // A random unreduced form of D of a class of order above 2, the first
    // such prime form (p, b0) translated, (p, b0 + 2pt), for a random t of
    // `bits` bits and either sign; with `swapped`, its outer coefficients
    // exchanged, (c, -b), which gives a large a.
    test::Form random_form(const mpz_class &D, unsigned bits, bool swapped) {
        test::Form f;
        for (unsigned long p = 3;; p += 2) {
            if (!mpz_probab_prime_p(mpz_class(p).get_mpz_t(), 20)) continue;
            f = test::prime_form(D, p);
            if (f.a() != 0 && !test::of_order_at_most_2(f.a(), f.b(), D)) break;
        }
        mpz_class t = rng.get_z_bits(bits);
        if (rng.get_z_bits(1) == 1) t = -t;
        const mpz_class b = f.b() + 2 * f.a() * t;
        return swapped ? test::Form(test::third(f.a(), b, D), -b) : test::Form(f.a(), b);
    }

    // Writes the key, checks the exact text, reads it back and compares.
    void round_trip(const mpz_class &D, const test::Form &c, const test::Form &a) {
        Pubk out, in;
        test::set(out.r.D, D);
        test::set(&out.r.c, c.a(), c.b());
        test::set(&out.r.a, a.a(), a.b());
        elgamal_pubk_save(&out.r, pub.c_str());
        EXPECT_EQ(read_file(pub), public_text(D, c.a(), c.b(), a.a(), a.b()));
        elgamal_pubk_load(&in.r, pub.c_str());
        EXPECT_EQ(test::value(in.r.D), D);
        EXPECT_EQ(test::value(in.r.c.a), c.a());
        EXPECT_EQ(test::value(in.r.c.b), c.b());
        EXPECT_EQ(test::value(in.r.a.a), a.a());
        EXPECT_EQ(test::value(in.r.a.b), a.b());
    }
};

TEST_F(KeyFiles, PublicKeyRoundTrip) {
    // (-3, -4 and -36 have no class of order above 2, so no key.)
    std::vector<mpz_class> discs = {-23, -56, -1000004};
    for (const uint32_t bits : {5u, 64u, 512u, 2048u}) {
        mpz_class D;
        EXPECT_EQ(disc_generate_pq(D.get_mpz_t(), bits), 0);
        discs.push_back(D);
    }
    for (const mpz_class &D : discs) {
        SCOPED_TRACE(D.get_str());
        const unsigned bits = static_cast<unsigned>(mpz_sizeinbase(D.get_mpz_t(), 2));
        test::set_disc(D);
        for (int i = 0; i < 3; ++i) {
            // Unreduced, but within the readers' bound: a and b of no more
            // bits than |D|.
            const test::Form c = random_form(D, bits / 2, false), a = random_form(D, bits / 4, true);
            round_trip(D, c, a);  // forms as made, not reduced
            test::Form rc, ra;
            qform_reduce(&rc, &c);
            qform_reduce(&ra, &a);
            round_trip(D, rc, ra);
        }
    }
}

TEST_F(KeyFiles, LargestPublicKeyRoundTrip) {
    // (2, b) is a primitive form of every D = 1 (mod 8) for odd b, of the
    // class of (2, 1) or its inverse (of order above 2 for such a large D);
    // D and b have the most bits that the reader accepts.
    const unsigned bits = KOLVANE_MAX_DISC_BITS;
    const mpz_class top = mpz_class(1) << (bits - 1);
    const mpz_class D = -(top + 8 * rng.get_z_bits(bits - 4) + 7);
    const mpz_class b = top + 2 * rng.get_z_bits(bits - 2) + 1;
    round_trip(D, test::Form(2, 1), test::Form(2, -b));
}

TEST_F(KeyFiles, PrivateKeyRoundTrip) {
    const mpz_class two64 = mpz_class(1) << 64;
    const mpz_class values[] = {0,           1,     -1,   2, two64 - 1, two64,
                                -(two64 * two64 * two64 + 1), rng.get_z_bits(4096),
                                -((mpz_class(1) << (KOLVANE_MAX_DISC_BITS - 1)) +
                                  rng.get_z_bits(KOLVANE_MAX_DISC_BITS - 1))};
    for (const mpz_class &x : values) {
        Privk out, in;
        test::set(out.r.a, x);
        elgamal_privk_save(&out.r, priv.c_str());
        EXPECT_EQ(read_file(priv), private_text(x));
        elgamal_privk_load(&in.r, priv.c_str());
        EXPECT_EQ(test::value(in.r.a), x);
    }
}

TEST_F(KeyFiles, WritersReplaceLongerFiles) {
    const std::string old(5000, 'z');
    write_file(pub, old);
    write_file(priv, old);
    Pubk k;
    test::set(k.r.D, -23);
    test::set(&k.r.c, 2, 1);
    test::set(&k.r.a, 3, -1);
    elgamal_pubk_save(&k.r, pub.c_str());
    EXPECT_EQ(read_file(pub), PUB_HEADER PUB_BODY);
    Privk x;
    test::set(x.r.a, -7);
    elgamal_privk_save(&x.r, priv.c_str());
    EXPECT_EQ(read_file(priv), "Structure elgamal_privk\na: -7\n");
}

// --- Access of the files -------------------------------------------------------

TEST_F(KeyFiles, NewPrivateKeyFileIsOwnerOnlyWhateverTheMask) {
    Privk x;
    test::set(x.r.a, 5);
    for (const mode_t mask : {0000, 0022, 0077, 0277}) {
        SCOPED_TRACE(mask);
        const test::Umask scope(mask);
        std::filesystem::remove(priv);
        elgamal_privk_save(&x.r, priv.c_str());
        EXPECT_EQ(file_mode(priv), 0600u);
        EXPECT_EQ(read_file(priv), private_text(5));
    }
}

TEST_F(KeyFiles, ExistingPrivateKeyFileIsNarrowed) {
    Privk x;
    test::set(x.r.a, 5);
    for (const mode_t mode : {0644, 0666, 0777, 0640}) {
        SCOPED_TRACE(mode);
        write_file(priv, "an older, longer private key file\n");
        ASSERT_EQ(chmod(priv.c_str(), mode), 0);
        elgamal_privk_save(&x.r, priv.c_str());
        EXPECT_EQ(file_mode(priv), 0600u);
        EXPECT_EQ(read_file(priv), private_text(5));
    }
}

TEST_F(KeyFiles, PublicKeyFileHasOrdinaryAccess) {
    Pubk k;
    const test::Umask scope(0022);
    elgamal_pubk_save(&k.r, pub.c_str());
    EXPECT_EQ(file_mode(pub), 0644u);
    ASSERT_EQ(chmod(pub.c_str(), 0640), 0);
    elgamal_pubk_save(&k.r, pub.c_str());
    EXPECT_EQ(file_mode(pub), 0640u);
}

// A private-key file that another user owns is left exactly as it was,
// whether the writer may write it or not, and even when the writer is root
// and could change its access: its owner could read the key all the same.
TEST_F(KeyFiles, PrivateKeyFileOfAnotherUserIsLeftAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users";
    const uid_t root = 0, nobody = test::nobody;
    struct Case {
        uid_t owner, writer;
        mode_t mode;
    } const cases[] = {
        {root, nobody, 0666},  // opened, but not the writer's to narrow
        {root, nobody, 0644},  // not even opened
        {nobody, root, 0666},
        {nobody, root, 0600},
    };
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    const std::string before = "another user's private key\n";
    Privk x;
    test::set(x.r.a, 5);
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.owner << " " << c.writer << " " << c.mode);
        write_file(priv, before);
        ASSERT_EQ(chown(priv.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(priv.c_str(), c.mode), 0);
        EXPECT_EXIT(
            {
                if (c.writer != root) test::become_nobody();
                elgamal_privk_save(&x.r, priv.c_str());
            },
            ::testing::ExitedWithCode(1), open_failure(priv));
        struct stat st {};
        ASSERT_EQ(stat(priv.c_str(), &st), 0);
        EXPECT_EQ(read_file(priv), before);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.owner);
    }
}

// --- Failures that end the process ---------------------------------------------

TEST_F(KeyFiles, FullDeviceIsAWriteFailureAndKeepsItsAccess) {
    const char *full = "/dev/full";
    if (access(full, W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
    const test::KeepMode kept(full);
    Pubk k;
    Privk x;
    test::set(x.r.a, 5);
    EXPECT_EXIT(elgamal_pubk_save(&k.r, full), ::testing::ExitedWithCode(1), write_failure(full));
    EXPECT_EXIT(elgamal_privk_save(&x.r, full), ::testing::ExitedWithCode(1), write_failure(full));
    // Members longer than the stream's buffer fail in the middle of a write.
    test::set(k.r.D, -(mpz_class(1) << 200000) - 1);
    test::set(x.r.a, mpz_class(1) << 200000);
    EXPECT_EXIT(elgamal_pubk_save(&k.r, full), ::testing::ExitedWithCode(1), write_failure(full));
    EXPECT_EXIT(elgamal_privk_save(&x.r, full), ::testing::ExitedWithCode(1), write_failure(full));
    EXPECT_EQ(file_mode(full), kept.mode);
}

// The limit applies to the captured standard error too, so it leaves room
// for the message; the keys are longer than every limit.
TEST_F(KeyFiles, FileSizeLimitIsAWriteFailure) {
    Pubk k;
    Privk x;
    const mpz_class big = mpz_class(1) << 40000;  // 12042 digits
    test::set(k.r.D, -big - 1);
    test::set(x.r.a, big);
    for (const rlim_t bytes : {rlim_t{256}, rlim_t{4096}, rlim_t{6000}}) {
        SCOPED_TRACE(bytes);
        EXPECT_EXIT((test::limit_file_size(bytes), elgamal_pubk_save(&k.r, pub.c_str())),
                    ::testing::ExitedWithCode(1), write_failure(pub));
        EXPECT_EXIT((test::limit_file_size(bytes), elgamal_privk_save(&x.r, priv.c_str())),
                    ::testing::ExitedWithCode(1), write_failure(priv));
    }
}

TEST_F(KeyFiles, PrivateKeyToStandardOutputPipe) {
    Privk x;
    test::set(x.r.a, -42);
    std::string out;
    const int status = test::run_with_stdout_pipe(
        [&] { elgamal_privk_save(&x.r, "/dev/stdout"); }, out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(out, private_text(-42));
}

TEST_F(KeyFiles, MissingDirectoryCannotBeOpened) {
    const std::string path = dir.file("missing/key");
    Pubk k;
    Privk x;
    EXPECT_EXIT(elgamal_pubk_save(&k.r, path.c_str()), ::testing::ExitedWithCode(1), open_failure(path));
    EXPECT_EXIT(elgamal_privk_save(&x.r, path.c_str()), ::testing::ExitedWithCode(1), open_failure(path));
    EXPECT_EXIT(elgamal_pubk_load(&k.r, path.c_str()), ::testing::ExitedWithCode(1), open_failure(path));
    EXPECT_EXIT(elgamal_privk_load(&x.r, path.c_str()), ::testing::ExitedWithCode(1), open_failure(path));
}

TEST_F(KeyFiles, DirectoryAsPath) {
    Pubk k;
    Privk x;
    const char *d = dir.path.c_str();
    EXPECT_EXIT(elgamal_pubk_save(&k.r, d), ::testing::ExitedWithCode(1), open_failure(d));
    EXPECT_EXIT(elgamal_privk_save(&x.r, d), ::testing::ExitedWithCode(1), open_failure(d));
    EXPECT_EXIT(elgamal_pubk_load(&k.r, d), ::testing::ExitedWithCode(1), member_failure('D'));
    EXPECT_EXIT(elgamal_privk_load(&x.r, d), ::testing::ExitedWithCode(1), member_failure('a'));
}

// --- Malformed input neither crashes nor hangs ------------------------------------

// Both key loaders, given the file at path, read it or end with a message.
void expect_key_loaders_survive(const std::string &path) {
    test::expect_reader_survives([&] {
        Pubk k;
        elgamal_pubk_load(&k.r, path.c_str());
    });
    test::expect_reader_survives([&] {
        Privk x;
        elgamal_privk_load(&x.r, path.c_str());
    });
}

TEST_F(KeyFiles, MalformedInputIsReportedOrRead) {
    std::mt19937 text_rng(7);
    std::vector<std::string> texts;
    for (int i = 0; i < 25; ++i) texts.push_back(test::random_text(text_rng));
    for (int i = 0; i < 25; ++i) texts.push_back(test::mutate(PUB_HEADER PUB_BODY, text_rng));
    for (int i = 0; i < 10; ++i) texts.push_back(test::mutate(PRIV_HEADER PRIV_BODY, text_rng));
    for (const std::string &text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        write_file(pub, text);
        expect_key_loaders_survive(pub);
    }
}

TEST_F(KeyFiles, HugeMalformedInputIsReportedOrRead) {
    const std::string digits(300000, '9'), blanks(1 << 20, ' ');
    const std::string texts[] = {
        PUB_HEADER "D: -" + digits + "\nc: (1,1)\na: (1,1)\n",  // D = 3 (mod 4)
        PUB_HEADER "D: -" + digits.substr(1) + "7\nc: (" + digits + ",1)\na: (1,1)\n",
        PUB_HEADER "D: -23\nc: (2," + digits + ")\na: (3,-1)\n",
        PUB_HEADER "D:" + blanks + "-23\nc: (2,1)\na: (3,-1)\n",
        PRIV_HEADER "a:" + blanks + digits,
        std::string(1 << 20, '('),
        std::string(200000, '\0'),
    };
    for (const std::string &text : texts) {
        write_file(pub, text);
        expect_key_loaders_survive(pub);
    }
}

}  // namespace
