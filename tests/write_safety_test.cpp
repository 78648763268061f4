// The returning writers (the key and ciphertext writers, and a sealed
// stream opened into a file) against faults and traps: every failure
// leaves the old file byte for byte and no temporary file behind, a
// success replaces the file by rename, symbolic links are followed only by
// the protected-symlinks rule, and a path in a message cannot forge a line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "classgroup/context.h"
#include "file_support.h"

namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// One writer with records of its own: small ones, whose texts are known,
// or large ones (about 12000 digits a member) that fail in the middle of a
// write under a small size limit.
struct Writer {
    const char *name;
    int (*write)(const char *path, bool large);
    const char *text;  // the small record's text
    bool secret;
};

int write_pubk(const char *path, bool large) {
    test::Pubk k;
    test::set(k.r.D, large ? -(mpz_class(1) << 40000) - 1 : test::canonical_D);
    test::set(&k.r.c, test::canonical_c_a, test::canonical_c_b);
    test::set(&k.r.a, test::canonical_a_a, test::canonical_a_b);
    return elgamal_pubk_write(&k.r, path);
}

int write_privk(const char *path, bool large) {
    test::Privk x;
    test::set(x.r.a, large ? mpz_class(1) << 40000 : test::canonical_x);
    return elgamal_privk_write(&x.r, path);
}

int write_enc(const char *path, bool large) {
    test::Enc e;
    test::set(&e.r.g, large ? mpz_class(1) << 40000 : test::canonical_g_a, test::canonical_g_b);
    std::memcpy(e.r.C, test::canonical_C, 20);
    return elgamal_enc_write(&e.r, path);
}

constexpr char stream_text[] = "the plaintext of a sealed stream\n";

// A sealed stream opened into path: a key pair of its own and two streams
// sealed once, kept in unnamed files that each write reads from the start.
struct opened_streams {
    test::Pubk k;
    test::Privk x;
    int sealed[2] = {-1, -1};
};

// Made on the first call, in the test's process, before any write runs
// under a size limit.
opened_streams &streams() {
    static opened_streams o;
    test::Pubk &k = o.k;
    test::Privk &x = o.x;
    int (&sealed)[2] = o.sealed;
    if (sealed[0] < 0) {
        if (elgamal_keygen(64, &k.r, &x.r) != 0) return o;
        const std::string texts[2] = {stream_text, std::string(1 << 20, 'p')};
        for (int i = 0; i < 2; ++i) {
            const int plain = memfd_create("plain", MFD_CLOEXEC);
            sealed[i] = memfd_create("sealed", MFD_CLOEXEC);
            if (plain < 0 || sealed[i] < 0 ||
                write(plain, texts[i].data(), texts[i].size()) != static_cast<ssize_t>(texts[i].size()) ||
                lseek(plain, 0, SEEK_SET) != 0 || elgamal_seal_fd(&k.r, plain, sealed[i]) != 0)
                ADD_FAILURE() << "the sealed streams could not be made";
            close(plain);
        }
    }
    return o;
}

int write_opened(const char *path, bool large) {
    opened_streams &o = streams();
    const int in = o.sealed[large ? 1 : 0];
    if (lseek(in, 0, SEEK_SET) != 0) return -1;
    return elgamal_open_file(&o.k.r, &o.x.r, in, path);
}

const Writer writers[] = {
    {"public_key", write_pubk, PUB_HEADER PUB_BODY, false},
    {"private_key", write_privk, PRIV_HEADER PRIV_BODY, true},
    {"ciphertext", write_enc, ENC_HEADER ENC_G ENC_C, false},
    {"opened_stream", write_opened, stream_text, false},
};

void PrintTo(const Writer &w, std::ostream *os) { *os << w.name; }

std::string opened(const std::string &path) { return "Cannot open file " + path + "!"; }
std::string written(const std::string &path) { return "Cannot write file " + path + "!"; }

using test::names_in;

