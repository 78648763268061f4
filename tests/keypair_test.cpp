// The pair writer and the pair reader: both files or neither, a new pair
// that never replaces a file (at the open, and at the renames for a file
// that appears meanwhile), a private file that carries its public key and
// reads back as both keys with a = c^x checked.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "file_support.h"

namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class Pair : public test::PairFileTest {
protected:
    const elgamal_pubk &pubk = keys->pub;
    const elgamal_privk &privk = keys->priv;
    std::string pub = dir.file("pub"), priv = dir.file("priv");

    std::vector<std::string> files() const { return test::names_in(dir.path); }

    // The texts that the single writers give for the pair.
    std::string public_text() const {
        const std::string path = dir.file("expected.pub");
        EXPECT_EQ(elgamal_pubk_write(&pubk, path.c_str()), 0);
        const std::string text = read_file(path);
        fs::remove(path);
        return text;
    }
    std::string private_text() const {
        const std::string path = dir.file("expected.priv");
        EXPECT_EQ(elgamal_privk_write(&privk, path.c_str()), 0);
        const std::string text = read_file(path);
        fs::remove(path);
        return text;
    }

    void expect_same_keys(const elgamal_pubk &k, const elgamal_privk &x) const {
        EXPECT_EQ(mpz_cmp(k.D, pubk.D), 0);
        EXPECT_EQ(mpz_cmp(k.c.a, pubk.c.a), 0);
        EXPECT_EQ(mpz_cmp(k.c.b, pubk.c.b), 0);
        EXPECT_EQ(mpz_cmp(k.a.a, pubk.a.a), 0);
        EXPECT_EQ(mpz_cmp(k.a.b, pubk.a.b), 0);
        EXPECT_EQ(mpz_cmp(x.a, privk.a), 0);
    }
};


// The writers' texts, over an old pair and without one; the private file
// 0600, the public file with the old one's access.
TEST_F(Pair, WritesBothFiles) {
    ASSERT_EQ(elgamal_keypair_write(&pubk, &privk, pub.c_str(), priv.c_str(), 0), 0);
    EXPECT_EQ(read_file(pub), public_text());
    EXPECT_EQ(read_file(priv), private_text());
    EXPECT_EQ(test::file_mode(priv), 0600u);
    ASSERT_EQ(chmod(pub.c_str(), 0604), 0);
    ASSERT_EQ(chmod(priv.c_str(), 0644), 0);
    ASSERT_EQ(elgamal_keypair_write(&pubk, &privk, pub.c_str(), priv.c_str(), 0), 0);
    EXPECT_EQ(test::file_mode(pub), 0604u);
    EXPECT_EQ(test::file_mode(priv), 0600u);
    EXPECT_EQ(files(), (std::vector<std::string>{"priv", "pub"}));
}

