#include "out_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "cli.h"

namespace kolvane::tool {

namespace {

std::string directory_of(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where the file system knows no unnamed files, O_TMPFILE fails with one
// of these; every other failure is the directory's own.
bool no_unnamed_files(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// A link into /proc, or a link in it, names an open descriptor
// (/dev/stdout, /dev/fd/1, /proc/self/fd/1): written in place, as a
// shell's redirection would be.
bool leads_into_proc(const std::string &path) {
    auto in_proc = [](const char *p) { return std::string(p).compare(0, 6, "/proc/") == 0; };
    char text[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), text, sizeof text - 1);
    if (n > 0) {
        text[n] = '\0';
        if (in_proc(text)) return true;
    }
    return realpath(directory_of(path).c_str(), text) && in_proc(text);
}

// A name beside the path that nothing else has.
int name_beside(out_file *o, bool create) {
    const size_t slash = o->path.find_last_of('/');
    const std::string name = slash == std::string::npos ? o->path : o->path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long long r;
        if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) return errno;
        char suffix[20];
        snprintf(suffix, sizeof suffix, ".%016llx", r);
        const std::string temp = directory_of(o->path) + "/." + name.substr(0, 200) + suffix;
        int done;
        if (create) {
            o->fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            done = o->fd >= 0 ? 0 : -1;
        } else {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", o->fd);
            done = linkat(AT_FDCWD, link, AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW);
        }
        if (done == 0) {
            o->temp = temp;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// The access the finished file gets: that of the regular file it
// replaces, else that of a new file under the process's mask.
mode_t final_mode(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

int out_file_open(out_file *o, const std::string &operand) {
    *o = {1, "", "", true};
    if (is_standard(operand)) return 0;
    o->path = operand;
    // Only a device or a pipe at the path itself, or a link into /proc, is
    // written in place: a link to a device is replaced like any other.
    struct stat st;
    const bool exists = lstat(operand.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return EISDIR;
    const bool special = exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
    if (special || (exists && S_ISLNK(st.st_mode) && leads_into_proc(operand))) {
        // Standard output itself (/dev/stdout) is written where it stands,
        // so that a file it appends to is not emptied.
        struct stat named, out;
        if (stat(operand.c_str(), &named) == 0 && fstat(1, &out) == 0 && named.st_dev == out.st_dev &&
            named.st_ino == out.st_ino)
            return 0;
        o->fd = open(operand.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
        return o->fd >= 0 ? 0 : errno;
    }
    o->in_place = false;
    o->fd = open(directory_of(operand).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (o->fd >= 0) return 0;
    if (!no_unnamed_files(errno)) return errno;
    return name_beside(o, true);
}

int out_file_commit(out_file *o) {
    if (o->in_place) return 0;
    int error = 0;
    if (fchmod(o->fd, final_mode(o->path)) != 0 || fsync(o->fd) != 0) error = errno;
    if (!error && o->temp.empty()) error = name_beside(o, false);
    if (!error && rename(o->temp.c_str(), o->path.c_str()) != 0) error = errno;
    if (error) {
        out_file_discard(o);
        return error;
    }
    o->temp.clear();
    close(o->fd);
    o->fd = -1;
    // The rename lasts once the directory is on disk too.
    const int dir = open(directory_of(o->path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        if (fsync(dir) != 0) error = errno;
        close(dir);
    }
    return error;
}

void out_file_discard(out_file *o) {
    if (o->in_place) return;
    if (!o->temp.empty()) unlink(o->temp.c_str());
    o->temp.clear();
    if (o->fd >= 0) close(o->fd);
    o->fd = -1;
}

}  // namespace kolvane::tool
