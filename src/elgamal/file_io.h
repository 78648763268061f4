// What the key files and the ciphertext file share: opening a file or
// ending the process with "Cannot open file %s!", noticing every failed
// write, and ending the process when a member cannot be read.  Internal to
// the library.
#ifndef KOLVANE_ELGAMAL_FILE_IO_H
#define KOLVANE_ELGAMAL_FILE_IO_H

#include <cstdio>

#include "kolvane/classgroup.h"

namespace kolvane {

// A file being written: its stream, its path for the failure message, and
// whether every write so far has succeeded.
struct output {
    FILE *stream;
    const char *path;
    bool ok;
};

// Opens path with fopen mode "wt": a new file gets the ordinary access of
// new files, an existing one is truncated.
output output_open(const char *path);

// Opens path for a secret.  A new file is created with access 0600 in the
// same step; an existing regular file is narrowed to 0600 before it is
// truncated, and when it cannot be narrowed or another user owns it, it is
// left untouched and the open fails.  Devices and pipes are written as
// they are, their access unchanged.
output output_open_private(const char *path);

// Notes the result of one stream write (negative on failure).
void output_check(output *o, int result);

// Writes the form f with a gmp_fprintf format taking its a and b.
void output_form(output *o, const char *format, const qform *f);

// Flushes and closes the file; if that or any earlier write failed, prints
// "Cannot write file %s!\n" and ends the process with exit status 1.
void output_close(output *o);

// Opens path with fopen mode "rt", or ends the process.
FILE *input_open(const char *path);

// Matches a literal format (white space matching any run of white space)
// against the input; a mismatch is not reported here, it makes the next
// member fail.
void input_match(FILE *in, const char *literal);

// Prints "Cannot load member <member>!\n" and ends the process.
[[noreturn]] void input_fail(char member);

// Reads one integer, or the a and b of a form, with a gmp_fscanf format;
// fails as member unless every value was assigned.
void input_integer(FILE *in, const char *format, mpz_t x, char member);
void input_form(FILE *in, const char *format, qform *f, char member);

}  // namespace kolvane

#endif