struct stat lstat_of(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

class Writers : public test::FileTest, public ::testing::WithParamInterface<Writer> {
protected:
    const Writer &w = GetParam();
    std::string path = dir.file("file");

    void SetUp() override { streams(); }

    // Runs the writer in a child process under a file-size limit and tells
    // whether it returned KOLVANE_ERR_WRITE with its message.
    bool fails_under_limit(rlim_t bytes, bool large) const {
        const pid_t pid = fork();
        if (pid == 0) {
            test::limit_file_size(bytes);
            const int status = w.write(path.c_str(), large);
            _exit(status == KOLVANE_ERR_WRITE && kolvane_error_message() == written(path) &&
                          kolvane_error_reason() == EFBIG
                      ? 0
                      : 10 + status);
        }
        int status = -1;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

// Each fault in turn over an old file: the writer reports it, and the old
// file keeps its bytes, its access and its inode, alone in its directory.
TEST_P(Writers, FailuresKeepTheOldFileWhole) {
    const std::string old = "an old file, longer than a small record's text: " + std::string(200, 'o') + "\n";
    write_file(path, old);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const ino_t inode = lstat_of(path).st_ino;
    auto expect_old_file = [&] {
        EXPECT_EQ(read_file(path), old);
        EXPECT_EQ(test::file_mode(path), 0640u);
        EXPECT_EQ(lstat_of(path).st_ino, inode);
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"file"});
    };
    // Limits below the small text, and the large one's failing inside a
    // write.
    for (const rlim_t bytes : {rlim_t{0}, rlim_t{16}}) {
        EXPECT_TRUE(fails_under_limit(bytes, false)) << bytes << " bytes";
        expect_old_file();
    }
    for (const rlim_t bytes : {rlim_t{0}, rlim_t{16}, rlim_t{4096}, rlim_t{12000}}) {
        EXPECT_TRUE(fails_under_limit(bytes, true)) << bytes << " bytes, large";
        expect_old_file();
    }
    // Paths that cannot be opened, beside the old file, with the errno
    // behind each.
    const struct { std::string path; int reason; } bad_paths[] = {
        {dir.file("missing/file"), ENOENT}, {path + "/file", ENOTDIR}, {dir.file("missing/"), ENOENT},
        {dir.path, EISDIR}, {dir.path + "/", EISDIR}, {path + "/", ENOTDIR}, {"", ENOENT},
        {dir.file(std::string(NAME_MAX + 1, 'n')), ENAMETOOLONG},
    };
    for (const auto &bad : bad_paths) {
        SCOPED_TRACE(bad.path);
        EXPECT_EQ(w.write(bad.path.c_str(), false), KOLVANE_ERR_OPEN);
        EXPECT_EQ(kolvane_error_message(), opened(bad.path));
        EXPECT_EQ(kolvane_error_reason(), bad.reason);
        expect_old_file();
    }
    // A directory at the path is left as it was.
    const std::string sub = dir.file("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    write_file(sub + "/inside", "inside\n");
    EXPECT_EQ(w.write(sub.c_str(), false), KOLVANE_ERR_OPEN);
    EXPECT_EQ(kolvane_error_message(), opened(sub));
    EXPECT_EQ(names_in(sub), std::vector<std::string>{"inside"});
    EXPECT_EQ(read_file(sub + "/inside"), "inside\n");
}

// A full device is written in place and reported; its access is kept.
TEST_P(Writers, FullDeviceIsReported) {
    const char *full = "/dev/full";
    if (access(full, W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
    const test::KeepMode kept(full);
    EXPECT_EQ(w.write(full, false), KOLVANE_ERR_WRITE);
    EXPECT_EQ(kolvane_error_message(), written(full));
    EXPECT_EQ(kolvane_error_reason(), ENOSPC);
    EXPECT_EQ(w.write(full, true), KOLVANE_ERR_WRITE);
    EXPECT_EQ(test::file_mode(full), kept.mode);
}

// A success puts a new file in place by rename: a new inode with the new
// text, the old access kept (a secret always 0600), nothing else left in
// the directory, and another name of the old file still on the old text.
TEST_P(Writers, SuccessReplacesTheFileByRename) {
    const std::string old(5000, 'z'), other = dir.file("other_name");
    write_file(path, old);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    const ino_t inode = lstat_of(path).st_ino;
    ASSERT_EQ(w.write(path.c_str(), false), 0);
    EXPECT_EQ(read_file(path), w.text);
    EXPECT_NE(lstat_of(path).st_ino, inode);
    EXPECT_EQ(test::file_mode(path), w.secret ? 0600u : 0640u);
    EXPECT_EQ(read_file(other), old);
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"file", "other_name"}));
    // A new file in a directory given without a slash.
    const std::string cwd = fs::current_path();
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    const int status = w.write("fresh", false);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(read_file(dir.file("fresh")), w.text);
}

// A writer refuses an existing file that it could not open for writing,
// as it did when files were written in place, even where the directory
// would let it rename over the file.
TEST_P(Writers, FileTheCallerCannotWriteIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users";
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    write_file(path, "root's file\n");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        test::become_nobody();
        const int status = w.write(path.c_str(), false);
        _exit(status == KOLVANE_ERR_OPEN && kolvane_error_message() == opened(path) ? 0 : 10 + status);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(path), "root's file\n");
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"file"});
}

