// Writing the key files and the ciphertext file so that a failure or a
// kill never leaves a file half written: a regular file is written whole
// to a temporary file beside it, flushed to disk, and only then renamed
// over the path.  Devices, pipes and other files that are not regular are
// written in place.  Internal to the library.
//
// A write has two phases, so that the tool can prepare both key files
// before it puts either in place:
//     output_open, the writes, output_finish   the file complete on disk
//     output_commit or output_discard         in place, or gone
// The returning writers run both phases in one go.
#ifndef KOLVANE_IO_FILE_OUT_H
#define KOLVANE_IO_FILE_OUT_H

#include <climits>
#include <cstddef>
#include <cstdio>

#include "base/error.h"

namespace kolvane {

enum class file_access {
    ordinary,    // a new file 0666 less the mask; a replaced file keeps its access
    owner_only,  // 0600 from the creation of the file; another user's file is refused
};

// A file being written.  target is the name that the file replaces (the
// path, or the file that a followed symbolic link names) and temp the
// temporary file written in its place; temp is empty for a file written in
// place.
struct output {
    FILE *stream;
    const char *path;      // as the caller gave it, for the messages
    error_record *error;   // where the failures are recorded
    bool ok;               // every write so far succeeded
    char target[PATH_MAX];
    char temp[PATH_MAX];
};

// Decides where the text for path goes and opens it there.  A symbolic
// link is followed only where the kernel's protected-symlinks rule would
// follow it (the link is the caller's own, its directory is not both
// sticky and world-writable, or the directory's owner owns it), hop by
// hop; a link into /proc (/dev/stdout, /proc/self/fd/N) is written
// through, in place.  A directory is refused, as is an existing regular
// file that the caller could not open for writing, and for owner_only one
// that another user owns.  Returns 0, or KOLVANE_ERR_OPEN with "Cannot
// open file <path>!" recorded in e and nothing changed; the later
// failures of o are recorded in e too.
int output_open(output *o, error_record &e, const char *path, file_access access);

// Writes to the file as gmp_fprintf does, and notes a failure; a failed
// write makes the file fail at output_finish.
void output_print(output *o, const char *format, ...);

// Where the text of a record goes: a file being written, or a caller's
// buffer of size bytes, so that both get the text from the same code.
struct text_out {
    output *file;    // the file, or nullptr for the buffer
    char *buffer;    // size bytes; nullptr for a size of 0
    size_t size;
    size_t length;   // the bytes of the text so far, whether they fitted or not
};

// Appends text formatted as gmp_printf formats it: to the file (as
// output_print), or into the buffer while it fits with its NUL, counting
// every byte in length either way.
void text_print(text_out *t, const char *format, ...);

// Flushes the file, and a temporary file to disk too, and closes it.
// Returns 0, or KOLVANE_ERR_WRITE with "Cannot write file <path>!"
// recorded when that or any earlier write failed; the temporary file is
// then removed.
int output_finish(output *o);

// Renames a finished temporary file over its target and flushes the
// directory.  Returns 0, or KOLVANE_ERR_WRITE ("Cannot write file
// <path>!") when the rename fails (the temporary file is removed and the
// target kept) or the directory cannot be flushed (the new file is in
// place).
int output_commit(output *o);

// Removes a finished temporary file that is not to be put in place.
void output_discard(output *o);

// Puts two finished files in place, first then second, under an advisory
// lock (flock) on the directory of the second one's target, so that
// writers of the same pair of paths put their pairs in place one after
// the other.  When the first cannot be put in place the second is
// discarded.  Returns 0 or the first failure.
int output_commit_pair(output *first, output *second);

}  // namespace kolvane

#endif
