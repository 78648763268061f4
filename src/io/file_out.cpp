// Walking a path without re-resolving it, the protected-symlinks rule for
// the links on the way, where the text of a file goes (a temporary file
// beside a regular file, or the file itself when it is a device or a
// pipe), and putting finished files in place.
#include "io/file_out.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "io/path_walk.h"
#include "kolvane/classgroup.h"

namespace {

using kolvane::close_fd;
using kolvane::file_access;
using kolvane::location;
using kolvane::output;
using kolvane::place;

void note_failure(output *o, int error) {
    if (o->error == 0) o->error = error != 0 ? error : EIO;
}

int attach_stream(output *o, int fd) {
    o->stream = fdopen(fd, "w");
    if (!o->stream) {
        const int error = errno;
        close(fd);
        return error;
    }
    // Before the first write, so that stdio allocates no buffer of its own
    // that it would release unwiped.
    if (setvbuf(o->stream, o->buffer, _IOFBF, sizeof o->buffer) != 0) {
        fclose(o->stream);
        o->stream = nullptr;
        return ENOMEM;
    }
    return 0;
}

// What may be written in place: a pipe, socket or device that
// special_file_allowed admits, and a secret to no pipe that others may
// open for reading.  A regular file is met here only through a link in
// /proc, which names no directory to rename in: it is written in place,
// emptied as a truncating open would, and only where it is the caller's
// own (a secret's narrowed to the owner first).  Returns 0 or an errno.
int check_in_place(int fd, const struct stat &st, const location &at, file_access access) {
    const bool secret = access == file_access::owner_only;
    if (S_ISREG(st.st_mode)) {
        if (st.st_uid != geteuid()) return EPERM;
        if (fd < 0) return 0;
        if (secret && fchmod(fd, S_IRUSR | S_IWUSR) != 0) return errno;
        return ftruncate(fd, 0) == 0 ? 0 : errno;
    }
    if (!kolvane::special_file_allowed(st, at)) return EPERM;
    if (secret && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) &&
        (st.st_mode & (S_IRGRP | S_IROTH)))
        return EPERM;
    return 0;
}

// Opens a device, a pipe or what a link in /proc names for writing.  What
// is there is judged before it is opened (opening a device can act on
// it), and what was opened is judged again and must be the same file.
// Without blocking, so that a pipe without a reader is refused at once;
// the writes then block as usual.
int open_in_place(output *o, const location &at, file_access access) {
    struct stat before = at.st;
    if (at.through_link && fstatat(at.dir, at.name, &before, 0) != 0) return errno;
    if (const int status = check_in_place(-1, before, at, access)) return status;
    const int fd = openat(at.dir, at.name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                               (at.through_link ? 0 : O_NOFOLLOW));
    if (fd < 0) return errno;
    struct stat st;
    int status = fstat(fd, &st) == 0 ? 0 : errno;
    if (status == 0 && !kolvane::same_file(st, before)) status = EAGAIN;
    if (status == 0) status = check_in_place(fd, st, at, access);
    const int flags = fcntl(fd, F_GETFL);
    if (status == 0 && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) status = errno;
    if (status != 0) {
        close(fd);
        return status;
    }
    return attach_stream(o, fd);
}

// Whether an existing file may be replaced, and *mode, the access it
// passes on, set when it passes one on; 0 or an errno.  The caller must be
// able to open it for writing, as when files were written in place, and a
// secret never replaces another user's file (a key path where someone else
// keeps a file is not the caller's place for a secret; that user may be
// waiting to read what comes there).  Only the caller's own file passes
// its access on: rights that another user gave their file are theirs, not
// ours to keep.
int replaced_access(const location &at, file_access access, mode_t *mode, bool *kept) {
    const int fd = openat(at.dir, at.name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno;
    struct stat st;
    const int status = fstat(fd, &st) == 0 ? 0 : errno;
    close(fd);
    if (status != 0) return status;
    if (!S_ISREG(st.st_mode)) return EAGAIN;  // no longer what the walk saw
    const bool own = st.st_uid == geteuid();
    if (access == file_access::owner_only) return own ? 0 : EPERM;
    if (own) *mode = st.st_mode & 0777;
    *kept = own;
    return 0;
}

// Threads writing files at once share the counter.
std::atomic<unsigned long long> temp_counter;

unsigned long long temp_suffix() {
    unsigned long long r = 0;
    if (getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r))
        r = (static_cast<unsigned long long>(getpid()) << 32) ^ ++temp_counter;
    return r;
}

// A new name ".<name>.<16 hexadecimal digits>" in dir, made by make (an
// exclusive creation, a link) and tried again while the name is taken.
// Returns 0 or an errno.
template <typename Make>
int make_temp_name(char (&temp)[NAME_MAX + 1], const char *name, Make make) {
    int status = EEXIST;
    for (int attempt = 0; status == EEXIST && attempt < 100; ++attempt) {
        snprintf(temp, sizeof temp, ".%.200s.%016llx", name, temp_suffix());
        status = make(temp);
    }
    if (status != 0) temp[0] = '\0';
    return status;
}