// Only the caller's own file passes its access on.  Another user's file
// open to everyone is replaced with the access of a new file, root's, or
// for a secret refused and kept; the caller's own keeps even access that
// the mask would not give a new file.
TEST_P(Writers, AccessPassesOnOnlyFromTheCallersOwnFile) {
    const test::Umask mask(022);
    write_file(path, "own\n");
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(w.write(path.c_str(), false), 0) << kolvane_error_message();
    EXPECT_EQ(test::file_mode(path), w.secret ? 0600u : 0666u);
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users";
    write_file(path, "theirs\n");
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chown(path.c_str(), test::nobody, test::nobody), 0);
    const int status = w.write(path.c_str(), false);
    struct stat st = lstat_of(path);
    if (w.secret) {
        EXPECT_EQ(status, KOLVANE_ERR_OPEN);
        EXPECT_EQ(kolvane_error_message(), opened(path));
        EXPECT_EQ(kolvane_error_reason(), EPERM);
        EXPECT_EQ(read_file(path), "theirs\n");
        EXPECT_EQ(st.st_uid, test::nobody);
        EXPECT_EQ(st.st_mode & 07777, 0666u);
    } else {
        EXPECT_EQ(status, 0) << kolvane_error_message();
        EXPECT_EQ(read_file(path), w.text);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
    }
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"file"});
}

