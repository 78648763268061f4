// The kolvane program against faults: every failure of either key file
// keeps the old pair byte for byte, a kill at any moment of the writes
// leaves the old pair or a new matching one, tools writing the same paths
// at once end with one matching pair, and links planted by another user
// are refused.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "file_support.h"

#ifndef KOLVANE_TOOL
#error "KOLVANE_TOOL must name the built kolvane program"
#endif

namespace {

namespace fs = std::filesystem;
using test::read_file;

struct Result {
    int status;  // the exit status, or 128 + the signal
    std::string out, err;
};

int status_of(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// A running tool: its process and the reading ends of its standard
// output and standard error.
struct Running {
    pid_t pid;
    int out, err;
};

// Starts `kolvane bits pub priv` with its standard output and standard
// error on pipes (so that a file-size limit applies to the key files
// alone); limit, when not 0, is a file-size limit for the tool, its
// SIGXFSZ ignored.
Running start(const std::string &pub, const std::string &priv, rlim_t limit = 0) {
    int out[2], err[2];
    if (pipe(out) != 0) return {-1, -1, -1};
    if (pipe(err) != 0) return {-1, out[0], -1};
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        close(err[0]);
        if (dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(126);
        if (limit) test::limit_file_size(limit);
        alarm(60);
        execl(KOLVANE_TOOL, "kolvane", "64", pub.c_str(), priv.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    return {pid, out[0], err[0]};
}

std::string read_all(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Reads standard output up to the end of the timing line.
void await_timing_line(const Running &r) {
    char ch;
    while (read(r.out, &ch, 1) == 1 && ch != '\n') {
    }
}

int wait_for(const Running &r) {
    int status = -1;
    waitpid(r.pid, &status, 0);
    close(r.out);
    close(r.err);
    return status_of(status);
}

// The tool's messages are short: they fit the pipes, so reading one and
// then the other cannot block the tool.
Result finish(const Running &r) {
    const std::string out = read_all(r.out), err = read_all(r.err);
    int status = -1;
    waitpid(r.pid, &status, 0);
    return {status_of(status), out, err};
}

bool is_timing_line(const std::string &text) {
    return text.rfind("The key-generation took: ", 0) == 0 && text.size() > 29 &&
           text.back() == '\n' && text.find('\n') == text.size() - 1;
}

// Whether the two files hold a matching key pair: in a child process, so
// that a file the readers refuse cannot end the test; the private key
// decrypts what the public key encrypted.
bool pair_matches(const std::string &pub, const std::string &priv) {
    const pid_t pid = fork();
    if (pid == 0) {
        test::Pubk k;
        test::Privk x;
        elgamal_pubk_load(&k.r, pub.c_str());
        elgamal_privk_load(&x.r, priv.c_str());
        uint8_t message[20], decrypted[20];
        for (int i = 0; i < 20; ++i) message[i] = static_cast<uint8_t>(7 * i + 1);
        test::Enc e;
        elgamal_encrypt(&k.r, message, &e.r);
        const bool ok = elgamal_decrypt(&k.r, &x.r, &e.r, decrypted) == 0 &&
                        std::memcmp(message, decrypted, 20) == 0;
        _exit(ok ? 0 : 2);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ToolFaults : public ::testing::Test {
protected:
    test::TempDir keys;
    std::string pub = keys.file("pub"), priv = keys.file("priv");
    std::string old_pub, old_priv;

    Result run(const std::string &pub_path, const std::string &priv_path, rlim_t limit = 0) {
        return finish(start(pub_path, priv_path, limit));
    }

    // A first pair from the tool itself: the old pair of every fault.
    void SetUp() override {
        const Result r = run(pub, priv);
        ASSERT_EQ(r.status, 0) << r.err;
        old_pub = read_file(pub);
        old_priv = read_file(priv);
        ASSERT_TRUE(pair_matches(pub, priv));
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(keys.path)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    void expect_old_pair() const {
        EXPECT_EQ(read_file(pub), old_pub);
        EXPECT_EQ(read_file(priv), old_priv);
        EXPECT_EQ(test::file_mode(priv), 0600u);
    }
};

// Each fault at each key path: the message, status 1, and the old pair as
// it was with nothing else left in its directory.  A path that cannot be
// opened is found before the key is generated (nothing on standard
// output); a file that cannot be written, after the timing line.
TEST_F(ToolFaults, EveryFailureKeepsTheOldPair) {
    const std::string dir = keys.file("dir"), missing = keys.file("missing/key"),
                      under_file = pub + "/key";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const bool full = access("/dev/full", W_OK) == 0;
    const test::KeepMode device(full ? "/dev/full" : "/dev/null");
    const struct {
        const char *name;
        std::string pub, priv;
        rlim_t limit;
        std::string message;
    } cases[] = {
        // The public key is the larger file: a limit that cuts it stops
        // the run before the private key is tried.
        {"public_key_over_size_limit", pub, priv, 64, "Cannot write file " + pub + "!"},
        // With the public key on a device, the limit cuts the private key.
        {"private_key_over_size_limit", "/dev/null", priv, 16, "Cannot write file " + priv + "!"},
        {"public_key_on_full_device", "/dev/full", priv, 0, "Cannot write file /dev/full!"},
        {"private_key_on_full_device", pub, "/dev/full", 0, "Cannot write file /dev/full!"},
        {"public_key_a_directory", dir, priv, 0, "Cannot open file " + dir + "!"},
        {"private_key_a_directory", pub, dir, 0, "Cannot open file " + dir + "!"},
        {"public_key_in_missing_directory", missing, priv, 0, "Cannot open file " + missing + "!"},
        {"private_key_in_missing_directory", pub, missing, 0, "Cannot open file " + missing + "!"},
        {"public_key_under_a_file", under_file, priv, 0, "Cannot open file " + under_file + "!"},
        {"private_key_under_a_file", pub, under_file, 0, "Cannot open file " + under_file + "!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!full && (c.pub == "/dev/full" || c.priv == "/dev/full")) continue;
        const Result r = run(c.pub, c.priv, c.limit);
        EXPECT_EQ(r.status, 1);
        if (c.message.rfind("Cannot open file ", 0) == 0) EXPECT_EQ(r.out, "");
        else EXPECT_TRUE(is_timing_line(r.out)) << r.out;
        EXPECT_EQ(r.err, c.message + "\n");
        expect_old_pair();
        EXPECT_EQ(files(), (std::vector<std::string>{"dir", "priv", "pub"}));
        EXPECT_TRUE(fs::is_empty(dir));
    }
    EXPECT_EQ(test::file_mode(device.path), device.mode);
}

// Links at either key path: another user's in a sticky world-writable
// directory is refused and its target kept; the caller's own is followed
// and the file it names replaced.
TEST_F(ToolFaults, SymbolicLinksAtTheKeyPaths) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make links of two users";
    const std::string sticky = keys.file("sticky"), victim = keys.file("victim");
    ASSERT_EQ(chmod(keys.path.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(sticky.c_str(), 0700), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    const std::string before = "a root-owned file\n";
    test::write_file(victim, before);
    const std::string trap = sticky + "/trap", own = sticky + "/own";
    ASSERT_TRUE(test::make_link(victim, trap, test::nobody));
    ASSERT_TRUE(test::make_link(victim, own, 0));

    for (const bool at_public : {true, false}) {
        SCOPED_TRACE(at_public ? "public" : "private");
        const Result r = at_public ? run(trap, priv) : run(pub, trap);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Cannot open file " + trap + "!\n");
        EXPECT_EQ(read_file(victim), before);
        expect_old_pair();
    }
    Result r = run(own, priv);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(own));
    EXPECT_TRUE(pair_matches(victim, priv));
    r = run(pub, own);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(pair_matches(pub, victim));
    EXPECT_EQ(test::file_mode(victim), 0600u);
}

// /dev/stdout as the public path prints the key, after the timing line.
TEST_F(ToolFaults, PublicKeyToStandardOutput) {
    const Result r = run("/dev/stdout", priv);
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t end = r.out.find('\n') + 1;
    EXPECT_TRUE(is_timing_line(r.out.substr(0, end))) << r.out;
    const std::string printed = keys.file("printed");
    test::write_file(printed, r.out.substr(end));
    EXPECT_EQ(r.out.substr(end).rfind("Structure elgamal_pubk\n", 0), 0u) << r.out;
    EXPECT_TRUE(pair_matches(printed, priv));
}

// A path with a line feed cannot forge a second line on standard error.
TEST_F(ToolFaults, MessageShowsALineFeedEscaped) {
    const std::string forged = keys.file("no\nCannot open file forged!\nsuch/pub");
    const Result r = run(forged, priv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot open file " + keys.file("no\\nCannot open file forged!\\nsuch/pub") + "!\n");
    expect_old_pair();
}

// Kills at random moments after the timing line, across the whole time
// the tool takes to write and put its files in place.  Every outcome is
// the old pair or a new matching pair, but for the one documented window
// between the two renames (a new public key beside the old private key).
// A killed tool may leave its temporary files, never a cut key file; the
// private key's is 0600 from its creation.
TEST_F(ToolFaults, KillDuringTheWritesLeavesAMatchingPair) {
    using clock = std::chrono::steady_clock;
    // How long the writes take here: from the timing line to the exit.
    clock::duration longest{};
    for (int i = 0; i < 5; ++i) {
        const Running r = start(pub, priv);
        await_timing_line(r);
        const clock::time_point printed = clock::now();
        const int status = wait_for(r);
        longest = std::max(longest, clock::now() - printed);
        ASSERT_EQ(status, 0);
    }
    old_pub = read_file(pub);
    old_priv = read_file(priv);
    const auto window = std::chrono::duration_cast<std::chrono::microseconds>(longest * 3 / 2);
    std::mt19937 rng(20261220);
    std::uniform_int_distribution<long> delay(0, window.count());
    int kept = 0, replaced = 0, between = 0, leftovers = 0;
    for (int run = 0; run < 150; ++run) {
        const Running r = start(pub, priv);
        await_timing_line(r);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        kill(r.pid, SIGKILL);
        wait_for(r);
        const std::string new_pub = read_file(pub), new_priv = read_file(priv);
        if (new_pub == old_pub && new_priv == old_priv) {
            ++kept;
        } else if (new_pub != old_pub && new_priv != old_priv) {
            ASSERT_TRUE(pair_matches(pub, priv)) << "run " << run << ":\n" << new_pub << new_priv;
            ++replaced;
        } else {
            ASSERT_EQ(new_priv, old_priv) << "run " << run << ": a new private key beside the old public key";
            ASSERT_TRUE(new_pub.rfind("Structure elgamal_pubk\n", 0) == 0 && new_pub.back() == '\n') << new_pub;
            ++between;
        }
        EXPECT_EQ(test::file_mode(priv), 0600u);
        old_pub = new_pub;
        old_priv = new_priv;
        for (const std::string &name : files()) {
            if (name == "pub" || name == "priv") continue;
            const bool secret = name.rfind(".priv.", 0) == 0;
            EXPECT_TRUE(secret || name.rfind(".pub.", 0) == 0) << name;
            EXPECT_EQ(name.size(), (secret ? 6u : 5u) + 16u) << name;
            EXPECT_TRUE(!secret || test::file_mode(keys.file(name)) == 0600u) << name;
            fs::remove(keys.file(name));
            ++leftovers;
        }
    }
    // The kills fell on both sides of the renames.
    EXPECT_GT(kept, 0);
    EXPECT_GT(replaced, 0);
    RecordProperty("kept", kept);
    RecordProperty("replaced", replaced);
    RecordProperty("between_renames", between);
    RecordProperty("temporary_files_left", leftovers);
}

// Tools writing the same two paths at once all succeed and leave one
// complete, matching pair and nothing else.
TEST_F(ToolFaults, ToolsAtOnceEndWithOneMatchingPair) {
    for (int round = 0; round < 25; ++round) {
        std::vector<Running> tools;
        for (int i = 0; i < 3; ++i) tools.push_back(start(pub, priv));
        for (const Running &tool : tools) {
            const Result r = finish(tool);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(is_timing_line(r.out)) << r.out;
        }
        ASSERT_TRUE(pair_matches(pub, priv)) << "round " << round;
        EXPECT_EQ(files(), (std::vector<std::string>{"priv", "pub"}));
    }
}

}  // namespace
