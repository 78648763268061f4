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
#include "kolvane/elgamal.h"
#include "kolvane/version.h"
#include "records.h"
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

    std::vector<std::string> files() const { return test::names_in(dir.path); }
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
        {{"help", "decrypt"}, 0, "Usage: kolvane decrypt [--large-keys] [--passphrase-fd N] [PUB] PRIV IN\n\n", ""},
        {{"help", "encrypt"}, 0, "Usage: kolvane encrypt [--large-keys] PUB MSG20 OUT\n\n", ""},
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
        {{"decrypt", kat_pub}, 2, "", "kolvane decrypt: too few arguments\n"},
        {{"open"}, 2, "", "kolvane open: too few arguments\n"},
        {{"open", "-"}, 2, "", "kolvane open: standard input given twice\n"},
        {{"open", kat_pub, kat_priv, "-", "-", "-"}, 2, "", "kolvane open: unexpected argument '-'\n"},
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
    r = run_tool({"decrypt", kat_pub, kat_priv, "-"}, test::with_input(test::read_file(kat_enc)));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kat_message);
    r = run_tool({"decrypt", "-", kat_priv, kat_enc}, test::with_input(test::read_file(kat_pub)));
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

    r = run_tool({"encrypt", kat_pub, "-", "-"}, test::with_input(message));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(starts_with(r.out, "Structure elgamal_enc\n")) << r.out;
    EXPECT_NE(r.out, first);
    r = run_tool({"decrypt", kat_pub, kat_priv, "-"}, test::with_input(r.out));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, message);

    // A file that standard output appends to keeps what it held.
    test::RunOptions append = test::with_input(message);
    append.out_before = "kept\n";
    r = run_tool({"encrypt", kat_pub, "-", "-"}, append);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(starts_with(r.out, "kept\nStructure elgamal_enc\n")) << r.out;
    r = run_tool({"decrypt", kat_pub, kat_priv, "-"}, test::with_input(r.out.substr(5)));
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

// keygen: the table of refusals (malformed numbers, options, operands).
TEST_F(Commands, KeygenRefusals) {
    const std::string pub = path("pub"), priv = path("priv");
    const std::string bits_refusal = "kolvane keygen: --bits must be a number from 5 to 16384, not '";
    const Case cases[] = {
        {{"keygen"}, 2, "", "kolvane keygen: too few arguments\n"},
        {{"keygen", pub}, 2, "", "kolvane keygen: too few arguments\n"},
        {{"keygen", pub, priv, "extra"}, 2, "", "kolvane keygen: unexpected argument 'extra'\n"},
        {{"keygen", "--bits"}, 2, "", "kolvane keygen: --bits needs a number\n"},
        {{"keygen", pub, priv, "--bits"}, 2, "", "kolvane keygen: --bits needs a number\n"},
        {{"keygen", "--bits", "2048x", pub, priv}, 2, "", bits_refusal + "2048x'\n"},
        {{"keygen", "--bits", "0x800", pub, priv}, 2, "", bits_refusal + "0x800'\n"},
        {{"keygen", "--bits", "", pub, priv}, 2, "", bits_refusal + "'\n"},
        {{"keygen", "--bits=", pub, priv}, 2, "", bits_refusal + "'\n"},
        {{"keygen", "--bits", "+64", pub, priv}, 2, "", bits_refusal + "+64'\n"},
        {{"keygen", "--bits", "-64", pub, priv}, 2, "", bits_refusal + "-64'\n"},
        {{"keygen", "--bits", " 64", pub, priv}, 2, "", bits_refusal + " 64'\n"},
        {{"keygen", "--bits", "64 ", pub, priv}, 2, "", bits_refusal + "64 '\n"},
        {{"keygen", "--bits", "4", pub, priv}, 2, "", bits_refusal + "4'\n"},
        {{"keygen", "--bits", "16385", pub, priv}, 2, "", bits_refusal + "16385'\n"},
        {{"keygen", "--bits", "4294967360", pub, priv}, 2, "", bits_refusal + "4294967360'\n"},
        {{"keygen", "--bits", "99999999999999999999", pub, priv}, 2, "", bits_refusal + "99999999999999999999'\n"},
        {{"keygen", "--bit", "64", pub, priv}, 2, "", "kolvane keygen: unknown option '--bit'\n"},
        {{"keygen", "-b", "64", pub, priv}, 2, "", "kolvane keygen: unknown option '-b'\n"},
        {{"keygen", "--force=yes", pub, priv}, 2, "", "kolvane keygen: unknown option '--force=yes'\n"},
        {{"keygen", "-", "-"}, 2, "", "kolvane keygen: standard output given twice\n"},
        {{"keygen", "--bits", "64", path("no/dir/pub"), priv}, 1, "", "kolvane: " + path("no/dir/pub") + ": No such file or directory\n"},
        {{"keygen", "--bits", "64", pub, dir.path}, 1, "", "kolvane: " + dir.path + ": "},
    };
    for (const Case &c : cases) expect_outcome(c, run_tool(c.args));
    EXPECT_TRUE(files().empty());
}

