// The tool's passphrases, run as real processes: keygen under a
// passphrase read from a descriptor, the commands that need it and those
// that do not, the passphrase command, and the refusal of a passphrase on
// the command line.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "file_support.h"
#include "run_tool.h"

namespace {

using test::Result;
using test::run_tool;
using test::with_input;

// The program run on a new pseudo-terminal of its own (its controlling
// terminal, so /dev/tty is it), each answer typed once its prompt showed.
// Returns the exit status; *shown is everything the terminal showed.
int converse(const std::vector<std::string> &args, const std::vector<std::pair<std::string, std::string>> &turns,
             std::string *shown, bool *echo_after = nullptr) {
    int master;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char *> argv{const_cast<char *>("kolvane")};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        alarm(60);
        execv(KOLVANE_TOOL, argv.data());
        _exit(127);
    }
    size_t turn = 0, looked = 0;
    for (;;) {
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) break;
        char buf[512];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the program's side is closed
        shown->append(buf, static_cast<size_t>(n));
        while (turn < turns.size()) {
            const size_t at = shown->find(turns[turn].first, looked);
            if (at == std::string::npos) break;
            looked = at + turns[turn].first.size();
            const std::string &answer = turns[turn++].second;
            if (write(master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) break;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    termios modes;
    if (echo_after) *echo_after = tcgetattr(master, &modes) == 0 && (modes.c_lflag & ECHO);
    close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
bool starts_with(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

class ToolPassphrase : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string pub = dir.file("k.pub"), priv = dir.file("k.priv"), msg = dir.file("msg"),
                sealed = dir.file("msg.sealed"), opened = dir.file("msg.opened");

    void keygen(const std::vector<std::string> &extra, const std::string &input) {
        std::vector<std::string> args = {"keygen", "--bits", "128", "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(pub);
        args.push_back(priv);
        const Result r = run_tool(args, with_input(input));
        ASSERT_EQ(r.status, 0) << r.err;
    }
    Result open_with(const std::string &input) {
        return run_tool({"open", "--passphrase-fd", "0", priv, sealed, opened}, with_input(input));
    }
    std::string fingerprint(const std::string &file) { return run_tool({"fingerprint", file}).out; }
};

TEST_F(ToolPassphrase, KeygenProtectsThePrivateFileAndTheCommandsAskForIt) {
    keygen({"--passphrase-fd", "0"}, "tr0ub4dor\n");
    EXPECT_TRUE(starts_with(test::read_file(priv), "Structure elgamal_privk_sealed\n"));
    // The public part without the passphrase.
    EXPECT_EQ(fingerprint(priv), fingerprint(pub));
    EXPECT_TRUE(starts_with(fingerprint(pub), "SHA256:"));
    EXPECT_EQ(run_tool({"pubkey", priv}).out, test::read_file(pub));
    test::write_file(msg, "a message\n");
    ASSERT_EQ(run_tool({"seal", pub, msg, sealed}).status, 0);
    Result r = open_with("tr0ub4dor\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(opened), "a message\n");
    std::filesystem::remove(opened);
    for (const std::string wrong : {"tr0ub4dor \n", "\n", "Tr0ub4dor\n"}) {
        r = open_with(wrong);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "kolvane: " + priv + ": wrong passphrase\n");
        EXPECT_FALSE(std::filesystem::exists(opened));
    }
    // The plain reading of a 20-byte message asks for it too.
    const std::string m20 = dir.file("m20"), enc = dir.file("m20.enc");
    test::write_file(m20, "twenty bytes exactly");
    ASSERT_EQ(run_tool({"encrypt", pub, m20, enc}).status, 0);
    r = run_tool({"decrypt", "--passphrase-fd", "0", priv, enc}, with_input("tr0ub4dor\n"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "twenty bytes exactly");
}

TEST_F(ToolPassphrase, NeverFromTheCommandLine) {
    const std::vector<std::vector<std::string>> lines = {
        {"keygen", "--passphrase=secret", pub, priv},
        {"keygen", "--passphrase-fd", "0", "--passphrase=secret", pub, priv},
        {"open", "--passphrase=secret", priv},
        {"decrypt", "--passphrase=secret", priv, msg},
        {"passphrase", "--new-passphrase=secret", priv},
        {"seal", "--passphrase=secret", pub},
    };
    for (const auto &args : lines) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const Result r = run_tool(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(has(r.err, "a passphrase is never taken from the command line")) << r.err;
        EXPECT_FALSE(has(r.out + r.err, "secret"));
    }
    // A descriptor must be one that is open.
    for (const std::string fd : {"99", "x", "-1", ""}) {
        const Result r = run_tool({"keygen", "--passphrase-fd", fd, pub, priv});
        EXPECT_EQ(r.status, 2) << fd;
    }
    EXPECT_TRUE(test::names_in(dir.path).empty());
}

TEST_F(ToolPassphrase, PassphraseCommandAddsChangesAndRemovesOne) {
    keygen({}, "");
    const std::string plain = test::read_file(priv), public_text = test::read_file(pub);
    test::write_file(msg, "m");
    ASSERT_EQ(run_tool({"seal", pub, msg, sealed}).status, 0);
    // Added: the one line of --passphrase-fd is the new passphrase.
    Result r = run_tool({"passphrase", "--passphrase-fd", "0", priv}, with_input("one\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(starts_with(test::read_file(priv), "Structure elgamal_privk_sealed\n"));
    EXPECT_EQ(open_with("one\n").status, 0);
    // Changed: the current one, then the new one.
    r = run_tool({"passphrase", "--passphrase-fd", "0", "--new-passphrase-fd", "0", priv},
                 with_input("one\ntwo\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(open_with("one\n").status, 1);
    EXPECT_EQ(open_with("two\n").status, 0);
    // A wrong current one, or an empty new one, changes nothing.
    const std::string protected_text = test::read_file(priv);
    for (const std::string input : {"one\nthree\n", "two\n\n"}) {
        r = run_tool({"passphrase", "--passphrase-fd", "0", "--new-passphrase-fd", "0", priv}, with_input(input));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(test::read_file(priv), protected_text);
    }
    // Removed: the file in the clear again, the same keys.
    r = run_tool({"passphrase", "--passphrase-fd", "0", "--remove", priv}, with_input("two\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(priv), plain);
    EXPECT_EQ(test::read_file(pub), public_text);
    EXPECT_EQ(run_tool({"open", priv, sealed}).out, "m");
}

// At a terminal: asked twice without echo, then asked once by open.
TEST_F(ToolPassphrase, AskedAtTheTerminalWithoutEcho) {
    std::string shown;
    int status = converse({"keygen", "--bits", "128", "--quiet", "--passphrase", pub, priv},
                          {{"New passphrase for " + priv + ": ", "s3cr3t-word\n"},
                           {"The same passphrase again: ", "s3cr3t-word\n"}},
                          &shown);
    ASSERT_EQ(status, 0) << shown;
    EXPECT_FALSE(has(shown, "s3cr3t")) << shown;
    EXPECT_TRUE(starts_with(test::read_file(priv), "Structure elgamal_privk_sealed\n"));
    test::write_file(msg, "at the terminal");
    ASSERT_EQ(run_tool({"seal", pub, msg, sealed}).status, 0);
    shown.clear();
    status = converse({"open", priv, sealed, opened}, {{"Passphrase for " + priv + ": ", "s3cr3t-word\n"}}, &shown);
    EXPECT_EQ(status, 0) << shown;
    EXPECT_FALSE(has(shown, "s3cr3t")) << shown;
    EXPECT_EQ(test::read_file(opened), "at the terminal");
    // Two that differ write nothing.
    const std::string pub2 = dir.file("two.pub"), priv2 = dir.file("two.priv");
    shown.clear();
    status = converse({"keygen", "--bits", "128", "--quiet", "--passphrase", pub2, priv2},
                      {{"New passphrase for ", "one\n"}, {"again: ", "two\n"}}, &shown);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(has(shown, "the two passphrases differ")) << shown;
    EXPECT_FALSE(std::filesystem::exists(pub2) || std::filesystem::exists(priv2));
    // An interrupt at the prompt ends the program with the echo back on.
    shown.clear();
    bool echo = false;
    status = converse({"keygen", "--bits", "128", "--quiet", "--passphrase", pub2, priv2},
                      {{"New passphrase for ", "\x03"}}, &shown, &echo);
    EXPECT_EQ(status, 128 + SIGINT) << shown;
    EXPECT_TRUE(echo);
    EXPECT_FALSE(std::filesystem::exists(pub2) || std::filesystem::exists(priv2));
}

}  // namespace
