// The kolvane program against faults: every failure of either key file
// keeps the old pair byte for byte, a kill at any moment of the writes
// leaves the old pair or a new matching one, tools writing the same paths
// at once end with one matching pair, and links planted by another user
// are refused.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "file_support.h"

#ifndef KOLVANE_TOOL
#error "KOLVANE_TOOL must name the built kolvane program"
#endif
#ifndef KOLVANE_SHIM
#error "KOLVANE_SHIM must name the system-call shim"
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
// SIGXFSZ ignored; in_child, when given, runs in the child before the
// program starts.
Running start(const std::string &pub, const std::string &priv, rlim_t limit = 0,
              const std::function<void()> &in_child = {}) {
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
        if (in_child) in_child();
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
        const bool ok = elgamal_encrypt(&k.r, message, &e.r) == 0 &&
                        elgamal_decrypt(&k.r, &x.r, &e.r, decrypted) == 0 &&
                        std::memcmp(message, decrypted, 20) == 0;
        _exit(ok ? 0 : 2);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The calls that a run under the shim logged, each temporary name shown as
// its key's name and the order of its first appearance: ".pub.1" is the
// first temporary name beside pub, ".pub.2" the next.
std::vector<std::string> logged_calls(const std::string &log) {
    std::istringstream in(read_file(log));
    std::map<std::string, std::string> shown;
    std::map<std::string, int> count;
    auto is_temp = [](const std::string &word, const std::string &key) {
        const std::string prefix = "." + key + ".";
        return word.size() == prefix.size() + 16 && word.rfind(prefix, 0) == 0 &&
               word.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
    };
    std::vector<std::string> calls;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string call;
        for (std::string word; words >> word;) {
            for (const std::string key : {"pub", "priv"}) {
                if (!is_temp(word, key)) continue;
                auto [entry, added] = shown.emplace(word, "");
                if (added) entry->second = "." + key + "." + std::to_string(++count[key]);
                word = entry->second;
            }
            call += (call.empty() ? "" : " ") + word;
        }
        calls.push_back(call);
    }
    return calls;
}

class ToolFaults : public ::testing::Test {
protected:
    test::TempDir keys;
    std::string pub = keys.file("pub"), priv = keys.file("priv");
    std::string old_pub, old_priv;

    Result run(const std::string &pub_path, const std::string &priv_path, rlim_t limit = 0,
               const std::function<void()> &in_child = {}) {
        return finish(start(pub_path, priv_path, limit, in_child));
    }

    // A first pair from the tool itself: the old pair of every fault.
    void SetUp() override {
        const Result r = run(pub, priv);
        ASSERT_EQ(r.status, 0) << r.err;
        old_pub = read_file(pub);
        old_priv = read_file(priv);
        ASSERT_TRUE(pair_matches(pub, priv));
    }

    std::vector<std::string> files() const { return test::names_in(keys.path); }

    void expect_old_pair() const {
        EXPECT_EQ(read_file(pub), old_pub);
        EXPECT_EQ(read_file(priv), old_priv);
        EXPECT_EQ(test::file_mode(priv), 0600u);
    }

    // A sticky world-writable directory in the key directory, as /tmp is,
    // that nobody can reach.
    std::string make_sticky() const {
        const std::string sticky = keys.file("sticky");
        EXPECT_EQ(chmod(keys.path.c_str(), 0755), 0);
        EXPECT_EQ(mkdir(sticky.c_str(), 0700), 0);
        EXPECT_EQ(chmod(sticky.c_str(), 01777), 0);
        return sticky;
    }

