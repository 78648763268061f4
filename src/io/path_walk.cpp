// The walk of a path with the protected-symlinks rule, shared by the
// readers and the writers.
#include "io/path_walk.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

using kolvane::close_fd;
using kolvane::location;
using kolvane::place;

// As many links as the kernel follows on one path.
constexpr int max_links = 40;

// A component opened for looking at it only: no link followed, no device
// opened, no permission on the file itself needed.
constexpr int look_flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// The kernel's protected-symlinks rule: in a sticky world-writable
// directory such as /tmp, only a link of the caller or of the directory's
// owner is followed, so that nobody can plant a link there that turns our
// write onto a file of their choosing.
bool may_follow(const struct stat &link, int dir) {
    if (link.st_uid == geteuid()) return true;
    struct stat d;
    if (fstat(dir, &d) != 0) return false;
    const bool sticky_world_writable = (d.st_mode & S_ISVTX) && (d.st_mode & S_IWOTH);
    return !sticky_world_writable || d.st_uid == link.st_uid;
}

// A link in /proc names an open descriptor or a process's directory
// (/proc/self, /proc/self/fd/1): what it reads back as is no path to walk,
// so it is opened through.
bool on_procfs(int dir) {
    struct statfs fs;
    return fstatfs(dir, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The path still to walk: text, a link's text spliced in at p.
struct pending {
    char text[PATH_MAX];
    const char *p;
};

// Replaces the component that ends at end with the text of the link
// opened as link, moving dir to the root for an absolute text.  Returns 0
// or an errno.
int splice_link(pending *rest, const char *end, int link, int *dir) {
    char text[PATH_MAX];
    const ssize_t n = readlinkat(link, "", text, sizeof text);
    if (n < 0) return errno;
    if (n == 0) return ENOENT;
    const size_t tail = strlen(end);
    if (static_cast<size_t>(n) + tail >= sizeof text) return ENAMETOOLONG;
    char next[PATH_MAX];
    memcpy(next, text, static_cast<size_t>(n));
    memcpy(next + n, end, tail + 1);
    memcpy(rest->text, next, static_cast<size_t>(n) + tail + 1);
    rest->p = rest->text;
    if (text[0] == '/') {
        const int root = openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) return errno;
        close_fd(dir);
        *dir = root;
    }
    return 0;
}

// A link met on the way: refused by the rule, opened through in /proc
// (only the last component is left to the caller then: *through set), or
// spliced into the path.  Returns 0 or an errno.
int follow(pending *rest, const char *name, const char *end, int link, const struct stat &st,
           int *dir, int *links, bool last, bool *through) {
    if (++*links > max_links || !may_follow(st, *dir)) return ELOOP;
    if (on_procfs(*dir)) {
        if (last) {
            *through = true;
            return 0;
        }
        const int next = openat(*dir, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) return errno;
        close_fd(dir);
        *dir = next;
        rest->p = end;
        return 0;
    }
    return splice_link(rest, end, link, dir);
}

}  // namespace

namespace kolvane {

void close_fd(int *fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

int walk(const char *path, location *at, bool directory_last) {
    pending rest;
    const size_t length = strlen(path);
    if (length == 0) return ENOENT;
    if (length >= sizeof rest.text) return ENAMETOOLONG;
    memcpy(rest.text, path, length + 1);
    rest.p = rest.text;
    int dir = openat(AT_FDCWD, path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    int links = 0, status = 0;
    for (;;) {
        while (*rest.p == '/') ++rest.p;
        // Nothing after a slash: the path names a directory.
        if (*rest.p == '\0') {
            status = EISDIR;
            break;
        }
        const char *end = strchrnul(rest.p, '/');
        const size_t n = static_cast<size_t>(end - rest.p);
        if (n > NAME_MAX) {
            status = ENAMETOOLONG;
            break;
        }
        char name[NAME_MAX + 1];
        memcpy(name, rest.p, n);
        name[n] = '\0';
        const bool last = *end == '\0';
        int fd = openat(dir, name, look_flags);
        if (fd < 0) {
            status = errno;
            if (last && status == ENOENT) {
                at->where = place::new_file;
                status = 0;
                memcpy(at->name, name, n + 1);
            }
            break;
        }
        struct stat st;
        if (fstat(fd, &st) != 0) {
            status = errno;
            close(fd);
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            bool through = false;
            status = follow(&rest, name, end, fd, st, &dir, &links, last, &through);
            close(fd);
            if (status != 0) break;
            if (through) {
                at->where = place::in_place;
                at->through_link = true;
                at->st = st;
                memcpy(at->name, name, n + 1);
                break;
            }
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (last && directory_last) {
                close(fd);
                at->where = place::in_place;
                at->through_link = false;
                at->st = st;
                memcpy(at->name, name, n + 1);
                break;
            }
            if (last) {
                close(fd);
                status = EISDIR;
                break;
            }
            close_fd(&dir);
            dir = fd;
            rest.p = end;
            continue;
        }
        close(fd);
        if (!last) {
            status = ENOTDIR;
            break;
        }
        at->where = S_ISREG(st.st_mode) ? place::replace : place::in_place;
        at->through_link = false;
        at->st = st;
        memcpy(at->name, name, n + 1);
        break;
    }
    if (status != 0) {
        close_fd(&dir);
        return status;
    }
    at->dir = dir;
    return 0;
}

bool special_file_allowed(const struct stat &st, const location &at) {
    const uid_t self = geteuid();
    if (st.st_uid == self || st.st_uid == 0) return true;
    return at.through_link && at.st.st_uid == self;
}

}  // namespace kolvane