// Opened, then discarded: the temporary files were there and are gone,
// and the old files are as they were.
TEST_F(Pair, DiscardLeavesTheOldFiles) {
    write_file(pub, "old pub\n");
    write_file(priv, "old priv\n");
    elgamal_keypair_file *f = nullptr;
    ASSERT_EQ(elgamal_keypair_open(&f, pub.c_str(), priv.c_str(), 0), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(files().size(), 4u);
    elgamal_keypair_discard(f);
    elgamal_keypair_discard(nullptr);
    EXPECT_EQ(files(), (std::vector<std::string>{"priv", "pub"}));
    EXPECT_EQ(read_file(pub), "old pub\n");
    EXPECT_EQ(read_file(priv), "old priv\n");
}

// A pair whose keys do not match (x + 1; a = c^2 beside x) is not
// written: KOLVANE_ERR_KEY, the old files as they were, no temporary file
// left; the pair itself still writes afterwards.
TEST_F(Pair, MismatchedPairIsNotWritten) {
    write_file(pub, "old pub\n");
    write_file(priv, "old priv\n");
    test::Privk next;
    mpz_add_ui(next.r.a, privk.a, 1);
    test::Pubk squared;
    mpz_set(squared.r.D, pubk.D);
    mpz_set(squared.r.c.a, pubk.c.a);
    mpz_set(squared.r.c.b, pubk.c.b);
    disc_set_current(pubk.D);
    qform_square(&squared.r.a, &pubk.a);
    const struct {
        const char *what;
        const elgamal_pubk &k;
        const elgamal_privk &x;
    } cases[] = {{"x + 1", pubk, next.r}, {"a squared", squared.r, privk}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(elgamal_keypair_write(&c.k, &c.x, pub.c_str(), priv.c_str(), KOLVANE_PAIR_PUBLIC_IN_PRIVATE),
                  KOLVANE_ERR_KEY);
        EXPECT_STREQ(kolvane_error_message(), "Cannot write a key pair whose keys do not match!");
        EXPECT_EQ(files(), (std::vector<std::string>{"priv", "pub"}));
        EXPECT_EQ(read_file(pub), "old pub\n");
        EXPECT_EQ(read_file(priv), "old priv\n");
    }
    EXPECT_EQ(elgamal_keypair_write(&pubk, &privk, pub.c_str(), priv.c_str(), 0), 0);
    EXPECT_EQ(read_file(priv), private_text());
}

// A path that cannot be opened fails the open, with nothing left; a
// commit without a handle fails without a crash.
TEST_F(Pair, OpenFailures) {
    const std::string missing = dir.file("missing/key");
    for (const bool at_public : {true, false}) {
        elgamal_keypair_file *f = reinterpret_cast<elgamal_keypair_file *>(&f);
        EXPECT_EQ(elgamal_keypair_open(&f, at_public ? missing.c_str() : pub.c_str(),
                                       at_public ? priv.c_str() : missing.c_str(), 0),
                  KOLVANE_ERR_OPEN);
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(kolvane_error_message(), "Cannot open file " + missing + "!");
        EXPECT_EQ(kolvane_error_reason(), ENOENT);
        EXPECT_TRUE(files().empty());
    }
    EXPECT_EQ(elgamal_keypair_commit(nullptr, &pubk, &privk), KOLVANE_ERR_OPEN);
}

// KOLVANE_PAIR_NO_REPLACE at the open: anything at either path (a file, a
// link to one, a device) is refused and kept; a dangling link of the
// caller's names a new file, which is created.
TEST_F(Pair, NoReplaceRefusesAnExistingPath) {
    const std::string link = dir.file("link");
    ASSERT_EQ(symlink("pub", link.c_str()), 0);
    write_file(pub, "old pub\n");
    const struct { std::string pub, priv, refused; } cases[] = {
        {pub, priv, pub},
        {dir.file("new.pub"), pub, pub},
        {link, priv, link},
        {dir.file("new.pub"), "/dev/null", "/dev/null"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pub + " " + c.priv);
        EXPECT_EQ(elgamal_keypair_write(&pubk, &privk, c.pub.c_str(), c.priv.c_str(), KOLVANE_PAIR_NO_REPLACE),
                  KOLVANE_ERR_EXISTS);
        EXPECT_EQ(kolvane_error_message(), "Cannot create file " + c.refused + ": it exists!");
        EXPECT_EQ(kolvane_error_reason(), EEXIST);
        EXPECT_EQ(read_file(pub), "old pub\n");
        EXPECT_EQ(files(), (std::vector<std::string>{"link", "pub"}));
    }
    ASSERT_EQ(fs::remove(pub), true);
    ASSERT_EQ(elgamal_keypair_write(&pubk, &privk, link.c_str(), priv.c_str(), KOLVANE_PAIR_NO_REPLACE), 0);
    EXPECT_EQ(read_file(pub), public_text());
    EXPECT_EQ(files(), (std::vector<std::string>{"link", "priv", "pub"}));
}

// KOLVANE_PAIR_NO_REPLACE at the renames: a file that appears at either
// path between the open and the commit is kept, and the pair is not put in
// place: no new file at either path.
TEST_F(Pair, NoReplaceKeepsAFileThatAppearedMeanwhile) {
    for (const bool at_public : {true, false}) {
        SCOPED_TRACE(at_public ? "public" : "private");
        elgamal_keypair_file *f;
        ASSERT_EQ(elgamal_keypair_open(&f, pub.c_str(), priv.c_str(), KOLVANE_PAIR_NO_REPLACE), 0);
        const std::string &appeared = at_public ? pub : priv;
        write_file(appeared, "appeared\n");
        EXPECT_EQ(elgamal_keypair_commit(f, &pubk, &privk), KOLVANE_ERR_EXISTS);
        EXPECT_EQ(kolvane_error_message(), "Cannot create file " + appeared + ": it exists!");
        EXPECT_EQ(kolvane_error_reason(), EEXIST);
        EXPECT_EQ(read_file(appeared), "appeared\n");
        EXPECT_EQ(files(), std::vector<std::string>{at_public ? "pub" : "priv"});
        fs::remove(appeared);
    }
}

// The same path twice ends with the private key; with
// KOLVANE_PAIR_NO_REPLACE the second rename finds the first's file, and
// nothing is left.
TEST_F(Pair, SamePathTwice) {
    ASSERT_EQ(elgamal_keypair_write(&pubk, &privk, pub.c_str(), pub.c_str(), 0), 0);
    EXPECT_EQ(read_file(pub), private_text());
    EXPECT_EQ(test::file_mode(pub), 0600u);
    fs::remove(pub);
    EXPECT_EQ(elgamal_keypair_write(&pubk, &privk, pub.c_str(), pub.c_str(), KOLVANE_PAIR_NO_REPLACE),
              KOLVANE_ERR_EXISTS);
    EXPECT_TRUE(files().empty());
}

// KOLVANE_PAIR_PUBLIC_IN_PRIVATE: the private file is the private text and
// then the public text, exactly; the public file is written as ever; the
// private-key reader reads it unchanged and the pair reader reads both.
TEST_F(Pair, PublicInPrivateReadsBack) {
    ASSERT_EQ(elgamal_keypair_write(&pubk, &privk, pub.c_str(), priv.c_str(), KOLVANE_PAIR_PUBLIC_IN_PRIVATE), 0);
    EXPECT_EQ(read_file(priv), private_text() + public_text());
    EXPECT_EQ(read_file(pub), public_text());
    EXPECT_EQ(test::file_mode(priv), 0600u);
    test::Pubk k;
    test::Privk x;
    ASSERT_EQ(elgamal_privk_read(&x.r, priv.c_str()), 0);
    EXPECT_EQ(mpz_cmp(x.r.a, privk.a), 0);
    mpz_set_ui(x.r.a, 0);
    ASSERT_EQ(elgamal_keypair_read(&k.r, &x.r, priv.c_str()), 0) << kolvane_error_message();
    expect_same_keys(k.r, x.r);
    // An unreduced a of the same class is the same public key.
    std::string text = read_file(priv);
    mpz_class a(pubk.a.a), b(pubk.a.b);
    const std::string reduced = "a: (" + a.get_str() + "," + b.get_str() + ")\n";
    const std::string shifted = "a: (" + a.get_str() + "," + mpz_class(b + 2 * a).get_str() + ")\n";
    ASSERT_NE(text.rfind(reduced), std::string::npos);
    text.replace(text.rfind(reduced), reduced.size(), shifted);
    write_file(priv, text);
    ASSERT_EQ(elgamal_keypair_read(&k.r, &x.r, priv.c_str()), 0) << kolvane_error_message();
    EXPECT_EQ(mpz_class(k.r.a.b), b + 2 * a);
}

// The pair reader's refusals, each leaving both records as they were: no
// file, no public part (member D), a public part that does not read, and
// keys that do not match (x changed by one, or another key's public part).
TEST_F(Pair, PairReaderRefusals) {
    const std::string priv_text = private_text(), pub_text = public_text();
    test::KeyPair other;
    ASSERT_EQ(elgamal_keygen(128, &other.pub, &other.priv), 0);
    const std::string other_pub = dir.file("other.pub");
    ASSERT_EQ(elgamal_pubk_write(&other.pub, other_pub.c_str()), 0);
    const mpz_class x_plus_one = mpz_class(privk.a) + 1;
    const struct { const char *name; std::string text; int status; std::string message; } cases[] = {
        {"private_only", priv_text, KOLVANE_ERR_MEMBER, "Cannot load member D!"},
        {"public_cut", priv_text + pub_text.substr(0, pub_text.size() / 2), KOLVANE_ERR_MEMBER, ""},
        {"public_first", pub_text + priv_text, KOLVANE_ERR_MEMBER, "Cannot load member a!"},
        {"another_x", "Structure elgamal_privk\na: " + x_plus_one.get_str() + "\n" + pub_text, KOLVANE_ERR_KEY,
         "Cannot load file " + priv + ": its keys do not match!"},
        {"another_public_key", priv_text + read_file(other_pub), KOLVANE_ERR_KEY,
         "Cannot load file " + priv + ": its keys do not match!"},
    };
    test::Pubk k;
    test::Privk x;
    test::set(k.r.D, -23);
    test::set(x.r.a, 5);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(priv, c.text);
        EXPECT_EQ(elgamal_keypair_read(&k.r, &x.r, priv.c_str()), c.status);
        if (!c.message.empty()) {
            EXPECT_EQ(kolvane_error_message(), c.message);
        }
        EXPECT_EQ(kolvane_error_reason(), 0);
        EXPECT_EQ(test::value(k.r.D), -23);
        EXPECT_EQ(test::value(x.r.a), 5);
    }
    EXPECT_EQ(elgamal_keypair_read(&k.r, &x.r, dir.file("missing").c_str()), KOLVANE_ERR_OPEN);
    EXPECT_EQ(kolvane_error_reason(), ENOENT);
}

}  // namespace