    // Another user's process that swaps <sticky>/<name>, a directory of
    // theirs of the given mode, with a link of theirs to victim (which holds
    // app.conf), as fast as it can, until stop() or a minute has passed.
    struct Swapper {
        std::string swapped;
        pid_t pid = -1;
        void stop() {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            pid = -1;
        }
        ~Swapper() { stop(); }
    };
    void start_swapper(Swapper *s, const std::string &sticky, const std::string &name, mode_t mode,
                       const std::string &victim) const {
        s->swapped = sticky + "/" + name;
        const std::string other = sticky + "/other";
        ASSERT_EQ(mkdir(victim.c_str(), 0755), 0);
        test::write_file(victim + "/app.conf", "conf\n");
        ASSERT_TRUE(test::as_nobody([&] { return mkdir(s->swapped.c_str(), mode) == 0; }));
        ASSERT_TRUE(test::make_link(victim, other, test::nobody));
        fflush(nullptr);
        s->pid = fork();
        ASSERT_GE(s->pid, 0);
        if (s->pid == 0) {
            test::become_nobody();
            alarm(60);
            for (;;) renameat2(AT_FDCWD, s->swapped.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
        }
    }

    // Runs the tool in the key directory on the paths pub and priv with the
    // shim preloaded, logging into log; fail, when not 0, is the logged
    // call that fails.
    Result run_traced(const std::string &log, long fail = 0) {
        const std::string dir = keys.path, failing = std::to_string(fail);
        const char *asan = getenv("ASAN_OPTIONS");
        // The shim comes before a sanitizer's run-time library.
        const std::string options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
        return run("pub", "priv", 0, [&] {
            if (chdir(dir.c_str()) != 0 || setenv("LD_PRELOAD", KOLVANE_SHIM, 1) != 0 ||
                setenv("KOLVANE_SHIM_LOG", log.c_str(), 1) != 0 ||
                setenv("ASAN_OPTIONS", options.c_str(), 1) != 0 ||
                (fail != 0 && setenv("KOLVANE_SHIM_FAIL", failing.c_str(), 1) != 0))
                _exit(126);
        });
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
        if (c.message.rfind("Cannot open file ", 0) == 0) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_TRUE(is_timing_line(r.out)) << r.out;
        }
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
    const std::string sticky = make_sticky(), victim = keys.file("victim");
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

// --- What another user prepares -------------------------------------------------

// A link that another user planted as a directory of the key paths (the
// last directory or one in the middle, absolute or relative) is refused
// before anything is generated, and nothing is written into the directory
// it names; the caller's own link there is followed.
TEST_F(ToolFaults, LinksAsDirectoriesOfTheKeyPaths) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make links of two users";
    const std::string sticky = make_sticky(), victim = keys.file("victim");
    ASSERT_EQ(mkdir(victim.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((victim + "/sub").c_str(), 0755), 0);
    test::write_file(victim + "/app.conf", "conf\n");
    ASSERT_TRUE(test::make_link(victim, sticky + "/abs", test::nobody));
    ASSERT_TRUE(test::make_link("../victim", sticky + "/rel", test::nobody));
    ASSERT_TRUE(test::make_link(victim, sticky + "/own", 0));
    auto victim_files = [&] {
        std::vector<std::string> names;
        for (const auto &e : fs::recursive_directory_iterator(victim))
            names.push_back(fs::relative(e.path(), victim));
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = {"app.conf", "sub"};
    const struct { const char *name; std::string pub, priv, refused; } cases[] = {
        {"last_absolute", sticky + "/abs/app.conf", sticky + "/abs/app.key", sticky + "/abs/app.conf"},
        {"last_relative", sticky + "/rel/app.conf", sticky + "/rel/app.key", sticky + "/rel/app.conf"},
        {"middle_absolute", sticky + "/abs/sub/app.conf", sticky + "/abs/sub/app.key", sticky + "/abs/sub/app.conf"},
        {"middle_relative", sticky + "/rel/sub/app.conf", sticky + "/rel/sub/app.key", sticky + "/rel/sub/app.conf"},
        {"private_only", pub, sticky + "/rel/app.key", sticky + "/rel/app.key"},
        {"after_own_link", sticky + "/own/../sticky/rel/x", priv, sticky + "/own/../sticky/rel/x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run(c.pub, c.priv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Cannot open file " + c.refused + "!\n");
        EXPECT_EQ(victim_files(), before);
        EXPECT_EQ(read_file(victim + "/app.conf"), "conf\n");
        expect_old_pair();
    }
    const Result r = run(sticky + "/own/sub/app.conf", sticky + "/own/sub/app.key");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(pair_matches(victim + "/sub/app.conf", victim + "/sub/app.key"));
}

// Another user swaps a directory of the key paths between a real directory
// and a link to a victim directory, as fast as they can, while the tool
// runs again and again: no run writes into the victim directory; each one
// either met the real directory and wrote its pair there, or met the link
// and was refused.
TEST_F(ToolFaults, SwappedDirectoryNeverRedirectsAKey) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users";
    const std::string sticky = make_sticky(), victim = keys.file("victim");
    Swapper swapper;
    ASSERT_NO_FATAL_FAILURE(start_swapper(&swapper, sticky, "keys", 0755, victim));
    const std::string &swapped = swapper.swapped;
    int written = 0, refused = 0;
    for (int run_number = 0; run_number < 300; ++run_number) {
        const Result r = run(swapped + "/pub", swapped + "/priv");
        if (r.status == 0) {
            ++written;
        } else {
            ++refused;
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(r.err.rfind("Cannot open file " + swapped + "/p", 0), 0u) << r.err;
        }
    }
    swapper.stop();
    EXPECT_EQ(test::names_in(victim), std::vector<std::string>{"app.conf"});
    EXPECT_EQ(read_file(victim + "/app.conf"), "conf\n");
    // The swaps went on during the runs: some met each side.
    EXPECT_GT(written, 0);
    EXPECT_GT(refused, 0);
    RecordProperty("written", written);
    RecordProperty("refused", refused);
}

// A pipe that another user made at a key path, with a reader waiting or
// without one: refused at once, before anything is generated, and the
// reader is given nothing.
TEST_F(ToolFaults, PipesOfAnotherUserAtTheKeyPaths) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users";
    const std::string fifo = make_sticky() + "/fifo";
    for (const bool reading : {true, false}) {
        for (const bool at_public : {true, false}) {
            SCOPED_TRACE(std::string(reading ? "with" : "without") + " a reader, at the " +
                         (at_public ? "public" : "private") + " path");
            ASSERT_TRUE(test::as_nobody([&] { return mkfifo(fifo.c_str(), 0666) == 0; }));
            std::unique_ptr<test::FifoReader> reader;
            if (reading) reader = std::make_unique<test::FifoReader>(fifo);
            // A wait on the pipe ends the run with SIGALRM.
            const Result r = run(at_public ? fifo : pub, at_public ? priv : fifo, 0, [] { alarm(5); });
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "Cannot open file " + fifo + "!\n");
            if (reader) {
                EXPECT_EQ(reader->bytes(), 0);
            }
            expect_old_pair();
            ASSERT_EQ(unlink(fifo.c_str()), 0);
        }
    }
}