// The pair matches: what the public key seals, the private key opens.
void expect_pair(const std::string &pub, const std::string &priv) {
    const std::string text = "a matching pair\n";
    const Result sealed = run_tool({"seal", pub}, test::with_input(text));
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    const Result opened = run_tool({"open", pub, priv}, test::with_input(sealed.out));
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, text);
}

TEST_F(Commands, KeygenWritesAPairAndRefusesToReplaceIt) {
    const std::string pub = path("pub"), priv = path("priv");
    Result r = run_tool({"keygen", "--bits", "64", pub, priv});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(starts_with(r.err, "The key-generation took: ")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(test::file_mode(priv), 0600u);
    // The private file: its own two lines, then the public file's text.
    const std::string pub_text = test::read_file(pub), priv_text = test::read_file(priv);
    EXPECT_TRUE(starts_with(priv_text, "Structure elgamal_privk\na: ")) << priv_text;
    EXPECT_EQ(priv_text.substr(priv_text.size() - pub_text.size()), pub_text);
    expect_pair(pub, priv);
    r = run_tool({"pubkey", priv});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, pub_text);

    // Either path taken: refused, nothing written.
    for (const auto &args : {std::vector<std::string>{"keygen", "--bits", "64", pub, path("other")},
                             std::vector<std::string>{"keygen", "--bits", "64", path("other"), priv}}) {
        r = run_tool(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.find(": File exists\n") != std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("The key-generation took"), std::string::npos) << r.err;
        EXPECT_EQ(test::read_file(pub), pub_text);
        EXPECT_EQ(test::read_file(priv), priv_text);
        EXPECT_EQ(files(), (std::vector<std::string>{"priv", "pub"}));
    }
    // --force replaces both; --quiet prints nothing at all.
    r = run_tool({"keygen", "--quiet", "--force", "--bits=64", pub, priv});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_NE(test::read_file(pub), pub_text);
    EXPECT_NE(test::read_file(priv), priv_text);
    expect_pair(pub, priv);
    EXPECT_EQ(files(), (std::vector<std::string>{"priv", "pub"}));
}

// The default size is 1824 bits: |D| of 1827 or 1828 bits, so D has 550
// or 551 decimal digits after its sign.
TEST_F(Commands, KeygenDefaultsTo1824Bits) {
    const Result r = run_tool({"keygen", path("pub"), path("priv")});
    ASSERT_EQ(r.status, 0) << r.err;
    test::Pubk k;
    elgamal_pubk_load(&k.r, path("pub").c_str());
    const size_t bits = mpz_sizeinbase(k.r.D, 2);
    EXPECT_TRUE(bits == 1827 || bits == 1828) << bits;
}

