// What the readers of the key files and the ciphertext file share:
// opening a file, matching its literal text and reading members with
// bounded sizes.  Internal to the library; the writers are in file_out.h.
#ifndef KOLVANE_IO_FILE_IN_H
#define KOLVANE_IO_FILE_IN_H

#include <cstdio>

#include "kolvane/classgroup.h"

namespace kolvane {

// Opens path for reading by the writers' rule (io/path_walk.h): a link in
// any component followed only where the protected-symlinks rule would
// follow it; another user's pipe, socket or device refused (EPERM) before
// it is opened; what was opened checked again to be what was judged.  Nothing waits on a pipe another user
// made; the caller's own pipe (or root's) waits for its writer, as a
// shell's reader would.  Returns the descriptor, blocking, or -1 with
// errno set.
int input_open_fd(const char *path);

// Opens path as input_open_fd does, as a stream buffered in buffer (the reading
// context's own), so that the text of a file (a private exponent's digits)
// never passes through storage that stdio would release unwiped; nullptr,
// with errno set, when it cannot be opened.
FILE *input_open(const char *path, char (&buffer)[BUFSIZ]);

// Opens the length bytes of text as a stream, buffered the same way, so
// that a caller's buffer is read by the very code that reads a file;
// nullptr when memory runs out.
FILE *input_open_buffer(const char *text, size_t length, char (&buffer)[BUFSIZ]);

// Closes in and overwrites its buffer with zeros.
void input_close(FILE *in, char (&buffer)[BUFSIZ]);

// Matches a literal format against the input as formatted input does:
// white space in it matches any run of white space, an empty one too; any
// other character must equal the next one of the input, and at the first
// that differs matching stops with that character unread.  Returns whether
// the whole literal matched; where the result is ignored (a header), a
// mismatch makes the next member fail.
bool input_match(FILE *in, const char *literal);

// The most decimal digits of a value of at most `bits` bits,
// floor(bits log10 2) + 1 (30103/100000 is just above log10 2, so never
// fewer; 9865 for 32768 bits).
constexpr size_t decimal_digits(size_t bits) { return bits * 30103 / 100000 + 1; }

// Reads the values of a format whose conversions are all %Zd as gmp_fscanf
// would: into x, or into the a and b of f.  True when every value was
// assigned.  False at the first literal before a value that does not match,
// at a value without digits, and at a value of more than max_bits bits;
// one of more than max_digits digits (those of the largest number
// accepted from outside, leading zeros included: 9865 for
// KOLVANE_MAX_DISC_BITS) is refused at the first digit too many, the rest
// left unread, so no member costs more memory or time than the largest
// accepted one.  The literal after the last value is matched and its
// mismatch ignored, as gmp_fscanf's count ignores it.  Integers of
// input_capacity bits take every value, accepted or not, and the work on
// it without growing: values stay below 10^9865 < 2^32771, and one limb
// more is all an operation on them asks for.
bool input_integer(FILE *in, const char *format, mpz_t x, size_t max_bits, size_t max_digits);
bool input_form(FILE *in, const char *format, qform *f, size_t max_bits, size_t max_digits);
inline constexpr mp_bitcnt_t input_capacity = KOLVANE_MAX_DISC_BITS + 128;

}  // namespace kolvane

#endif