// Creates the temporary file beside the target, exclusively, so that
// nothing planted under that name is followed or reused.
int open_temp(output *o, const location &at, file_access access) {
    const bool secret = access == file_access::owner_only;
    mode_t mode = secret ? S_IRUSR | S_IWUSR : 0666;
    bool exact = secret;
    o->replaces = at.where == place::replace;
    if (o->replaces) {
        if (const int status = replaced_access(at, access, &mode, &exact)) return status;
        exact = exact || secret;
    }
    int fd = -1;
    int status = make_temp_name(o->temp, at.name, [&](const char *temp) {
        fd = openat(at.dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        return fd < 0 ? errno : 0;
    });
    if (status != 0) return status;
    // The file-creation mask may have narrowed the access: a secret gets
    // exactly 0600, a replaced file of the caller's exactly its old access.
    if (exact && fchmod(fd, mode) != 0) {
        status = errno;
        close(fd);
    } else {
        status = attach_stream(o, fd);
    }
    if (status != 0) {
        unlinkat(at.dir, o->temp, 0);
        o->temp[0] = '\0';
        return status;
    }
    memcpy(o->name, at.name, sizeof o->name);
    o->dir = at.dir;
    return 0;
}

// Renames from over to in dir; a fresh file never replaces one that
// appeared since it was opened.  Returns 0 or an errno.
int rename_into(int dir, const char *from, const char *to, bool fresh) {
    if (renameat2(dir, from, dir, to, fresh ? RENAME_NOREPLACE : 0) == 0) return 0;
    if (!fresh || errno != EINVAL) return errno;
    // A file system without RENAME_NOREPLACE: a link refuses an existing
    // name the same way.
    if (linkat(dir, from, dir, to, 0) != 0) return errno;
    unlinkat(dir, from, 0);
    return 0;
}

// Makes the renames into o's directory durable.  A directory that the
// caller may write but not read cannot be opened to be flushed; the new
// file is in place all the same.
int sync_directory(const output *o) {
    if (o->dir < 0 || !o->dir_readable) return 0;
    return fsync(o->dir) == 0 ? 0 : errno;
}

bool same_directory(const output *a, const output *b) {
    struct stat sa, sb;
    return fstat(a->dir, &sa) == 0 && fstat(b->dir, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

void release(output *o) {
    explicit_bzero(o->buffer, sizeof o->buffer);
    close_fd(&o->dir);
}

int put_failure(const output *o, int error) {
    if (error == EEXIST && o->fresh)
        return kolvane::fail_path(*o->errors, KOLVANE_ERR_EXISTS, "create", o->path, EEXIST,
                                  "it exists");
    return kolvane::fail_path(*o->errors, KOLVANE_ERR_WRITE, "write", o->path, error);
}

// Renames o's finished temporary file over its target, or removes it when
// that fails.  Returns 0 or an errno.
int put_in_place(output *o) {
    if (!o->temp[0]) return 0;
    const int status = rename_into(o->dir, o->temp, o->name, o->fresh);
    if (status != 0) unlinkat(o->dir, o->temp, 0);
    o->temp[0] = '\0';
    return status;
}

void lock(const output *o) {
    if (o->dir < 0 || !o->dir_readable) return;  // no lock; the pair goes in place all the same
    while (flock(o->dir, LOCK_EX) != 0 && errno == EINTR) {
    }
}

void unlock(const output *o) {
    if (o->dir >= 0 && o->dir_readable) flock(o->dir, LOCK_UN);
}

}  // namespace

namespace kolvane {

int output_open(output *o, error_record &e, const char *path, file_access access, bool fresh) {
    *o = {};
    o->path = path;
    o->errors = &e;
    o->dir = -1;
    o->fresh = fresh;
    location at;
    int status = walk(path, &at);
    if (status == 0 && fresh && at.where != place::new_file) {
        close_fd(&at.dir);
        return fail_path(e, KOLVANE_ERR_EXISTS, "create", path, EEXIST, "it exists");
    }
    if (status == 0)
        status = at.where == place::in_place ? open_in_place(o, at, access) : open_temp(o, at, access);
    // Only a temporary file keeps its directory, for the rename.
    if (o->dir < 0) close_fd(&at.dir);
    if (status != 0) return fail_path(e, KOLVANE_ERR_OPEN, "open", path, status);
    // The walk opened the directory for lookups alone; locking and
    // flushing it need it open for reading.
    if (o->dir >= 0) {
        const int readable = openat(o->dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (readable >= 0) {
            close(o->dir);
            o->dir = readable;
            o->dir_readable = true;
        }
    }
    return 0;
}

int output_descriptor(output *o) {
    fflush(o->stream);
    return fileno(o->stream);
}

void output_note_failure(output *o, int error) { note_failure(o, error); }

void output_print(output *o, const char *format, ...) {
    va_list args;
    va_start(args, format);
    if (gmp_vfprintf(o->stream, format, args) < 0) note_failure(o, errno);
    va_end(args);
}

void output_print_secret(output *o, const char *label, const mpz_t x) {
    const size_t size = mpz_sizeinbase(x, 10) + 2;
    char *digits = static_cast<char *>(malloc(size));
    if (!digits) {
        note_failure(o, ENOMEM);
        return;
    }
    mpz_get_str(digits, 10, x);
    if (fputs(label, o->stream) < 0 || fputs(digits, o->stream) < 0 || putc('\n', o->stream) == EOF)
        note_failure(o, errno);
    explicit_bzero(digits, size);
    free(digits);
}

void text_print(text_out *t, const char *format, ...) {
    va_list args;
    va_start(args, format);
    if (t->file != nullptr) {
        if (gmp_vfprintf(t->file->stream, format, args) < 0) note_failure(t->file, errno);
    } else {
        const size_t room = t->length < t->size ? t->size - t->length : 0;
        const int n = gmp_vsnprintf(room != 0 ? t->buffer + t->length : nullptr, room, format, args);
        if (n > 0) t->length += static_cast<size_t>(n);
    }
    va_end(args);
}

void text_print_secret(text_out *t, const char *label, const mpz_t x) {
    if (t->file != nullptr) {
        output_print_secret(t->file, label, x);
        return;
    }
    const size_t size = mpz_sizeinbase(x, 10) + 2;
    char *digits = static_cast<char *>(malloc(size));
    const size_t label_length = strlen(label);
    if (digits == nullptr) {
        t->failed = true;
        return;
    }
    mpz_get_str(digits, 10, x);
    const size_t n = strlen(digits), room = t->length < t->size ? t->size - t->length : 0;
    if (label_length + n + 1 < room) {
        char *p = t->buffer + t->length;
        memcpy(p, label, label_length);
        memcpy(p + label_length, digits, n);
        p[label_length + n] = '\n';
        p[label_length + n + 1] = '\0';
    }
    t->length += label_length + n + 1;
    explicit_bzero(digits, size);
    free(digits);
}

int output_finish(output *o) {
    // The error indicator also keeps failures that a write call did not
    // report in its result (a short fwrite inside gmp_fprintf, say).
    if (fflush(o->stream) != 0 || ferror(o->stream)) note_failure(o, errno);
    if (o->temp[0] && fsync(fileno(o->stream)) != 0) note_failure(o, errno);
    if (fclose(o->stream) != 0) note_failure(o, errno);
    o->stream = nullptr;
    explicit_bzero(o->buffer, sizeof o->buffer);
    if (o->error == 0) return 0;
    const int error = o->error;
    output_discard(o);
    return fail_path(*o->errors, KOLVANE_ERR_WRITE, "write", o->path, error);
}

int output_commit(output *o) {
    int status = put_in_place(o);
    if (status == 0) status = sync_directory(o);
    release(o);
    return status == 0 ? 0 : put_failure(o, status);
}

void output_discard(output *o) {
    if (o->stream) {
        __fpurge(o->stream);
        fclose(o->stream);
        o->stream = nullptr;
    }
    if (o->temp[0]) unlinkat(o->dir, o->temp, 0);
    o->temp[0] = '\0';
    release(o);
}

int output_commit_pair(output *first, output *second) {
    const output *locked = second->dir >= 0 ? second : first;
    lock(locked);
    // The file that the first replaces stays linked under a temporary name
    // until the second is in place: it can be put back, and the file
    // system frees it only after both renames, not inside the first, so
    // the time between the two renames stays as short as one rename.
    // Without that name nothing could be put back, so nothing is renamed:
    // a pair half replaced is worse than a write refused.
    char kept[NAME_MAX + 1] = "";
    int status = 0;
    if (first->temp[0] && first->replaces)
        status = make_temp_name(kept, first->name, [&](const char *name) {
            return linkat(first->dir, first->name, first->dir, name, 0) == 0 ? 0 : errno;
        });
    const output *failed = first;
    if (status != 0) {
        unlock(locked);
        output_discard(first);
        output_discard(second);
        return put_failure(failed, status);
    }
    const bool renamed = first->temp[0] != '\0';
    status = put_in_place(first);
    if (status != 0) {
        output_discard(second);
        if (kept[0]) unlinkat(first->dir, kept, 0);
    } else if ((status = put_in_place(second)) != 0) {
        failed = second;
        // Back to the old first: the file kept (left under its temporary
        // name for recovery should even that fail), or no file where there
        // was none.
        if (kept[0]) renameat2(first->dir, kept, first->dir, first->name, 0);
        else if (renamed && !first->replaces) unlinkat(first->dir, first->name, 0);
    } else if (kept[0]) {
        unlinkat(first->dir, kept, 0);
    }
    unlock(locked);
    // A put-back is flushed too, though the failure stays the one reported.
    if (renamed) {
        const int synced = sync_directory(first);
        if (status == 0) status = synced;
    }
    if (status == 0 && second->dir >= 0 && (first->dir < 0 || !same_directory(first, second))) {
        status = sync_directory(second);
        failed = second;
    }
    release(first);
    release(second);
    return status == 0 ? 0 : put_failure(failed, status);
}

}  // namespace kolvane
