// The operands that name standard input or output, and whole reads and
// writes on descriptors.
#ifndef KOLVANE_TOOL_STREAMS_H
#define KOLVANE_TOOL_STREAMS_H

#include <cstddef>
#include <functional>
#include <string>

namespace kolvane::tool {

// The path under which the library's readers and writers reach an
// operand: "-" is /dev/stdin or /dev/stdout, any other operand itself.
// A writer given /dev/stdout empties a regular file that standard output
// appends to; public text goes through write_to_standard_output instead.
const char *input_path(const std::string &operand);
const char *output_path(const std::string &operand);

// Public text that a library writer makes (a public key, a ciphertext),
// put on standard output through its descriptor: write is called with the
// path of an unnamed file in memory (/proc/self/fd/N), and what it wrote
// is then copied to descriptor 1, so that a file standard output appends
// to keeps what it held.  Not for secrets: the text passes through a
// buffer that is not wiped.  Returns 0, or status_failure after
// "kolvane: standard output: <reason>".
int write_to_standard_output(const std::function<int(const char *path)> &write);

// A descriptor for reading the operand: 0 for "-", else the file opened by
// the library's readers' rule (links judged, another user's pipe refused);
// -1 with errno set when it cannot be opened.
int open_input(const std::string &operand);

// Reads up to size bytes, fewer only at the end of the input; -1 with
// errno set on a read error.
long read_full(int fd, void *buffer, size_t size);

// Writes all size bytes; false with errno set otherwise.
bool write_full(int fd, const void *buffer, size_t size);

}  // namespace kolvane::tool

#endif