// A file that another user planted at a key path, open to everyone (0666)
// or to a group (0664): at the public path it is replaced, and the new key
// has the access of a new file and is root's, so the planter can no longer
// change it; at the private path it is refused and kept as it was.
TEST_F(ToolFaults, PlantedFilesOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users";
    const std::string planted = make_sticky() + "/planted";
    for (const mode_t mode : {mode_t{0666}, mode_t{0664}}) {
        for (const bool at_public : {true, false}) {
            SCOPED_TRACE(std::to_string(mode) + (at_public ? " at the public path" : " at the private path"));
            ASSERT_TRUE(test::as_nobody([&] {
                const int fd = open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
                return fd >= 0 && write(fd, "planted\n", 8) == 8 && fchmod(fd, mode) == 0 && close(fd) == 0;
            }));
            const Result r = run(at_public ? planted : pub, at_public ? priv : planted, 0, [] { umask(022); });
            if (at_public) {
                ASSERT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(test::file_mode(planted), 0644u);
                struct stat st {};
                ASSERT_EQ(stat(planted.c_str(), &st), 0);
                EXPECT_EQ(st.st_uid, 0u);
                EXPECT_TRUE(pair_matches(planted, priv));
                EXPECT_FALSE(test::as_nobody([&] { return open(planted.c_str(), O_WRONLY) >= 0; }));
                old_priv = read_file(priv);
            } else {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err, "Cannot open file " + planted + "!\n");
                EXPECT_EQ(read_file(planted), "planted\n");
                EXPECT_EQ(test::file_mode(planted), mode);
                expect_old_pair();
            }
            ASSERT_EQ(unlink(planted.c_str()), 0);
        }
    }
}

// --- The writers' system calls ----------------------------------------------------

