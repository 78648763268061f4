// Opening, reading and checking shared by the readers of the key files
// and the ciphertext file.
#include "elgamal/file_io.h"

#include <cctype>
#include <cstdlib>


namespace {

[[noreturn]] void fail_path(const char *what, const char *path) {
    fprintf(stderr, "Cannot %s file %s!\n", what, path);
    exit(1);
}

}  // namespace

namespace kolvane {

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