// A pipe at the path, read here: the caller's own is written, a secret
// only where nobody else may open it for reading; one without a reader is
// refused at once, not waited on; one of another user is refused, reader
// or not, and so is another user's device.
TEST_P(Writers, PipesAndDevices) {
    const std::string fifo = dir.file("fifo");
    auto read_all = [](int fd) {
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        return text;
    };
    const struct { mode_t mode; bool reader; int reason; } cases[] = {
        {0600, true, 0},
        {0644, true, w.secret ? EPERM : 0},
        {0600, false, ENXIO},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.reader ? " with a reader" : " without a reader"));
        ASSERT_EQ(mkfifo(fifo.c_str(), c.mode), 0);
        ASSERT_EQ(chmod(fifo.c_str(), c.mode), 0);
        const int reader = c.reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        const int status = w.write(fifo.c_str(), false);
        if (c.reason == 0) {
            EXPECT_EQ(status, 0) << kolvane_error_message();
        } else {
            EXPECT_EQ(status, KOLVANE_ERR_OPEN);
            EXPECT_EQ(kolvane_error_message(), opened(fifo));
            EXPECT_EQ(kolvane_error_reason(), c.reason);
        }
        if (reader >= 0) {
            EXPECT_EQ(read_all(reader), c.reason == 0 ? w.text : "");
            close(reader);
        }
        EXPECT_EQ(test::file_mode(fifo), c.mode);
        ASSERT_EQ(unlink(fifo.c_str()), 0);
    }
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(chown(fifo.c_str(), test::nobody, test::nobody), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_EQ(w.write(fifo.c_str(), false), KOLVANE_ERR_OPEN);
    EXPECT_EQ(kolvane_error_reason(), EPERM);
    EXPECT_EQ(read_all(reader), "");
    // The same pipe given as standard output, as a shell gives a program
    // that sudo runs the user's pipe or terminal: a descriptor of the
    // caller's, written (a secret too, the pipe closed to others).
    ASSERT_EQ(chmod(fifo.c_str(), 0600), 0);
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(fifo.c_str(), O_RDWR);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(126);
        _exit(w.write("/dev/stdout", false));
    }
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_all(reader), w.text);
    close(reader);
    // A device like /dev/null, but another user's.
    const std::string device = dir.file("null");
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(chmod(device.c_str(), 0666), 0);
    EXPECT_EQ(w.write(device.c_str(), false), 0) << kolvane_error_message();
    ASSERT_EQ(chown(device.c_str(), test::nobody, test::nobody), 0);
    EXPECT_EQ(w.write(device.c_str(), false), KOLVANE_ERR_OPEN);
    EXPECT_EQ(kolvane_error_message(), opened(device));
    EXPECT_EQ(kolvane_error_reason(), EPERM);
}

TEST_P(Writers, StandardOutputPipe) {
    std::string out;
    const int status = test::run_with_stdout_pipe(
        [&] { _exit(w.write("/dev/stdout", false)); }, out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(out, w.text);
}

// /dev/stdout on a regular file is written through the descriptor, in
// place: the same file emptied and holding the text, a secret's narrowed
// to 0600.
TEST_P(Writers, StandardOutputRegularFile) {
    write_file(path, std::string(3000, 'z'));
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    const ino_t inode = lstat_of(path).st_ino;
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(path.c_str(), O_WRONLY);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(126);
        _exit(w.write("/dev/stdout", false));
    }
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(path), w.text);
    EXPECT_EQ(lstat_of(path).st_ino, inode);
    EXPECT_EQ(test::file_mode(path), w.secret ? 0600u : 0644u);
}

// --- Symbolic links ------------------------------------------------------------

// Where a link is planted and by whom, and whether the kernel's
// protected-symlinks rule follows it.
struct LinkCase {
    const char *name;
    mode_t dir_mode;
    uid_t dir_owner, link_owner;
    bool followed;
};

const LinkCase link_cases[] = {
    {"another_users_in_sticky_world_writable", 01777, 0, test::nobody, false},
    {"own_in_sticky_world_writable", 01777, 0, 0, true},
    {"another_users_in_world_writable_not_sticky", 0777, 0, test::nobody, true},
    {"another_users_in_sticky_not_world_writable", 01775, 0, test::nobody, true},
    {"directory_owners_in_sticky_world_writable", 01777, test::nobody, test::nobody, true},
};

void PrintTo(const LinkCase &c, std::ostream *os) { *os << c.name; }