// The calls of a successful run over an old pair, in order: each path
// walked without following it, the old file checked, the temporary file
// created beside it and the directory opened for the lock, before anything
// is generated; both files flushed to disk before either is renamed; the
// renames under the lock, the old public key kept under a second name until
// the private key is in place; the directory flushed after them.
TEST_F(ToolFaults, SystemCallsInOrder) {
    ASSERT_EQ(chmod(pub.c_str(), 0640), 0);
    const test::TempDir logs;
    const Result r = run_traced(logs.file("log"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> expected = {
        "open . look", "open pub look", "open pub write", "open .pub.1 create",
        "chmod .pub.1 640", "open . read",
        "open . look", "open priv look", "open priv write", "open .priv.1 create",
        "chmod .priv.1 600", "open . read",
        "fsync .pub.1", "fsync .priv.1",
        "flock . ex", "link pub .pub.2", "rename .pub.1 pub", "rename .priv.1 priv",
        "unlink .pub.2", "flock . un",
        "fsync .",
    };
    EXPECT_EQ(logged_calls(logs.file("log")), expected);
    EXPECT_TRUE(pair_matches(pub, priv));
    EXPECT_EQ(test::file_mode(pub), 0640u);
    EXPECT_EQ(files(), (std::vector<std::string>{"priv", "pub"}));
}

// Each call of such a run failing in turn (EIO, the call not made), the
// second rename among them: the old pair byte for byte and status 1, or a
// new matching pair.  A new pair comes with status 1 only when the
// directory could not be flushed after the renames, and with status 0
// where the failed call is one the writers can go without (the lock, the
// directory opened for reading); the kept name is not one of them.  Nothing but the pair is
// left behind, but for the file whose removal failed.
TEST_F(ToolFaults, EveryFailedCallLeavesOnePair) {
    const test::TempDir logs;
    ASSERT_EQ(run_traced(logs.file("trace")).status, 0);
    const std::vector<std::string> calls = logged_calls(logs.file("trace"));
    old_pub = read_file(pub);
    old_priv = read_file(priv);
    const auto second_rename = std::find(calls.begin(), calls.end(), "rename .priv.1 priv");
    ASSERT_NE(second_rename, calls.end());
    const std::vector<std::string> messages = {"Cannot open file pub!\n", "Cannot open file priv!\n",
                                               "Cannot write file pub!\n", "Cannot write file priv!\n"};
    int kept = 0, replaced = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        const std::string &call = calls[i];
        SCOPED_TRACE(call);
        const Result r = run_traced(logs.file("run" + std::to_string(i)), static_cast<long>(i + 1));
        const std::string now_pub = read_file(pub), now_priv = read_file(priv);
        EXPECT_EQ(test::file_mode(priv), 0600u);
        if (now_pub == old_pub && now_priv == old_priv) {
            ++kept;
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(std::find(messages.begin(), messages.end(), r.err), messages.end()) << r.err;
        } else {
            ++replaced;
            EXPECT_TRUE(now_pub != old_pub && now_priv != old_priv) << "a new key beside an old one";
            EXPECT_TRUE(pair_matches(pub, priv));
            EXPECT_EQ(r.status, call == "fsync ." ? 1 : 0) << r.err;
            old_pub = now_pub;
            old_priv = now_priv;
        }
        // Without the old public key kept under a second name nothing
        // could be put back: nothing is renamed.
        if (call.rfind("link pub ", 0) == 0) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "Cannot write file pub!\n");
            EXPECT_EQ(now_pub + now_priv, old_pub + old_priv);
        }
        if (calls.begin() + static_cast<long>(i) == second_rename) {
            EXPECT_EQ(r.err, "Cannot write file priv!\n");
            EXPECT_EQ(now_pub + now_priv, old_pub + old_priv);
        }
        size_t extra = 0;
        for (const std::string &name : files())
            if (name != "pub" && name != "priv") ++extra, fs::remove(keys.file(name));
        EXPECT_EQ(extra, call.rfind("unlink ", 0) == 0 ? 1u : 0u);
    }
    EXPECT_GT(kept, 0);
    EXPECT_GT(replaced, 0);
}

// --- The outputs of open, seal and encrypt ------------------------------------------

// One of the commands that write OUT, as the tool is run: its arguments
// before OUT, and what a complete OUT holds (empty: not known beforehand).
struct OutputCommand {
    const char *name;
    std::vector<std::string> before_out;
    std::string expected;
};

// Runs the tool with the arguments given, bounded by an alarm; standard
// output (or the device given) and error go to files, standard input is
// empty.
Result run_args(const std::vector<std::string> &args, const std::string &device = "") {
    const test::TempDir capture;
    const std::string out = capture.file("out"), err = capture.file("err");
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv{const_cast<char *>("kolvane")};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        const int in = open("/dev/null", O_RDONLY);
        const int o = device.empty() ? open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                     : open(device.c_str(), O_WRONLY);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
        umask(022);
        alarm(20);  // a run that waits on a pipe ends with SIGALRM
        execv(KOLVANE_TOOL, argv.data());
        _exit(127);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return {status_of(status), read_file(out), read_file(err)};
}

