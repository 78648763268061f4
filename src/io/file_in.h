// What the readers of the key files and the ciphertext file share:
// opening a file, matching its literal text and reading members with
// bounded sizes.  Internal to the library; the writers are in file_out.h.
#ifndef KOLVANE_IO_FILE_IN_H
#define KOLVANE_IO_FILE_IN_H

#include <cstdio>

#include "kolvane/classgroup.h"

namespace kolvane {

// Opens path with fopen mode "rt", buffered in a buffer of the library's
// own, so that the text of a file (a private exponent's digits) never
// passes through storage that stdio would release unwiped; nullptr, with
// errno set, when it cannot be opened.  One file at a time: each
// input_open is followed by input_close before the next.
FILE *input_open(const char *path);

// Closes in and overwrites its buffer with zeros.
void input_close(FILE *in);

// Matches a literal format against the input as formatted input does:
// white space in it matches any run of white space, an empty one too; any
// other character must equal the next one of the input, and at the first
// that differs matching stops with that character unread.  Returns whether
// the whole literal matched; where the result is ignored (a header), a
// mismatch makes the next member fail.
bool input_match(FILE *in, const char *literal);

// Reads the values of a format whose conversions are all %Zd as gmp_fscanf
// would: into x, or into the a and b of f.  True when every value was
// assigned.  False at the first literal before a value that does not match,
// at a value without digits, and at a value of more than max_bits bits;
// one of more than 9865 digits (those of a KOLVANE_MAX_DISC_BITS-bit
// number, leading zeros included) is refused at the first digit too many,
// the rest left unread, so no member costs more memory or time than the
// largest accepted one.  The literal after the last value is matched and
// its mismatch ignored, as gmp_fscanf's count ignores it.  Integers of
// input_capacity bits take every value, accepted or not, and the work on
// it without growing: values stay below 10^9865 < 2^32771, and one limb
// more is all an operation on them asks for.
bool input_integer(FILE *in, const char *format, mpz_t x, size_t max_bits);
bool input_form(FILE *in, const char *format, qform *f, size_t max_bits);
inline constexpr mp_bitcnt_t input_capacity = KOLVANE_MAX_DISC_BITS + 128;

}  // namespace kolvane

#endif
