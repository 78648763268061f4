// The subcommands of the kolvane program, run as real processes: a table
// of command lines with their statuses and first words, then each
// command's work on real files, pipes and terminals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "file_support.h"
#include "kat_message.h"
#include "kolvane/version.h"
#include "run_tool.h"

#ifndef KOLVANE_TEST_DATA
#error "KOLVANE_TEST_DATA must name tests/data"
#endif

namespace {

namespace fs = std::filesystem;
using test::Result;
using test::run_tool;

const std::string data = KOLVANE_TEST_DATA;
const std::string kat_pub = data + "/kat.pub", kat_priv = data + "/kat.priv", kat_enc = data + "/kat.enc";
const uint8_t kat_bytes[20] = KOLVANE_KAT_MESSAGE;
const std::string kat_message(reinterpret_cast<const char *>(kat_bytes), 20);

bool starts_with(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

class Commands : public ::testing::Test {
  protected:
    test::TempDir dir;
    std::string path(const std::string &name) const { return dir.file(name); }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// What the program must print for a command line: its status, and the
// first words of standard output and of standard error ("" for nothing at
// all).  A refusal (status 2) ends with the hint to the help.
struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
};

void expect_outcome(const Case &c, const Result &r) {
    std::string line;
    for (const std::string &a : c.args) line += " '" + a + "'";
    SCOPED_TRACE("kolvane" + line);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(c.out.empty() ? r.out.empty() : starts_with(r.out, c.out)) << r.out;
    EXPECT_TRUE(c.err.empty() ? r.err.empty() : starts_with(r.err, c.err)) << r.err;
    if (c.status == 2) {
        const std::string hint = r.err.substr(r.err.find('\n') + 1);
        EXPECT_TRUE(starts_with(hint, "Try 'kolvane ") && r.err.back() == '\n' &&
                    hint.find('\n') == hint.size() - 1)
            << r.err;
    }
}

const std::string overview = "Usage: kolvane COMMAND [ARGUMENT]...\n";

TEST_F(Commands, HelpVersionAndRefusals) {
    const std::string version = std::string("kolvane ") + KOLVANE_VERSION_STRING + "\n";
    const Case cases[] = {
        {{"--help"}, 0, overview, ""},
        {{"-h"}, 0, overview, ""},
        {{"help"}, 0, overview, ""},
        {{"help", "decrypt"}, 0, "Usage: kolvane decrypt PUB PRIV IN\n\n", ""},
        {{"help", "encrypt"}, 0, "Usage: kolvane encrypt PUB MSG20 OUT\n\n", ""},
        {{"help", "help"}, 0, "Usage: kolvane help [COMMAND]\n\n", ""},
        // --help anywhere among a command's arguments prints its help.
        {{"decrypt", "--help"}, 0, "Usage: kolvane decrypt ", ""},
        {{"decrypt", "a", "-h", "b", "c", "d"}, 0, "Usage: kolvane decrypt ", ""},
        {{"--version"}, 0, version, ""},
        {{"-V"}, 0, version, ""},
        // The tool's own options take no arguments.
        {{"--help", "a", "b"}, 2, "", "kolvane: unexpected argument 'a'\n"},
        {{"--version", "x"}, 2, "", "kolvane: unexpected argument 'x'\n"},
        {{"-x"}, 2, "", "kolvane: unknown option '-x'\n"},
        {{"--bits", "64", "a", "b"}, 2, "", "kolvane: unknown option '--bits'\n"},
        {{"--"}, 2, "", "kolvane: unknown option '--'\n"},
        {{"help", "nosuch"}, 2, "", "kolvane help: unknown command 'nosuch'\n"},
        {{"help", "a", "b"}, 2, "", "kolvane help: unexpected argument 'b'\n"},
        {{"decrypt"}, 2, "", "kolvane decrypt: too few arguments\n"},
        {{"decrypt", kat_pub, kat_priv}, 2, "", "kolvane decrypt: too few arguments\n"},
        {{"decrypt", kat_pub, kat_priv, kat_enc, "extra"}, 2, "", "kolvane decrypt: unexpected argument 'extra'\n"},
        {{"decrypt", "--force", kat_pub, kat_priv, kat_enc}, 2, "", "kolvane decrypt: unknown option '--force'\n"},
        {{"decrypt", "-", "-", kat_enc}, 2, "", "kolvane decrypt: standard input given twice\n"},
        {{"encrypt", kat_pub, "-", "-", "-"}, 2, "", "kolvane encrypt: unexpected argument '-'\n"},
        {{"encrypt", "-", "-", "out"}, 2, "", "kolvane encrypt: standard input given twice\n"},
        {{"encrypt", "--bits=64", kat_pub, "m", "o"}, 2, "", "kolvane encrypt: unknown option '--bits=64'\n"},
        // A control character in an argument is shown escaped.
        {{"decrypt", "-\n-"}, 2, "", "kolvane decrypt: unknown option '-\\n-'\n"},
    };
    for (const Case &c : cases) expect_outcome(c, run_tool(c.args));
    EXPECT_TRUE(files().empty());
}

// Every command of the overview has a help of its own whose usage line
// names it.
TEST_F(Commands, OverviewListsEveryCommandWithItsHelp) {
    const Result r = run_tool({"--help"});
    ASSERT_EQ(r.status, 0);
    const size_t start = r.out.find("Commands:\n");
    ASSERT_NE(start, std::string::npos) << r.out;
    const size_t end = r.out.find("\n\n", start);
    std::vector<std::string> names;
    for (size_t at = r.out.find('\n', start) + 1; at < end; at = r.out.find('\n', at) + 1) {
        ASSERT_EQ(r.out.compare(at, 2, "  "), 0) << r.out;
        names.push_back(r.out.substr(at + 2, r.out.find(' ', at + 2) - at - 2));
    }
    EXPECT_GE(names.size(), 3u);
    for (const std::string &name : names) {
        const Result h = run_tool({"help", name});
        EXPECT_EQ(h.status, 0) << name;
        EXPECT_TRUE(starts_with(h.out, "Usage: kolvane " + name + " ")) << h.out;
        EXPECT_EQ(run_tool({name, "--help"}).out, h.out);
    }
}

// The known-answer ciphertext decrypts to its message, from a file and
// from standard input; the 20 bytes alone go to standard output.
TEST_F(Commands, DecryptGivesTheKnownMessage) {
    Result r = run_tool({"decrypt", kat_pub, kat_priv, kat_enc});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kat_message);
    EXPECT_EQ(r.err, "");
    r = run_tool({"decrypt", kat_pub, kat_priv, "-"}, {test::read_file(kat_enc)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kat_message);
    r = run_tool({"decrypt", "-", kat_priv, kat_enc}, {test::read_file(kat_pub)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kat_message);
}

// Any 20 bytes (a NUL, a line feed, 0xFF) go through encrypt and decrypt,
// to a file and to standard output; a fresh ciphertext each time.
TEST_F(Commands, EncryptThenDecryptRoundTrips) {
    std::string message(20, '\0');
    for (size_t i = 0; i < 20; ++i) message[i] = static_cast<char>(i * 37 + (i == 3 ? 0 : 10));
    test::write_file(path("msg"), message);
    Result r = run_tool({"encrypt", kat_pub, path("msg"), path("enc")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::string first = test::read_file(path("enc"));
    EXPECT_TRUE(starts_with(first, "Structure elgamal_enc\ng: (")) << first;
    r = run_tool({"decrypt", kat_pub, kat_priv, path("enc")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, message);

    r = run_tool({"encrypt", kat_pub, "-", "-"}, {message});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(starts_with(r.out, "Structure elgamal_enc\n")) << r.out;
    EXPECT_NE(r.out, first);
    r = run_tool({"decrypt", kat_pub, kat_priv, "-"}, {r.out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, message);

    // "--" ends the options: a file whose name starts with '-'.
    test::write_file(path("-m"), message);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    r = run_tool({"encrypt", "--", kat_pub, "-m", "-e"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run_tool({"decrypt", kat_pub, kat_priv, "--", "-e"});
    EXPECT_EQ(r.out, message);
}

// Refused inputs: status 1, "kolvane: <path>: ", nothing written.
TEST_F(Commands, EncryptAndDecryptRefusals) {
    test::write_file(path("short"), std::string(19, 'x'));
    test::write_file(path("long"), std::string(21, 'x'));
    test::write_file(path("empty"), "");
    test::write_file(path("msg"), std::string(20, 'x'));
    // A ciphertext whose g is no form of the key's D (b^2 - D is odd).
    test::write_file(path("alien.enc"), "Structure elgamal_enc\ng: (2,0)\nC: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n");
    const std::string out = path("out"), missing = path("missing");
    const Case cases[] = {
        {{"encrypt", kat_pub, path("short"), out}, 1, "", "kolvane: " + path("short") + ": 19 bytes: a message is exactly 20 bytes\n"},
        {{"encrypt", kat_pub, path("empty"), out}, 1, "", "kolvane: " + path("empty") + ": 0 bytes: "},
        {{"encrypt", kat_pub, path("long"), out}, 1, "", "kolvane: " + path("long") + ": more than 20 bytes"},
        {{"encrypt", kat_pub, missing, out}, 1, "", "kolvane: " + missing + ": No such file or directory\n"},
        {{"encrypt", kat_pub, dir.path, out}, 1, "", "kolvane: " + dir.path + ": Is a directory\n"},
        {{"encrypt", missing, path("msg"), out}, 1, "", "kolvane: " + missing + ": "},
        {{"encrypt", kat_priv, path("msg"), out}, 1, "", "kolvane: " + kat_priv + ": cannot read member D\n"},
        {{"encrypt", kat_pub, path("msg"), path("no/dir/out")}, 1, "", "kolvane: " + path("no/dir/out") + ": "},
        {{"decrypt", kat_pub, kat_priv, missing}, 1, "", "kolvane: " + missing + ": "},
        {{"decrypt", kat_pub, kat_pub, kat_enc}, 1, "", "kolvane: " + kat_pub + ": cannot read member a\n"},
        {{"decrypt", kat_pub, kat_priv, path("alien.enc")}, 1, "", "kolvane: " + path("alien.enc") + ": not a ciphertext under this public key\n"},
        {{"decrypt", kat_pub, kat_priv, kat_pub}, 1, "", "kolvane: " + kat_pub + ": cannot read member g\n"},
    };
    for (const Case &c : cases) expect_outcome(c, run_tool(c.args));
    EXPECT_EQ(files(), (std::vector<std::string>{"alien.enc", "empty", "long", "msg", "short"}));
}

}  // namespace