// Another user's preparations at OUT in a sticky world-writable directory,
// for each command that writes OUT.  A planted set-user-ID file is
// replaced by the caller's own file with the access of a new one; the
// caller's own set-user-ID file passes on its permission bits alone.
// Another user's pipe, with a reader or without, is refused at once and
// given nothing; a link into /proc and a link as a directory are refused
// and their targets kept.  A full device says why.
class OutputAttacks : public ToolFaults {
protected:
    std::string plain = keys.file("plain"), sealed = keys.file("sealed"), message = keys.file("message");
    std::vector<OutputCommand> commands;

    void SetUp() override {
        ToolFaults::SetUp();
        if (HasFatalFailure()) return;
        test::write_file(plain, "the plaintext\n");
        test::write_file(message, std::string(20, 'm'));
        ASSERT_EQ(run_args({"seal", pub, plain, sealed}).status, 0);
        commands = {
            {"seal", {"seal", pub, plain}, ""},
            {"open", {"open", pub, priv, sealed}, "the plaintext\n"},
            {"encrypt", {"encrypt", pub, message}, ""},
        };
    }

    static std::vector<std::string> with(std::vector<std::string> args, const std::string &out) {
        args.push_back(out);
        return args;
    }

    // OUT holds what the command makes: the plaintext, or text that the
    // tool reads back (sealed data opens to the plaintext, a ciphertext
    // decrypts to the message).
    void expect_output(const OutputCommand &c, const std::string &out) {
        if (!c.expected.empty()) {
            EXPECT_EQ(read_file(out), c.expected);
        } else if (std::string(c.name) == "seal") {
            const Result r = run_args({"open", pub, priv, out, "-"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "the plaintext\n");
        } else {
            const Result r = run_args({"decrypt", pub, priv, out});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, std::string(20, 'm'));
        }
    }
};

TEST_F(OutputAttacks, PreparedOutputs) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users";
    const std::string sticky = make_sticky(), out = sticky + "/out", victim = keys.file("victim");
    ASSERT_EQ(mkdir(victim.c_str(), 0755), 0);
    test::write_file(victim + "/app.conf", "conf\n");
    enum class outcome { replaced, refused };
    const struct {
        const char *name;
        std::function<bool()> prepare;  // as root; false when it failed
        std::string out;                // the path given as OUT
        outcome expected;
        mode_t mode;                    // of a replaced OUT
        const char *reason;             // of a refusal
        bool reader;                    // a reader of another user waits on OUT
    } cases[] = {
        {"planted_setuid_file", [&] { return test::as_nobody([&] {
             const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0700);
             return fd >= 0 && fchmod(fd, 04777) == 0 && close(fd) == 0; }); },
         out, outcome::replaced, 0644, "", false},
        {"own_setuid_file", [&] {
             const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0700);
             return fd >= 0 && fchmod(fd, 06750) == 0 && close(fd) == 0; },
         out, outcome::replaced, 0750, "", false},
        {"pipe_with_a_reader", [&] { return test::as_nobody([&] { return mkfifo(out.c_str(), 0666) == 0; }); },
         out, outcome::refused, 0, "Operation not permitted", true},
        {"pipe_without_a_reader", [&] { return test::as_nobody([&] { return mkfifo(out.c_str(), 0666) == 0; }); },
         out, outcome::refused, 0, "Operation not permitted", false},
        {"link_into_proc", [&] { return test::make_link("/proc/self/root" + victim + "/app.conf", out, test::nobody); },
         out, outcome::refused, 0, "Too many levels of symbolic links", false},
        {"link_as_directory", [&] { return test::make_link(victim, out, test::nobody); },
         out + "/app.conf", outcome::refused, 0, "Too many levels of symbolic links", false},
    };
    for (const OutputCommand &command : commands) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(command.name) + " over " + c.name);
            ASSERT_TRUE(c.prepare());
            std::unique_ptr<test::FifoReader> reader;
            if (c.reader) reader = std::make_unique<test::FifoReader>(out);
            const Result r = run_args(with(command.before_out, c.out));
            if (c.expected == outcome::replaced) {
                ASSERT_EQ(r.status, 0) << r.err;
                struct stat st {};
                ASSERT_EQ(lstat(out.c_str(), &st), 0);
                EXPECT_TRUE(S_ISREG(st.st_mode));
                EXPECT_EQ(st.st_uid, 0u);
                EXPECT_EQ(st.st_mode & 07777, c.mode);
                expect_output(command, out);
            } else {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, "kolvane: " + c.out + ": " + c.reason + "\n");
                if (reader) {
                    EXPECT_EQ(reader->bytes(), 0);
                }
            }
            EXPECT_EQ(test::names_in(victim), std::vector<std::string>{"app.conf"});
            EXPECT_EQ(read_file(victim + "/app.conf"), "conf\n");
            EXPECT_EQ(test::names_in(sticky), std::vector<std::string>{"out"});
            ASSERT_EQ(unlink(out.c_str()), 0);
        }
    }
}

