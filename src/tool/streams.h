// The operands that name standard input or output, and whole reads and
// writes on descriptors.
#ifndef KOLVANE_TOOL_STREAMS_H
#define KOLVANE_TOOL_STREAMS_H

#include <cstddef>
#include <string>

namespace kolvane::tool {

// The path under which the library's readers and writers reach an
// operand: "-" is /dev/stdin or /dev/stdout, any other operand itself.
const char *input_path(const std::string &operand);
const char *output_path(const std::string &operand);

// A descriptor for reading the operand: 0 for "-", else the file opened;
// -1 with errno set when it cannot be opened.
int open_input(const std::string &operand);

// Reads up to size bytes, fewer only at the end of the input; -1 with
// errno set on a read error.
long read_full(int fd, void *buffer, size_t size);

// Writes all size bytes; false with errno set otherwise.
bool write_full(int fd, const void *buffer, size_t size);

}  // namespace kolvane::tool

#endif