class Links : public test::FileTest,
              public ::testing::WithParamInterface<std::tuple<Writer, LinkCase>> {
protected:
    const Writer &w = std::get<0>(GetParam());
    const LinkCase &c = std::get<1>(GetParam());
    std::string victim = dir.file("victim"), links = dir.file("links");
    const std::string before = "a root-owned file the link names\n";

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to make links of two users";
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);  // nobody passes through
        write_file(victim, before);
        ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
        ASSERT_EQ(mkdir(links.c_str(), 0700), 0);
        ASSERT_EQ(chmod(links.c_str(), c.dir_mode), 0);
        // nobody must be able to create a link here even where the
        // directory is not world-writable.
        const gid_t group = c.dir_mode & S_IWOTH ? c.dir_owner : test::nobody;
        ASSERT_EQ(chown(links.c_str(), c.dir_owner, group), 0);
    }

    // Writes through link and checks the outcome the rule gives: the
    // named file replaced with the link still naming it, or a refusal with
    // everything as it was.
    void expect_outcome(const std::string &link, const std::string &target) {
        const int status = w.write(link.c_str(), false);
        char text[PATH_MAX] = {};
        ASSERT_GT(readlink(link.c_str(), text, sizeof text - 1), 0) << "the link is gone";
        EXPECT_EQ(std::string(text), target);
        if (c.followed) {
            EXPECT_EQ(status, 0) << kolvane_error_message();
            EXPECT_EQ(read_file(victim), w.text);
            EXPECT_EQ(test::file_mode(victim), w.secret ? 0600u : 0644u);
        } else {
            EXPECT_EQ(status, KOLVANE_ERR_OPEN);
            EXPECT_EQ(kolvane_error_message(), opened(link));
            EXPECT_EQ(kolvane_error_reason(), ELOOP);
            EXPECT_EQ(read_file(victim), before);
            EXPECT_EQ(test::file_mode(victim), 0644u);
        }
    }
};

TEST_P(Links, AbsoluteLink) {
    const std::string link = links + "/link";
    ASSERT_TRUE(test::make_link(victim, link, c.link_owner));
    expect_outcome(link, victim);
}

// The second link of a chain is judged as the first is; the first is the
// caller's own, in the caller's own directory.
TEST_P(Links, SecondLinkOfAChain) {
    const std::string second = links + "/second", first = dir.file("first");
    ASSERT_TRUE(test::make_link(victim, second, c.link_owner));
    ASSERT_TRUE(test::make_link(second, first, 0));
    expect_outcome(first, second);
}

// A relative link names a file of the link's own directory.
TEST_P(Links, RelativeLink) {
    const std::string link = links + "/relative";
    ASSERT_TRUE(test::make_link("../victim", link, c.link_owner));
    expect_outcome(link, "../victim");
}

// A link as a directory of the path, the last one or one in the middle,
// absolute or relative, is judged as a link at the last component is;
// followed, it leads to the file in the directory it names, and nothing
// is left anywhere but that file.
TEST_P(Links, LinkAsADirectory) {
    const std::string named = dir.file("named");
    ASSERT_EQ(mkdir(named.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((named + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(test::make_link(named, links + "/absolute", c.link_owner));
    ASSERT_TRUE(test::make_link("../named", links + "/relative", c.link_owner));
    for (const std::string through : {"/absolute/", "/relative/", "/absolute/sub/", "/relative/sub/"}) {
        SCOPED_TRACE(through);
        const std::string path = links + through + "file";
        const std::string in = named + (through.find("sub") != std::string::npos ? "/sub" : "");
        write_file(in + "/file", before);
        ASSERT_EQ(chmod((in + "/file").c_str(), 0644), 0);
        const int status = w.write(path.c_str(), false);
        if (c.followed) {
            EXPECT_EQ(status, 0) << kolvane_error_message();
            EXPECT_EQ(read_file(in + "/file"), w.text);
        } else {
            EXPECT_EQ(status, KOLVANE_ERR_OPEN);
            EXPECT_EQ(kolvane_error_message(), opened(path));
            EXPECT_EQ(kolvane_error_reason(), ELOOP);
            EXPECT_EQ(read_file(in + "/file"), before);
        }
        std::vector<std::string> expected{"file"};
        if (in == named) expected.push_back("sub");
        EXPECT_EQ(names_in(in), expected);
    }
}

std::string writer_and_link_name(const ::testing::TestParamInfo<std::tuple<Writer, LinkCase>> &p) {
    return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, Links,
                         ::testing::Combine(::testing::ValuesIn(writers), ::testing::ValuesIn(link_cases)),
                         writer_and_link_name);

// A followed link that names no file yet: the file it names is created,
// and the link stays.
TEST_P(Writers, DanglingOwnLinkCreatesTheFileItNames) {
    const std::string link = dir.file("link"), named = dir.file("named");
    ASSERT_EQ(symlink("named", link.c_str()), 0);
    ASSERT_EQ(w.write(link.c_str(), false), 0);
    EXPECT_EQ(read_file(named), w.text);
    EXPECT_TRUE(S_ISLNK(lstat_of(link).st_mode));
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"link", "named"}));
}

// A loop of links is refused, not followed for ever.
TEST_P(Writers, LoopOfLinksIsRefused) {
    const std::string a = dir.file("a"), b = dir.file("b");
    ASSERT_EQ(symlink("b", a.c_str()), 0);
    ASSERT_EQ(symlink("a", b.c_str()), 0);
    EXPECT_EQ(w.write(a.c_str(), false), KOLVANE_ERR_OPEN);
    EXPECT_EQ(kolvane_error_message(), opened(a));
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"a", "b"}));
}

