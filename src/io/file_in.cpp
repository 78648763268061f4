// Opening, matching and reading shared by the readers of the key files
// and the ciphertext file.
#include "io/file_in.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/path_walk.h"

namespace kolvane {

namespace {

// Reads white space and leaves the first other character unread.
void skip_space(FILE *in) {
    int c;
    do c = getc(in); while (c != EOF && isspace(c));
    ungetc(c, in);
}

// Matches the literal [p, end); see input_match.
bool match_literal(FILE *in, const char *p, const char *end) {
    for (; p != end; ++p) {
        if (isspace(static_cast<unsigned char>(*p))) {
            skip_space(in);
            continue;
        }
        const int c = getc(in);
        if (c != static_cast<unsigned char>(*p)) {
            ungetc(c, in);
            return false;
        }
    }
    return true;
}

// The digits are gathered nine at a time into a word: 10^9 fits an
// unsigned long everywhere.
constexpr unsigned long group_scale = 1000000000;

// One %Zd: white space, an optional sign, then decimal digits, the first
// character after them left unread; refused at the first digit beyond
// max_digits (leading zeros count, so that even an endless run of them
// ends), and when the value has more than max_bits bits.  The value is
// built in x itself, with no text kept anywhere: a private exponent passes
// through here.
bool scan_decimal(FILE *in, mpz_t x, size_t max_bits, size_t max_digits) {
    skip_space(in);
    int c = getc(in);
    const bool negative = c == '-';
    if (c == '+' || c == '-') c = getc(in);
    mpz_set_ui(x, 0);
    size_t count = 0;
    unsigned long group = 0, scale = 1;
    for (; c != EOF && isdigit(c); c = getc(in)) {
        if (count == max_digits) return false;
        ++count;
        group = 10 * group + static_cast<unsigned long>(c - '0');
        scale *= 10;
        if (scale == group_scale) {
            mpz_mul_ui(x, x, scale);
            mpz_add_ui(x, x, group);
            group = 0;
            scale = 1;
        }
    }
    ungetc(c, in);
    if (count == 0) return false;
    mpz_mul_ui(x, x, scale);
    mpz_add_ui(x, x, group);
    if (negative) mpz_neg(x, x);
    return mpz_sizeinbase(x, 2) <= max_bits;
}

// The values of a format whose conversions are all %Zd, one per entry of
// values; see input_integer.
template <size_t count>
bool scan_values(FILE *in, const char *format, mpz_ptr (&values)[count], size_t max_bits,
                 size_t max_digits) {
    for (mpz_ptr x : values) {
        const char *conversion = strstr(format, "%Zd");
        if (!match_literal(in, format, conversion) || !scan_decimal(in, x, max_bits, max_digits))
            return false;
        format = conversion + 3;
    }
    match_literal(in, format, format + strlen(format));
    return true;
}

}  // namespace

namespace {

// Before the first read, so that stdio never allocates a buffer of its
// own; should it refuse, the stream is not read at all.
FILE *with_buffer(FILE *in, char (&buffer)[BUFSIZ]) {
    if (in && setvbuf(in, buffer, _IOFBF, sizeof buffer) != 0) {
        fclose(in);
        errno = ENOMEM;
        return nullptr;
    }
    return in;
}

}  // namespace

namespace {

// What a reader may open: a regular file or a directory (whose reading
// then fails), or a pipe, socket or device that special_file_allowed
// admits.
int check_input(const struct stat &st, const location &at) {
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || special_file_allowed(st, at)) return 0;
    return EPERM;
}

// A named pipe opened without waiting reads as ended until a writer
// comes; the caller's own, whose writer may come later, is opened once
// more through the descriptor, waiting as a shell's reader would, and must
// still be the same pipe.  A pipe reached through a descriptor of the
// process (standard input) is not: its writer may have come and gone
// already, and then it reads as ended.
int wait_for_writer(int *fd, const struct stat &st) {
    char link[32];
    snprintf(link, sizeof link, "/proc/self/fd/%d", *fd);
    int waiting;
    do waiting = open(link, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    while (waiting < 0 && errno == EINTR);
    if (waiting < 0) return errno;
    struct stat now;
    const int status = fstat(waiting, &now) != 0 ? errno : same_file(now, st) ? 0 : EAGAIN;
    close(*fd);
    *fd = waiting;
    return status;
}

}  // namespace

int input_open_fd(const char *path) {
    location at;
    int status = walk(path, &at, true);
    if (status == 0 && at.where == place::new_file) status = ENOENT;
    struct stat before = at.st;
    if (status == 0 && at.through_link && fstatat(at.dir, at.name, &before, 0) != 0) status = errno;
    // Judged before it is opened (opening a device can act on it, opening
    // another user's pipe tells them a reader came), without waiting.
    if (status == 0) status = check_input(before, at);
    int fd = -1;
    if (status == 0) {
        fd = openat(at.dir, at.name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                         (at.through_link ? 0 : O_NOFOLLOW));
        if (fd < 0) status = errno;
    }
    // Judged again once open: what was opened is what was judged.
    struct stat st;
    if (status == 0) status = fstat(fd, &st) != 0 ? errno : same_file(st, before) ? check_input(st, at) : EAGAIN;
    if (status == 0 && S_ISFIFO(st.st_mode) && !at.through_link) status = wait_for_writer(&fd, st);
    if (status == 0) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) status = errno;
    }
    close_fd(&at.dir);
    if (status != 0) {
        close_fd(&fd);
        errno = status;
        return -1;
    }
    return fd;
}

FILE *input_open(const char *path, char (&buffer)[BUFSIZ]) {
    const int fd = input_open_fd(path);
    if (fd < 0) return nullptr;
    FILE *in = fdopen(fd, "r");
    if (!in) {
        const int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    return with_buffer(in, buffer);
}

// Read-only: fmemopen does not write to a buffer opened for reading.
FILE *input_open_buffer(const char *text, size_t length, char (&buffer)[BUFSIZ]) {
    return with_buffer(fmemopen(const_cast<char *>(text), length, "r"), buffer);
}

void input_close(FILE *in, char (&buffer)[BUFSIZ]) {
    fclose(in);
    explicit_bzero(buffer, sizeof buffer);
}

bool input_match(FILE *in, const char *literal) {
    return match_literal(in, literal, literal + strlen(literal));
}

bool input_integer(FILE *in, const char *format, mpz_t x, size_t max_bits, size_t max_digits) {
    mpz_ptr values[] = {x};
    return scan_values(in, format, values, max_bits, max_digits);
}

bool input_form(FILE *in, const char *format, qform *f, size_t max_bits, size_t max_digits) {
    mpz_ptr values[] = {f->a, f->b};
    return scan_values(in, format, values, max_bits, max_digits);
}

}  // namespace kolvane