// Another user swaps the directory of OUT between a real directory and a
// link to a victim directory while each command runs again and again (a
// bounded loop): nothing is ever written into the victim directory.
TEST_F(OutputAttacks, SwappedDirectoryNeverRedirectsAnOutput) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users";
    const std::string sticky = make_sticky(), victim = keys.file("victim");
    Swapper swapper;
    ASSERT_NO_FATAL_FAILURE(start_swapper(&swapper, sticky, "d", 0777, victim));
    const std::string &swapped = swapper.swapped;
    int written = 0, refused = 0;
    for (const OutputCommand &command : commands) {
        for (int run_number = 0; run_number < 50; ++run_number) {
            const Result r = run_args(with(command.before_out, swapped + "/out"));
            if (r.status == 0) {
                ++written;
            } else {
                ++refused;
                EXPECT_EQ(r.status, 1) << command.name << ": " << r.err;
            }
        }
    }
    swapper.stop();
    EXPECT_EQ(test::names_in(victim), std::vector<std::string>{"app.conf"});
    EXPECT_EQ(read_file(victim + "/app.conf"), "conf\n");
    EXPECT_GT(written + refused, 0);
    RecordProperty("written", written);
    RecordProperty("refused", refused);
}

// A write that fails says the system's reason; OUT on /dev/full (root's
// device, written in place) is full, and so is standard output there.
TEST_F(OutputAttacks, FullDeviceSaysWhy) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
    if (geteuid() != 0) GTEST_SKIP() << "/dev/full is root's: written in place by root only";
    const test::KeepMode device("/dev/full");
    for (const OutputCommand &command : commands) {
        SCOPED_TRACE(command.name);
        const Result r = run_args(with(command.before_out, "/dev/full"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "kolvane: /dev/full: No space left on device\n");
        // Standard output on the full device.
        const Result to_standard = run_args(with(command.before_out, "-"), "/dev/full");
        EXPECT_EQ(to_standard.status, 1);
        EXPECT_NE(to_standard.err.find(": No space left on device\n"), std::string::npos) << to_standard.err;
    }
    EXPECT_EQ(test::file_mode(device.path), device.mode);
}

// An input of open or seal that another user prepared: a pipe is refused
// at once (no reader waits on it), a link in a sticky directory too.
TEST_F(OutputAttacks, PreparedInputs) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users";
    const std::string sticky = make_sticky(), in = sticky + "/in", out = keys.file("out");
    const struct {
        const char *name;
        std::function<bool()> prepare;
        const char *reason;
    } cases[] = {
        {"pipe", [&] { return test::as_nobody([&] { return mkfifo(in.c_str(), 0666) == 0; }); },
         "Operation not permitted"},
        {"link", [&] { return test::make_link(plain, in, test::nobody); }, "Too many levels of symbolic links"},
    };
    for (const auto &c : cases) {
        for (const std::vector<std::string> &args : {std::vector<std::string>{"seal", pub, in, out},
                                                     std::vector<std::string>{"open", pub, priv, in, out}}) {
            SCOPED_TRACE(args[0] + " from " + c.name);
            ASSERT_TRUE(c.prepare());
            const Result r = run_args(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "kolvane: " + in + ": " + c.reason + "\n");
            EXPECT_FALSE(fs::exists(out));
            ASSERT_EQ(unlink(in.c_str()), 0);
        }
    }
}

}  // namespace
