/* Preloaded into the kolvane program (LD_PRELOAD) by the tool's fault
 * tests: it logs the file-system calls that the key writers make, one line
 * each, and makes one of them fail.
 *   KOLVANE_SHIM_LOG=<file>  the log, appended to
 *   KOLVANE_SHIM_FAIL=<n>    the n-th logged call (from 1) is not made and
 *                            fails with EIO
 * Lines: "open <name> look|read|write|create", "chmod <name> <mode>",
 * "truncate <name>", "fsync <name>", "flock <name> ex|un",
 * "link <from> <to>", "rename <from> <to>[ noreplace]", "unlink <name>";
 * a descriptor is shown by the name it was opened with. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#define MAX_FDS 1024

static char fd_names[MAX_FDS][256];
static long calls;

static const char *name_of(int fd) {
    return fd >= 0 && fd < MAX_FDS && fd_names[fd][0] ? fd_names[fd] : "?";
}

static void *real(const char *name) { return dlsym(RTLD_NEXT, name); }

/* Logs the call and tells whether it is the one to fail. */
__attribute__((format(printf, 1, 2))) static int logged(const char *format, ...) {
    static int (*real_openat)(int, const char *, int, ...);
    const char *log = getenv("KOLVANE_SHIM_LOG"), *fail = getenv("KOLVANE_SHIM_FAIL");
    char line[1024];
    va_list args;
    int n;
    ++calls;
    va_start(args, format);
    n = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0) n = 0;
    if (n > (int)sizeof line - 2) n = (int)sizeof line - 2;
    line[n++] = '\n';
    if (log) {
        int fd;
        if (!real_openat) real_openat = (int (*)(int, const char *, int, ...))real("openat");
        fd = real_openat(AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (write(fd, line, (size_t)n) != n) abort();
            close(fd);
        }
    }
    return fail && atol(fail) == calls;
}

static int failed(void) {
    errno = EIO;
    return -1;
}

int openat(int dir, const char *path, int flags, ...) {
    static int (*next)(int, const char *, int, ...);
    const char *kind = (flags & O_PATH)    ? "look"
                       : (flags & O_CREAT) ? "create"
                       : (flags & O_ACCMODE) == O_RDONLY ? "read" : "write";
    mode_t mode = 0;
    int fd;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (!next) next = (int (*)(int, const char *, int, ...))real("openat");
    if (logged("open %s %s", path, kind)) return failed();
    fd = next(dir, path, flags, mode);
    if (fd >= 0 && fd < MAX_FDS) snprintf(fd_names[fd], sizeof fd_names[fd], "%s", path);
    return fd;
}

int fchmod(int fd, mode_t mode) {
    static int (*next)(int, mode_t);
    if (!next) next = (int (*)(int, mode_t))real("fchmod");
    if (logged("chmod %s %o", name_of(fd), (unsigned)mode)) return failed();
    return next(fd, mode);
}

int ftruncate(int fd, off_t length) {
    static int (*next)(int, off_t);
    if (!next) next = (int (*)(int, off_t))real("ftruncate");
    if (logged("truncate %s", name_of(fd))) return failed();
    return next(fd, length);
}

int fsync(int fd) {
    static int (*next)(int);
    if (!next) next = (int (*)(int))real("fsync");
    if (logged("fsync %s", name_of(fd))) return failed();
    return next(fd);
}

int flock(int fd, int operation) {
    static int (*next)(int, int);
    if (!next) next = (int (*)(int, int))real("flock");
    if (logged("flock %s %s", name_of(fd), (operation & LOCK_UN) ? "un" : "ex")) return failed();
    return next(fd, operation);
}

int linkat(int from_dir, const char *from, int to_dir, const char *to, int flags) {
    static int (*next)(int, const char *, int, const char *, int);
    if (!next) next = (int (*)(int, const char *, int, const char *, int))real("linkat");
    if (logged("link %s %s", from, to)) return failed();
    return next(from_dir, from, to_dir, to, flags);
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags) {
    static int (*next)(int, const char *, int, const char *, unsigned);
    if (!next) next = (int (*)(int, const char *, int, const char *, unsigned))real("renameat2");
    if (logged("rename %s %s%s", from, to, (flags & RENAME_NOREPLACE) ? " noreplace" : ""))
        return failed();
    return next(from_dir, from, to_dir, to, flags);
}

int unlinkat(int dir, const char *path, int flags) {
    static int (*next)(int, const char *, int);
    if (!next) next = (int (*)(int, const char *, int))real("unlinkat");
    if (logged("unlink %s", path)) return failed();
    return next(dir, path, flags);
}