std::string writer_name(const ::testing::TestParamInfo<Writer> &p) { return p.param.name; }

INSTANTIATE_TEST_SUITE_P(Each, Writers, ::testing::ValuesIn(writers), writer_name);

// --- Paths in messages -----------------------------------------------------------

TEST(Messages, ControlCharactersInPathsAreEscaped) {
    const struct { const char *name, *shown; } cases[] = {
        {"line\nfeed", "line\\nfeed"},
        {"\n", "\\n"},
        {"tab\there", "tab\\x09here"},
        {"carriage\rreturn", "carriage\\x0Dreturn"},
        {"\x1b[31mred", "\\x1B[31mred"},
        {"delete\x7f", "delete\\x7F"},
        {"\x01\x1f", "\\x01\\x1F"},
        // Ordinary paths are printed exactly as given.
        {"back\\slash\\n", "back\\slash\\n"},
        {"blank and \"quotes\" 'too'", "blank and \"quotes\" 'too'"},
        {"na\xc3\xafve \xe2\x82\xac", "na\xc3\xafve \xe2\x82\xac"},
        {"%s%n%d", "%s%n%d"},
    };
    test::TempDir dir;
    for (const auto &c : cases) {
        const std::string path = dir.file("missing/") + c.name;
        EXPECT_EQ(write_pubk(path.c_str(), false), KOLVANE_ERR_OPEN);
        EXPECT_EQ(kolvane_error_message(), "Cannot open file " + dir.file("missing/") + c.shown + "!");
    }
}

// The exiting form prints one line, whatever the path holds.
TEST(Messages, ExitingFormPrintsOneLine) {
    test::TempDir dir;
    const std::string path = dir.file("no\nsuch/dir\n") + "Cannot open file forged!";
    test::Pubk k;
    EXPECT_EXIT(elgamal_pubk_save(&k.r, path.c_str()), ::testing::ExitedWithCode(1),
                test::exact("Cannot open file " + dir.file("no\\nsuch/dir\\n") +
                            "Cannot open file forged!!\n"));
}

// A path longer than the message can hold is cut, never overrun, and the
// message still ends with "!".
TEST(Messages, LongPathIsCutToTheBuffer) {
    const std::string path(4 * PATH_MAX, '\n');
    EXPECT_EQ(kolvane::fail_path(kolvane::default_context()->error, KOLVANE_ERR_OPEN, "open",
                                 path.c_str(), ENOENT),
              KOLVANE_ERR_OPEN);
    const std::string message = kolvane_error_message();
    EXPECT_EQ(message.rfind("Cannot open file \\n\\n", 0), 0u);
    EXPECT_EQ(message.back(), '!');
    EXPECT_EQ(message.find('\n'), std::string::npos);
    EXPECT_GT(message.size(), 2u * PATH_MAX);
    EXPECT_LT(message.size(), 4u * PATH_MAX + 64);
}

}  // namespace
