// Opening, writing, reading and checking shared by the key files and the
// ciphertext file.
#include "elgamal/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>


namespace {

[[noreturn]] void fail_path(const char *what, const char *path) {
    fprintf(stderr, "Cannot %s file %s!\n", what, path);
    exit(1);
}

// Gives an opened regular file access for its owner alone and only then
// empties it, so a secret is never written where others may read it.  A
// file that another user owns is refused even where the change of access
// would be allowed (to root): its owner could still read it.  Devices and
// pipes keep their access: they are not ours to change.
bool narrow_and_truncate(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return true;
    return st.st_uid == geteuid() && fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
           ftruncate(fd, 0) == 0;
}

}  // namespace

namespace kolvane {

output output_open(const char *path) {
    FILE *stream = fopen(path, "wt");
    if (!stream) fail_path("open", path);
    return {stream, path, true};
}

output output_open_private(const char *path) {
    // No O_TRUNC: an existing file is emptied only after it was narrowed.
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) fail_path("open", path);
    FILE *stream = narrow_and_truncate(fd) ? fdopen(fd, "w") : nullptr;
    if (!stream) {
        close(fd);
        fail_path("open", path);
    }
    return {stream, path, true};
}

void output_check(output *o, int result) {
    if (result < 0) o->ok = false;
}

void output_form(output *o, const char *format, const qform *f) {
    output_check(o, gmp_fprintf(o->stream, format, f->a, f->b));
}

void output_close(output *o) {
    // The error indicator also keeps failures that a write call did not
    // report in its result (a short fwrite inside gmp_fprintf, say).
    if (fflush(o->stream) != 0 || ferror(o->stream)) o->ok = false;
    if (fclose(o->stream) != 0) o->ok = false;
    if (!o->ok) fail_path("write", o->path);
}

FILE *input_open(const char *path) {
    FILE *in = fopen(path, "rt");
    if (!in) fail_path("open", path);
    return in;
}

// fscanf's matching of a format without conversions, done by hand so the
// text is never taken as a format: white space matches any run of white
// space, any other character itself; the first mismatch is left unread.
void input_match(FILE *in, const char *literal) {
    for (const char *p = literal; *p != '\0'; ++p) {
        const bool blank = isspace(static_cast<unsigned char>(*p));
        int ch = getc(in);
        while (blank && ch != EOF && isspace(ch)) ch = getc(in);
        if (blank || ch != static_cast<unsigned char>(*p)) {
            if (ch != EOF) ungetc(ch, in);
            if (!blank) return;
        }
    }
}

void input_fail(char member) {
    char message[] = "Cannot load member ?!\n";
    message[sizeof "Cannot load member " - 1] = member;
    fputs(message, stderr);
    exit(1);
}

void input_integer(FILE *in, const char *format, mpz_t x, char member) {
    if (gmp_fscanf(in, format, x) != 1) input_fail(member);
}

void input_form(FILE *in, const char *format, qform *f, char member) {
    if (gmp_fscanf(in, format, f->a, f->b) != 2) input_fail(member);
}

}  // namespace kolvane