// "-": the public key to standard output; the private key only where
// standard output is not a terminal.
TEST_F(Commands, KeygenToStandardOutput) {
    Result r = run_tool({"keygen", "--bits", "64", "-", path("priv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(starts_with(r.out, "Structure elgamal_pubk\nD: -")) << r.out;
    test::write_file(path("pub"), r.out);
    expect_pair(path("pub"), path("priv"));
    EXPECT_EQ(run_tool({"pubkey", path("priv")}).out, r.out);

    // A file that standard output appends to keeps what it held.
    test::RunOptions append;
    append.out_before = "kept\n";
    r = run_tool({"keygen", "--bits", "64", "-", path("priv4")}, append);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(starts_with(r.out, "kept\nStructure elgamal_pubk\nD: -")) << r.out;

    r = run_tool({"keygen", "--bits", "64", path("pub2"), "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(starts_with(r.out, "Structure elgamal_privk\na: ")) << r.out;

    // The private key would empty a file that standard output appends to:
    // refused while that file holds data, with nothing written.
    r = run_tool({"keygen", "--bits", "64", path("pub5"), "-"}, append);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(starts_with(r.err, "kolvane: -: standard output is a file that holds data")) << r.err;
    EXPECT_EQ(r.out, "kept\n");
    EXPECT_FALSE(fs::exists(path("pub5")));

    test::RunOptions terminal;
    terminal.out_terminal = true;
    r = run_tool({"keygen", "--bits", "64", path("pub3"), "-"}, terminal);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(starts_with(r.err, "kolvane: -: standard output is a terminal")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(path("pub3")));
}

// Progress on a terminal's standard error, none on a file (above) or with
// --quiet.
TEST_F(Commands, KeygenProgressOnATerminal) {
    test::RunOptions terminal;
    terminal.err_terminal = true;
    Result r = run_tool({"keygen", "--bits", "1024", path("pub"), path("priv")}, terminal);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(starts_with(r.err, "Generating a 1024-bit key pair")) << r.err;
    EXPECT_NE(r.err.find("The key-generation took: "), std::string::npos) << r.err;
    r = run_tool({"keygen", "--quiet", "--force", "--bits", "1024", path("pub"), path("priv")}, terminal);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// Round trips through pipes and files: nothing, one byte, and several MiB.
TEST_F(Commands, SealAndOpenRoundTrip) {
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (const std::string &text : {std::string(), std::string("x"), big}) {
        SCOPED_TRACE(text.size());
        const Result sealed = run_tool({"seal", kat_pub}, test::with_input(text));
        ASSERT_EQ(sealed.status, 0) << sealed.err;
        EXPECT_GT(sealed.out.size(), text.size());
        Result opened = run_tool({"open", kat_pub, kat_priv}, test::with_input(sealed.out));
        EXPECT_EQ(opened.status, 0) << opened.err;
        EXPECT_TRUE(opened.out == text) << opened.out.size();
        // Files at both ends, given by name.
        test::write_file(path("in"), text);
        ASSERT_EQ(run_tool({"seal", kat_pub, path("in"), path("sealed")}).status, 0);
        opened = run_tool({"open", kat_pub, kat_priv, path("sealed"), path("out")});
        EXPECT_EQ(opened.status, 0) << opened.err;
        EXPECT_EQ(opened.out + opened.err, "");
        EXPECT_TRUE(test::read_file(path("out")) == text);
    }
}

// Sealed data changed, cut short or under another key: refused with
// status 1, nothing at OUT, and a file that was there kept.
TEST_F(Commands, OpenRefusesTamperedDataAndLeavesNothing) {
    const std::string text(200000, 'p');
    const Result sealed = run_tool({"seal", kat_pub}, test::with_input(text));
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    std::string flipped = sealed.out, cut = sealed.out.substr(0, sealed.out.size() - 1);
    flipped[flipped.size() / 2] ^= 1;
    ASSERT_EQ(run_tool({"keygen", "--bits", "256", path("other.pub"), path("other.priv")}).status, 0);
    const struct { const char *name; std::string data, pub, priv; } cases[] = {
        {"flipped", flipped, kat_pub, kat_priv},
        {"cut", cut, kat_pub, kat_priv},
        {"other key", sealed.out, path("other.pub"), path("other.priv")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(path("in"), c.data);
        Result r = run_tool({"open", c.pub, c.priv, path("in"), path("new")});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(starts_with(r.err, "kolvane: " + path("in") + ": ")) << r.err;
        EXPECT_FALSE(fs::exists(path("new")));
        test::write_file(path("kept"), "old\n");
        r = run_tool({"open", c.pub, c.priv, path("in"), path("kept")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(test::read_file(path("kept")), "old\n");
        // To standard output, only what authenticated: never the whole.
        r = run_tool({"open", c.pub, c.priv}, test::with_input(c.data));
        EXPECT_EQ(r.status, 1);
        EXPECT_LT(r.out.size(), text.size());
        EXPECT_EQ(r.out, text.substr(0, r.out.size()));
        EXPECT_EQ(files(), (std::vector<std::string>{"in", "kept", "other.priv", "other.pub"}));
        fs::remove(path("kept"));
    }
}

// seal PUB -o DIR FILE...: every output opens to its input; a FILE that
// cannot be read, one whose output cannot be written and a second FILE of
// the same name each fail with their names on standard error, the others
// are sealed, the status is 1 and nothing else is left in DIR.
TEST_F(Commands, SealManyToADirectory) {
    fs::create_directory(path("in"));
    fs::create_directory(path("sub"));
    fs::create_directory(path("out"));
    const std::vector<std::string> texts = {"", "x", std::string(1024, 'k'), std::string(70000, 'z')};
    std::vector<std::string> args = {"seal", kat_pub, "-o", path("out")};
    for (size_t i = 0; i < texts.size(); ++i) {
        test::write_file(path("in/f" + std::to_string(i)), texts[i]);
        args.push_back(path("in/f" + std::to_string(i)));
        if (i == 1) {
            args.push_back(path("in/missing"));
            test::write_file(path("in/blocked"), "b");
            fs::create_directory(path("out/blocked.sealed"));  // not replaceable by a file
            args.push_back(path("in/blocked"));
            test::write_file(path("sub/f0"), "twin");
            args.push_back(path("sub/f0"));
        }
    }
    const Result r = run_tool(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    for (const std::string &failed : {path("in/missing"), path("out/blocked.sealed"), path("sub/f0")})
        EXPECT_NE(r.err.find("kolvane: " + failed + ": "), std::string::npos) << failed << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string sealed = path("out/f" + std::to_string(i) + ".sealed");
        const Result opened = run_tool({"open", kat_pub, kat_priv, sealed, path("back")});
        EXPECT_EQ(opened.status, 0) << sealed << opened.err;
        EXPECT_TRUE(test::read_file(path("back")) == texts[i]) << sealed;
    }
    EXPECT_EQ(test::names_in(path("out")),
              (std::vector<std::string>{"blocked.sealed", "f0.sealed", "f1.sealed", "f2.sealed", "f3.sealed"}));
    EXPECT_TRUE(fs::is_empty(path("out/blocked.sealed")));
    // The same run again replaces the outputs, as seal replaces OUT.
    const Result again = run_tool({"seal", kat_pub, "-o", path("out"), path("in/f2")});
    EXPECT_EQ(again.status, 0) << again.err;
}

TEST_F(Commands, SealManyRefusals) {
    test::write_file(path("f"), "f");
    const Case cases[] = {
        {{"seal", kat_pub, "-o", dir.path}, 2, "", "kolvane seal: -o DIR needs a FILE"},
        {{"seal", kat_pub, "-o"}, 2, "", "kolvane seal: -o needs a directory"},
        {{"seal", kat_pub, "--output-dir=", path("f")}, 2, "", "kolvane seal: -o needs a directory"},
        {{"seal", kat_pub, "-o", dir.path, "-"}, 2, "", "kolvane seal: standard input is not a FILE"},
        {{"seal", "-", "-o", dir.path, path("f"), "-"}, 2, "", "kolvane seal: standard input is not a FILE"},
        {{"seal", kat_pub, "-o", path("none"), path("f")}, 1, "", "kolvane: " + path("none/f.sealed") + ": "},
        {{"seal", kat_pub, "-o", dir.path, "/"}, 1, "", "kolvane: /: names no file"},
        {{"seal", path("f"), "-o", dir.path, path("f")}, 1, "", "kolvane: " + path("f") + ": "},
    };
    for (const Case &c : cases) expect_outcome(c, run_tool(c.args));
    EXPECT_EQ(files(), std::vector<std::string>{"f"});
    // The key from standard input, as for one seal.
    const Result r = run_tool({"seal", "-", "-o", dir.path, path("f")}, test::with_input(test::read_file(kat_pub)));
    EXPECT_EQ(r.status, 0) << r.err;
    const Result opened = run_tool({"open", kat_pub, kat_priv, path("f.sealed")});
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, "f");
}

TEST_F(Commands, SealRefusesATerminal) {
    test::RunOptions terminal;
    terminal.out_terminal = true;
    terminal.input = "secret";
    const Result r = run_tool({"seal", kat_pub}, terminal);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(starts_with(r.err, "kolvane: -: standard output is a terminal")) << r.err;
    EXPECT_EQ(r.out, "");
}

// pubkey on a private file made by hand from the known-answer pair: the
// public file, byte for byte; a private file without it is refused.
TEST_F(Commands, PubkeyPrintsTheCarriedKey) {
    test::write_file(path("pair"), test::read_file(kat_priv) + test::read_file(kat_pub));
    Result r = run_tool({"pubkey", path("pair")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, test::read_file(kat_pub));
    EXPECT_EQ(r.err, "");
    r = run_tool({"pubkey", "-"}, test::with_input(test::read_file(path("pair"))));
    EXPECT_EQ(r.out, test::read_file(kat_pub));
    test::RunOptions append;
    append.out_before = "kept\n";
    r = run_tool({"pubkey", path("pair")}, append);
    EXPECT_EQ(r.out, "kept\n" + test::read_file(kat_pub));
    if (access("/dev/full", W_OK) == 0) {
        test::RunOptions full;
        full.out_device = "/dev/full";
        r = run_tool({"pubkey", path("pair")}, full);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "kolvane: standard output: No space left on device\n");
    }
    r = run_tool({"pubkey", kat_priv});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(starts_with(r.err, "kolvane: " + kat_priv + ": cannot read member D")) << r.err;
    EXPECT_EQ(r.out, "");
}

// The known-answer key's fingerprint: SHA-256 over the layouts of D, c and
// a (a signed count of 32-bit words, then the words, least significant
// first), computed apart from the library.
TEST_F(Commands, FingerprintOfTheKnownKey) {
    const std::string expected = "SHA256:CH+vvjptcJS8Av4vav2si0k80LqdzkkV49nK7V+yttg\n";
    Result r = run_tool({"fingerprint", kat_pub});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    test::write_file(path("pair"), test::read_file(kat_priv) + test::read_file(kat_pub));
    r = run_tool({"pubkey", path("pair")});
    EXPECT_EQ(run_tool({"fingerprint", "-"}, test::with_input(r.out)).out, expected);
    r = run_tool({"fingerprint", kat_priv});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(starts_with(r.err, "kolvane: " + kat_priv + ": cannot read member D")) << r.err;
    // The private file that carries the public key has its fingerprint,
    // from a file and from standard input.
    EXPECT_EQ(run_tool({"fingerprint", path("pair")}).out, expected);
    EXPECT_EQ(run_tool({"fingerprint", "-"}, test::with_input(test::read_file(path("pair")))).out, expected);
    // A public-key file for pubkey: the key itself.
    EXPECT_EQ(run_tool({"pubkey", kat_pub}).out, test::read_file(kat_pub));
}

// seal -r to several keys: each private key opens it, another is told
// "not sealed to this key"; one -r is the PUB operand's stream; the
// limit, and -r mixed with a PUB operand, refused on the command line.
TEST_F(Commands, SealToSeveralRecipients) {
    const std::string kat_b = data + "/kat-b.pub", kat_b_priv = data + "/kat-b.priv";
    const std::string line = run_tool({"pubkey", "--line", kat_b}).out;
    test::write_file(path("in"), "for both");
    Result r = run_tool({"seal", "-r", kat_pub, "--recipient", line.substr(0, line.size() - 1), path("in"),
                         path("sealed")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(starts_with(test::read_file(path("sealed")), "Structure elgamal_sealed v2\n"));
    EXPECT_EQ(run_tool({"open", kat_pub, kat_priv, path("sealed")}).out, "for both");
    EXPECT_EQ(run_tool({"open", kat_b_priv, path("sealed")}).out, "for both");
    ASSERT_EQ(run_tool({"keygen", "--bits", "512", "--quiet", path("c.pub"), path("c.priv")}).status, 0);
    r = run_tool({"open", path("c.priv"), path("sealed"), path("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kolvane: " + path("sealed") + ": not sealed to this key\n");
    EXPECT_FALSE(fs::exists(path("out")));
    r = run_tool({"seal", "-r", kat_pub}, test::with_input("one"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(starts_with(r.out, "Structure elgamal_sealed v1\n"));
    EXPECT_EQ(run_tool({"open", kat_pub, kat_priv}, test::with_input(r.out)).out, "one");
    std::vector<std::string> many = {"seal"};
    for (int i = 0; i < 65; ++i) many.insert(many.end(), {"-r", kat_pub});
    const Case refusals[] = {
        {many, 2, "", "kolvane seal: more than 64 recipients"},
        {{"seal", "-r", kat_pub, path("in"), path("o"), path("x")}, 2, "", "kolvane seal: unexpected argument"},
        {{"seal", "-r"}, 2, "", "kolvane seal: -r needs a public key"},
        {{"seal"}, 2, "", "kolvane seal: too few arguments"},
        {{"seal", "-r", "-", "-r", kat_pub}, 2, "", "kolvane seal: standard input given twice"},
        {{"seal", "-r", kat_pub, "-r", path("missing")}, 1, "", "kolvane: " + path("missing") + ": "},
    };
    for (const Case &c : refusals) expect_outcome(c, run_tool(c.args));
    EXPECT_EQ(files(), (std::vector<std::string>{"c.priv", "c.pub", "in", "sealed"}));
}

// The one-line key: printed by pubkey --line from either file, read
// wherever a public-key file is (as an operand, from a file, from
// standard input) to the same key; a changed character refused.
TEST_F(Commands, OneLinePublicKey) {
    const std::string expected = run_tool({"fingerprint", kat_pub}).out;
    const Result r = run_tool({"pubkey", "--line", kat_pub});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(starts_with(r.out, KOLVANE_PUBK_LINE_PREFIX));
    ASSERT_EQ(r.out.find('\n'), r.out.size() - 1);
    const std::string line = r.out.substr(0, r.out.size() - 1);
    test::write_file(path("pair"), test::read_file(kat_priv) + test::read_file(kat_pub));
    EXPECT_EQ(run_tool({"pubkey", "--line", path("pair")}).out, r.out);
    test::write_file(path("line.pub"), r.out);
    EXPECT_EQ(run_tool({"pubkey", path("line.pub")}).out, test::read_file(kat_pub));
    EXPECT_EQ(run_tool({"pubkey", line}).out, test::read_file(kat_pub));
    EXPECT_EQ(run_tool({"fingerprint", "-"}, test::with_input(r.out)).out, expected);
    const Result sealed = run_tool({"seal", line}, test::with_input("to the line"));
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    EXPECT_EQ(run_tool({"open", path("pair")}, test::with_input(sealed.out)).out, "to the line");
    std::string changed = line;
    changed[line.size() / 2] = changed[line.size() / 2] == 'A' ? 'B' : 'A';
    for (const std::string &operand : {changed, changed.substr(0, 40)}) {
        const Result bad = run_tool({"fingerprint", operand});
        EXPECT_EQ(bad.status, 1);
        EXPECT_EQ(bad.out, "");
        EXPECT_NE(bad.err.find(": not a one-line public key: "), std::string::npos) << bad.err;
    }
    test::write_file(path("changed.pub"), changed + "\n");
    const Result bad = run_tool({"seal", path("changed.pub")}, test::with_input("x"));
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_TRUE(starts_with(bad.err, "kolvane: " + path("changed.pub") + ": not a one-line public key: its checksum"))
        << bad.err;
}

namespace {

// A public key in the group of D = 1 - 2^(k+2), where the form (2, 1) has
// order k: c = (2, 1) and a = c^j, which is (2^j, 1) for 2 j <= k and the
// inverse of c^(k-j), (2^(k-j), -1), above (reduced: 2^j <= c = 2^(k-j)).
std::string stranger_key(unsigned k, unsigned j) {
    const mpz_class D = 1 - (mpz_class(1) << (k + 2));
    const bool low = 2 * j <= k;
    const mpz_class a = mpz_class(1) << (low ? j : k - j);
    return "Structure elgamal_pubk\nD: " + D.get_str() + "\nc: (2,1)\na: (" + a.get_str() + (low ? ",1" : ",-1") +
           ")\n";
}

}  // namespace

// open and decrypt with PRIV alone or with PUB first, standard input in
// either place; a PUB that is not PRIV's refused (status 1, its message,
// nothing written) whether PRIV carries its public key (compared) or not
// (checked, a = c^x).
TEST_F(Commands, KeyPairFromThePrivateFileOrWithItsPublicKey) {
    const std::string pub = path("k.pub"), priv = path("k.priv"), other_pub = path("o.pub"),
                      other_priv = path("o.priv");
    ASSERT_EQ(run_tool({"keygen", "--quiet", "--bits", "256", pub, priv}).status, 0);
    ASSERT_EQ(run_tool({"keygen", "--quiet", "--bits", "256", other_pub, other_priv}).status, 0);
    const std::string text = "the pair is enough\n", msg(20, 'm');
    test::write_file(path("text"), text);
    test::write_file(path("msg"), msg);
    ASSERT_EQ(run_tool({"seal", pub, path("text"), path("sealed")}).status, 0);
    ASSERT_EQ(run_tool({"encrypt", pub, path("msg"), path("enc")}).status, 0);
    const std::string sealed = test::read_file(path("sealed")), enc = test::read_file(path("enc"));
    const std::string not_kat = "kolvane: " + pub + ": not the public key of " + kat_priv + ": refused\n";
    const std::string not_priv = "kolvane: " + other_pub + ": not the public key of " + priv + ": refused\n";
    const struct {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out, err;
    } cases[] = {
        {{"open", priv, path("sealed")}, "", 0, text, ""},
        {{"open", priv}, sealed, 0, text, ""},
        {{"open", pub, priv, path("sealed")}, "", 0, text, ""},
        {{"open", "-", path("sealed")}, test::read_file(priv), 0, text, ""},
        {{"open", "-", priv, path("sealed")}, test::read_file(pub), 0, text, ""},
        {{"open", pub, "-", path("sealed")}, test::read_file(priv), 0, text, ""},
        {{"decrypt", priv, path("enc")}, "", 0, msg, ""},
        {{"decrypt", priv, "-"}, enc, 0, msg, ""},
        {{"decrypt", pub, priv, path("enc")}, "", 0, msg, ""},
        {{"decrypt", "-", path("enc")}, test::read_file(priv), 0, msg, ""},
        // The known pair's private file carries no public key: its PUB is
        // needed, and checked.
        {{"open", kat_pub, kat_priv, data + "/kat.sealed"}, "", 0, "", ""},
        {{"decrypt", kat_pub, kat_priv, kat_enc}, "", 0, kat_message, ""},
        {{"open", kat_priv, data + "/kat.sealed"}, "", 1, "",
         "kolvane: " + kat_priv + ": cannot read member D: no public key after the private one"},
        {{"decrypt", kat_priv, kat_enc}, "", 1, "",
         "kolvane: " + kat_priv + ": cannot read member D: no public key after the private one"},
        {{"open", pub, kat_priv, data + "/kat.sealed"}, "", 1, "", not_kat},
        {{"decrypt", pub, kat_priv, kat_enc}, "", 1, "", not_kat},
        // Another PUB before a private file that carries its own.
        {{"open", other_pub, priv, path("sealed")}, "", 1, "", not_priv},
        {{"open", other_pub, priv}, sealed, 1, "", not_priv},
        {{"decrypt", other_pub, priv, path("enc")}, "", 1, "", not_priv},
        // Standard input as a key is read into memory, at most 256 KiB.
        {{"open", "-", path("sealed")}, std::string(300000, '0'), 1, "", "kolvane: -: longer than any key file\n"},
        // A private key that is not the data's.
        {{"open", other_priv, path("sealed")}, "", 1, "",
         "kolvane: " + path("sealed") + ": sealed to another key, or changed (authentication failed)\n"},
    };
    for (const auto &c : cases) {
        std::string line;
        for (const std::string &a : c.args) line += " " + a;
        SCOPED_TRACE("kolvane" + line);
        const Result r = run_tool(c.args, test::with_input(c.input));
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.out.empty() || c.status != 0) {
            EXPECT_TRUE(r.out == c.out) << r.out.size();
        }
        EXPECT_TRUE(c.err.empty() ? r.err.empty() : starts_with(r.err, c.err)) << r.err;
    }
    // A refused PUB leaves nothing at OUT.
    EXPECT_EQ(run_tool({"open", other_pub, priv, path("sealed"), path("out")}).status, 1);
    EXPECT_FALSE(fs::exists(path("out")));
}

// A stranger hands over a public key in the group of D' = 1 - 2^(k+2), in
// which c = (2, 1) has order k, and a = c^j: raised there, x would show
// x mod k, and a check a = c^x there would pass for j = x mod k alone.
// With a private file that carries its own public key, every j, that one
// included, is refused alike before anything is raised: the same status
// and message, nothing on standard output, nothing at OUT.
TEST_F(Commands, StrangersGroupRevealsNothing) {
    const std::string pub = path("k.pub"), priv = path("k.priv");
    ASSERT_EQ(run_tool({"keygen", "--quiet", "--bits", "256", pub, priv}).status, 0);
    test::Privk x;
    ASSERT_EQ(elgamal_privk_read(&x.r, priv.c_str()), 0);
    test::write_file(path("msg"), std::string(20, 's'));
    test::write_file(path("text"), "to the stranger\n");
    for (const unsigned k : {131u, 251u}) {  // |D'| above the 130 bits of x
        // (2, 1) has order exactly k (k prime, c^k the unit form).
        const mpz_class D = 1 - (mpz_class(1) << (k + 2));
        test::set_disc(D);
        test::Form c(2, 1), power;
        qform_pow(&power, &c, mpz_class(k).get_mpz_t());
        ASSERT_EQ(power, test::Form(1, 1)) << k;
        const unsigned x_mod_k = static_cast<unsigned>(mpz_fdiv_ui(x.r.a, k));
        for (const unsigned j : {1u, 2u, k / 2, k - 1, x_mod_k == 0 ? 1u : x_mod_k}) {
            SCOPED_TRACE("k " + std::to_string(k) + ", j " + std::to_string(j));
            test::write_file(path("s.pub"), stranger_key(k, j));
            ASSERT_EQ(run_tool({"encrypt", path("s.pub"), path("msg"), path("enc")}).status, 0);
            ASSERT_EQ(run_tool({"seal", path("s.pub"), path("text"), path("sealed")}).status, 0);
            const std::string refusal = "kolvane: " + path("s.pub") + ": not the public key of " + priv + ": refused\n";
            for (const std::vector<std::string> &args :
                 {std::vector<std::string>{"decrypt", path("s.pub"), priv, path("enc")},
                  std::vector<std::string>{"open", path("s.pub"), priv, path("sealed"), path("out")},
                  std::vector<std::string>{"open", path("s.pub"), priv, path("sealed")}}) {
                const Result r = run_tool(args);
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err, refusal);
            }
            EXPECT_FALSE(fs::exists(path("out")));
        }
    }
}

// Keys are read up to a |D| of 16389 bits, the largest keygen makes
// (16384 bits asked); a crafted key beyond, up to the library's 32768
// bits, is refused at once with its size, for every command that reads a
// key, and --large-keys reads it.  D = 1 - 2^n, c = (2, 1), a = c^2: keys
// of n bits of |D| made without primes.
TEST_F(Commands, KeysBeyondTheToolsLimitRefusedWithTheirSize) {
    const auto crafted = [](unsigned n) {
        const mpz_class D = 1 - (mpz_class(1) << n);
        return "Structure elgamal_pubk\nD: " + D.get_str() + "\nc: (2,1)\na: (4,1)\n";
    };
    test::write_file(path("at.pub"), crafted(16389));
    test::write_file(path("above.pub"), crafted(16390));
    test::write_file(path("huge.pub"), crafted(32768));
    test::write_file(path("msg"), std::string(20, 'l'));
    EXPECT_EQ(run_tool({"fingerprint", path("at.pub")}).status, 0);
    for (const std::string name : {"above.pub", "huge.pub"}) {
        const std::string key = path(name), bits = name == "huge.pub" ? "32768" : "16390";
        const std::string refusal = "kolvane: " + key + ": a key whose |D| has " + bits +
                                    " bits, more than the 16389 this tool reads (--large-keys reads up to 32768)\n";
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"seal", key, path("msg"), path("out")},
              std::vector<std::string>{"encrypt", key, path("msg"), path("out")},
              std::vector<std::string>{"fingerprint", key},
              std::vector<std::string>{"pubkey", key},
              std::vector<std::string>{"open", key, data + "/kat.priv", path("msg"), path("out")},
              std::vector<std::string>{"decrypt", key, data + "/kat.priv", path("msg")}}) {
            SCOPED_TRACE(args[0] + " " + name);
            const Result r = run_tool(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, refusal);
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(run_tool({"fingerprint", key}, test::with_input("")).status, 1);
        const Result large = run_tool({"fingerprint", "--large-keys", key});
        EXPECT_EQ(large.status, 0) << large.err;
        EXPECT_TRUE(starts_with(large.out, "SHA256:")) << large.out;
    }
    EXPECT_FALSE(fs::exists(path("out")));
}

// The known-answer sealed stream opens under the known key pair to its
// text: one full chunk of 65536 bytes and 20 more, byte i (31 i + 7) mod
// 251.
TEST_F(Commands, OpenTheKnownSealedStream) {
    std::string text(65536 + 20, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>((i * 31 + 7) % 251);
    const Result r = run_tool({"open", kat_pub, kat_priv, data + "/kat.sealed"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == text) << r.out.size();
}

}  // namespace
