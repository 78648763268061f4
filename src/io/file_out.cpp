// Where the text of a file goes (a temporary file beside a regular file,
// or the file itself when it is a device or a pipe), the protected-symlinks
// rule for the links on the way, and putting finished files in place.
#include "io/file_out.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>  // before gmp.h, which declares gmp_vfprintf only after it
#include <cstring>

#include "base/error.h"
#include "kolvane/classgroup.h"

namespace {

using kolvane::file_access;
using kolvane::output;

// As many links as the kernel follows on one path.
constexpr int max_links = 40;

bool copy_path(char *to, const char *from) {
    const size_t n = strlen(from);
    if (n >= PATH_MAX) return false;
    memcpy(to, from, n + 1);
    return true;
}

// The directory that holds the last component of path, a path shorter
// than PATH_MAX: "." when path has no slash, "/" for a name in the root.
void directory_part(const char *path, char *dir) {
    const char *slash = strrchr(path, '/');
    if (!slash) {
        strcpy(dir, ".");
        return;
    }
    const size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
    memcpy(dir, path, n);
    dir[n] = '\0';
}

const char *last_component(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The kernel's protected-symlinks rule: in a sticky world-writable
// directory such as /tmp, only a link of the caller or of the directory's
// owner is followed, so that nobody can plant a link there that turns our
// write onto a file of their choosing.
bool may_follow(const struct stat &link, const char *dir) {
    if (link.st_uid == geteuid()) return true;
    struct stat d;
    if (stat(dir, &d) != 0) return false;
    const bool sticky_world_writable = (d.st_mode & S_ISVTX) && (d.st_mode & S_IWOTH);
    return !sticky_world_writable || d.st_uid == link.st_uid;
}

// A link in /proc names an open descriptor (/dev/stdout leads to
// /proc/self/fd/1), and what it reads back as is no path to replace.
bool on_procfs(const char *dir) {
    struct statfs fs;
    return statfs(dir, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

enum class place {
    new_file,  // nothing at the target yet
    replace,   // an existing regular file, replaced by rename
    in_place,  // a device, a pipe, a socket, or a descriptor's link
};

// Follows the links at o->path hop by hop into o->target and tells what
// is there; false when the path is refused.  *st is the target's lstat
// where it exists.
bool locate(output *o, struct stat *st, place *where) {
    char *cur = o->target;
    if (!copy_path(cur, o->path)) return false;
    for (int hops = 0;; ++hops) {
        if (lstat(cur, st) != 0) {
            *where = place::new_file;
            return errno == ENOENT;
        }
        if (!S_ISLNK(st->st_mode)) {
            *where = S_ISREG(st->st_mode) ? place::replace : place::in_place;
            return !S_ISDIR(st->st_mode);
        }
        char dir[PATH_MAX];
        directory_part(cur, dir);
        if (hops == max_links || !may_follow(*st, dir)) return false;
        if (on_procfs(dir)) {
            *where = place::in_place;
            return true;
        }
        char text[PATH_MAX];
        const ssize_t n = readlink(cur, text, sizeof text);
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof text)) return false;
        text[n] = '\0';
        // A relative link names a file of the link's own directory.
        char next[PATH_MAX];
        const int length = text[0] == '/' ? snprintf(next, sizeof next, "%s", text)
                                          : snprintf(next, sizeof next, "%s/%s", dir, text);
        if (length < 0 || length >= static_cast<int>(sizeof next)) return false;
        memcpy(cur, next, static_cast<size_t>(length) + 1);
    }
}

bool attach_stream(output *o, int fd) {
    o->stream = fdopen(fd, "w");
    if (o->stream) return true;
    close(fd);
    return false;
}

// A regular file reached through a descriptor's link is emptied where it
// is, as a truncating open would; a secret only after its access was
// narrowed to the owner, and never in another user's file.  Devices and
// pipes keep their access: they are not ours to change.
bool empty_in_place(int fd, file_access access) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return true;
    if (access == file_access::owner_only &&
        (st.st_uid != geteuid() || fchmod(fd, S_IRUSR | S_IWUSR) != 0))
        return false;
    return ftruncate(fd, 0) == 0;
}

bool open_in_place(output *o, file_access access, bool through_link) {
    const int fd = open(o->target, O_WRONLY | O_CLOEXEC | O_NOCTTY | (through_link ? 0 : O_NOFOLLOW));
    if (fd < 0) return false;
    if (!empty_in_place(fd, access)) {
        close(fd);
        return false;
    }
    return attach_stream(o, fd);
}

// The access of the existing file at the target, or false when it may
// not be replaced: the caller must be able to open it for writing, as when
// files were written in place, and a secret never replaces another user's
// file (a key path where someone else keeps a file is not the caller's
// place for a secret; that user may be waiting to read what comes there).
bool replaced_access(const char *target, file_access access, mode_t *mode) {
    const int fd = open(target, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    (access == file_access::ordinary || st.st_uid == geteuid());
    close(fd);
    if (ok) *mode = st.st_mode & 0777;
    return ok;
}

// Threads writing files at once share the counter.
std::atomic<unsigned long long> temp_counter;

unsigned long long temp_suffix() {
    unsigned long long r = 0;
    if (getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r))
        r = (static_cast<unsigned long long>(getpid()) << 32) ^ ++temp_counter;
    return r;
}

// Creates the temporary file ".<name>.<16 hexadecimal digits>" beside
// the target, exclusively, so that nothing planted under that name is
// followed or reused.
bool open_temp(output *o, file_access access, bool exists) {
    const bool secret = access == file_access::owner_only;
    mode_t mode = secret ? S_IRUSR | S_IWUSR : 0666;
    if (exists && !replaced_access(o->target, access, &mode)) return false;
    if (secret) mode = S_IRUSR | S_IWUSR;
    const char *name = last_component(o->target);
    if (!*name) return false;
    char dir[PATH_MAX];
    directory_part(o->target, dir);
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        const int n = snprintf(o->temp, sizeof o->temp, "%s/.%.200s.%016llx", dir, name, temp_suffix());
        if (n < 0 || n >= static_cast<int>(sizeof o->temp)) break;
        fd = open(o->temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        o->temp[0] = '\0';
        return false;
    }
    // The file-creation mask may have narrowed the access: a secret gets
    // exactly 0600, a replaced file exactly its old access.
    if ((secret || exists) && fchmod(fd, mode) != 0) {
        close(fd);
        kolvane::output_discard(o);
        return false;
    }
    if (attach_stream(o, fd)) return true;
    kolvane::output_discard(o);
    return false;
}

bool open_where_located(output *o, file_access access) {
    struct stat st;
    place where;
    if (!locate(o, &st, &where)) return false;
    if (where == place::in_place) return open_in_place(o, access, S_ISLNK(st.st_mode));
    return open_temp(o, access, where == place::replace);
}

bool put_in_place(output *o) {
    if (!o->temp[0]) return true;
    if (rename(o->temp, o->target) != 0) {
        kolvane::output_discard(o);
        return false;
    }
    o->temp[0] = '\0';
    return true;
}

// Makes the renames into dir durable.  A directory that the caller may
// write but not read cannot be opened to be flushed; the new file is in
// place all the same.
bool sync_directory(const char *dir) {
    const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

int write_failure(const output *o) {
    return kolvane::fail_path(*o->error, KOLVANE_ERR_WRITE, "write", o->path);
}

}  // namespace

namespace kolvane {

int output_open(output *o, error_record &e, const char *path, file_access access) {
    *o = {};
    o->path = path;
    o->error = &e;
    o->ok = true;
    if (open_where_located(o, access)) return 0;
    return fail_path(e, KOLVANE_ERR_OPEN, "open", path);
}

void output_print(output *o, const char *format, ...) {
    va_list args;
    va_start(args, format);
    if (gmp_vfprintf(o->stream, format, args) < 0) o->ok = false;
    va_end(args);
}

void text_print(text_out *t, const char *format, ...) {
    va_list args;
    va_start(args, format);
    if (t->file != nullptr) {
        if (gmp_vfprintf(t->file->stream, format, args) < 0) t->file->ok = false;
    } else {
        const size_t room = t->length < t->size ? t->size - t->length : 0;
        const int n = gmp_vsnprintf(room != 0 ? t->buffer + t->length : nullptr, room, format, args);
        if (n > 0) t->length += static_cast<size_t>(n);
    }
    va_end(args);
}

int output_finish(output *o) {
    // The error indicator also keeps failures that a write call did not
    // report in its result (a short fwrite inside gmp_fprintf, say).
    if (fflush(o->stream) != 0 || ferror(o->stream)) o->ok = false;
    if (o->temp[0] && fsync(fileno(o->stream)) != 0) o->ok = false;
    if (fclose(o->stream) != 0) o->ok = false;
    o->stream = nullptr;
    if (o->ok) return 0;
    output_discard(o);
    return write_failure(o);
}

int output_commit(output *o) {
    if (!o->temp[0]) return 0;
    char dir[PATH_MAX];
    directory_part(o->target, dir);
    if (!put_in_place(o) || !sync_directory(dir)) return write_failure(o);
    return 0;
}

void output_discard(output *o) {
    if (!o->temp[0]) return;
    unlink(o->temp);
    o->temp[0] = '\0';
}

int output_commit_pair(output *first, output *second) {
    // A file written in place has no directory to lock or flush.
    char first_dir[PATH_MAX] = "", second_dir[PATH_MAX] = "";
    if (first->temp[0]) directory_part(first->target, first_dir);
    if (second->temp[0]) directory_part(second->target, second_dir);
    const char *locked = second_dir[0] ? second_dir : first_dir;
    // Without a readable directory there is no lock; the pair is put in
    // place all the same.
    const int lock = locked[0] ? open(locked, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (lock >= 0)
        while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
        }
    // The replaced files are held open across the renames, so that the
    // file system frees them after both renames and not inside the first:
    // the time between the two, when a kill leaves a new public key beside
    // the old private key, stays as short as one rename.
    const int keep_first = first->temp[0] ? open(first->target, O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
    const int keep_second = second->temp[0] ? open(second->target, O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
    int status = 0;
    if (!put_in_place(first)) {
        output_discard(second);
        status = write_failure(first);
    } else if (!put_in_place(second)) {
        status = write_failure(second);
    }
    if (lock >= 0) close(lock);
    if (keep_first >= 0) close(keep_first);
    if (keep_second >= 0) close(keep_second);
    if (status != 0) return status;
    if (first_dir[0] && !sync_directory(first_dir)) return write_failure(first);
    if (second_dir[0] && strcmp(first_dir, second_dir) != 0 && !sync_directory(second_dir))
        return write_failure(second);
    return 0;
}

}  // namespace kolvane
