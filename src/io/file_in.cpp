// Opening, matching and reading shared by the readers of the key files
// and the ciphertext file.
#include "io/file_in.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>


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

FILE *input_open(const char *path, char (&buffer)[BUFSIZ]) {
    return with_buffer(fopen(path, "rt"), buffer);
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
