// What the readers of the key files and the ciphertext file share:
// opening a file or ending the process with "Cannot open file %s!", and
// ending the process when a member cannot be read.  Internal to the
// library.
#ifndef KOLVANE_ELGAMAL_FILE_IO_H
#define KOLVANE_ELGAMAL_FILE_IO_H

#include <cstdio>

#include "kolvane/classgroup.h"

namespace kolvane {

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
