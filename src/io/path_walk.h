// Walking a path the way every reader and writer of the library does: one
// component at a time, each opened without following it and judged from
// its descriptor, a symbolic link followed only where the kernel's
// protected-symlinks rule would follow it.  What comes after the walk is
// done relative to the directory it ended in, so that a component swapped
// meanwhile cannot redirect it.  Internal to the library.
#ifndef KOLVANE_IO_PATH_WALK_H
#define KOLVANE_IO_PATH_WALK_H

#include <sys/stat.h>

#include <climits>

namespace kolvane {

enum class place {
    new_file,  // nothing at the name yet
    replace,   // an existing regular file
    in_place,  // a device, a pipe, a socket, or what a link in /proc names
};

// Where a walk ended: the name of its last component in the directory
// dir, what is there, and its lstat where it exists (for a link in /proc,
// the link's own).
struct location {
    int dir = -1;
    char name[NAME_MAX + 1];
    place where;
    bool through_link;  // in place, through a link in /proc
    struct stat st;
};

// Walks path from the current directory or the root.  A link in any
// component is followed only where the rule allows it (the link is the
// caller's own, its directory is not both sticky and world-writable, or
// the directory's owner owns it); one in /proc that the rule allows is
// resolved by the kernel (what it reads back as, pipe:[N] or a deleted
// file, is no path to walk).  Returns 0 with at->dir open, or an errno:
// ELOOP for a link refused, EISDIR for a directory, ENOENT for a missing
// directory on the way.  With directory_last, a directory at the end is
// no failure but what the walk found (a reader opens it and fails to read
// it, as a reader given a directory always has).
int walk(const char *path, location *at, bool directory_last = false);

// Whether a pipe, socket or device met as st may be used by the caller:
// it is the caller's or root's (root owns the system's devices, and nobody
// else can make a file root's), or it is reached through the caller's own
// descriptor link in /proc (a pipe or terminal that a shell gave a program
// run by sudo).  Another user's is a trap: a reader or writer waiting for
// what comes.
bool special_file_allowed(const struct stat &st, const location &at);

// Whether two stats are of the same file.
inline bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void close_fd(int *fd);

}  // namespace kolvane

#endif
