// Writing the key files and the ciphertext file so that a failure or a
// kill never leaves a file half written, and so that nobody else on the
// machine can turn a write onto a file of their choosing: the path is
// walked once, component by component, without following a link that the
// protected-symlinks rule would not follow, and everything after that is
// done relative to the directory it ended in.  A regular file is written
// whole to a temporary file in that directory, flushed to disk, and only
// then renamed over its name.  Devices and pipes are written in place.
// The readers walk their paths by the same rule (file_in.h).
// Internal to the library.
//
// A write has two phases, so that a pair of files can be opened before
// anything is generated, and both prepared before either is put in place:
//     output_open                              the path checked, a temporary file made
//     the writes, output_finish                the file complete on disk
//     output_commit, output_commit_pair, or output_discard   in place, or gone
// output_discard may also follow output_open directly.  Each phase that
// fails releases the file itself.
#ifndef KOLVANE_IO_FILE_OUT_H
#define KOLVANE_IO_FILE_OUT_H

#include <climits>
#include <cstdarg>  // before gmp.h, which declares gmp_vfprintf only after it
#include <cstddef>
#include <cstdio>

#include <gmp.h>

#include "base/error.h"

namespace kolvane {

enum class file_access {
    ordinary,    // a new file 0666 less the mask; a replaced file of the caller's keeps its access
    owner_only,  // 0600 from the creation of the file; nothing another user owns or can read
};

// A file being written.  The target is name in the directory dir; temp,
// in the same directory, is the temporary file written in its place, empty
// for a file written in place (dir is then -1).
struct output {
    FILE *stream;
    const char *path;   // as the caller gave it, for the messages
    error_record *errors;  // where its failures are recorded
    int error;          // errno of the first failed write, 0 while all succeeded
    int dir;            // the target's directory, opened for reading where it can be
    bool dir_readable;  // so dir can be locked and flushed
    bool fresh;         // the target must not exist: at the open, and at the rename
    bool replaces;      // a file was at the target when it was opened
    char name[NAME_MAX + 1];
    char temp[NAME_MAX + 1];
    char buffer[BUFSIZ];  // the stream's, wiped when the stream is closed
};

// Walks path (io/path_walk.h) and opens what its text is to go to.  Every
// symbolic link on the way, in any component, is followed only where the
// kernel's protected-symlinks rule would follow it; a link in /proc
// (/dev/stdout leads to /proc/self/fd/1) that the rule allows is opened
// through.  For a regular file, or none yet, a temporary file is created
// beside it.  A directory is refused; so is an existing regular file that
// the caller could not open for writing, a pipe, socket or device that
// special_file_allowed refuses, a regular file of another user reached
// through a link in /proc, and for owner_only a regular file of another
// user and a pipe that others may read.  A pipe
// without a reader is a refusal, not a wait.  With fresh, anything at the
// path is refused.  Returns 0, KOLVANE_ERR_OPEN ("Cannot open file
// <path>!") or, with fresh, KOLVANE_ERR_EXISTS ("Cannot create file
// <path>: it exists!"), with the message and the errno behind it recorded
// in e and nothing changed; the later failures of o are recorded in e too.
int output_open(output *o, error_record &e, const char *path, file_access access,
                bool fresh = false);

// The descriptor under the file's stream, for bytes written without
// stdio (a sealed stream): what the stream holds is flushed first.  A
// failed write on it is reported through output_note_failure (its errno),
// so that output_finish fails with that reason.
int output_descriptor(output *o);
void output_note_failure(output *o, int error);

// Writes to the file as gmp_fprintf does, and notes a failure; a failed
// write makes the file fail at output_finish.
void output_print(output *o, const char *format, ...);

// Writes label, the decimal digits of x and a line feed, the digits
// through a buffer of the library's that is wiped before it is released
// (gmp_fprintf would leave them in storage it frees as it is).
void output_print_secret(output *o, const char *label, const mpz_t x);

// Where the text of a record goes: a file being written, or a caller's
// buffer of size bytes, so that both get the text from the same code.
struct text_out {
    output *file;    // the file, or nullptr for the buffer
    char *buffer;    // size bytes; nullptr for a size of 0
    size_t size;
    size_t length;   // the bytes of the text so far, whether they fitted or not
    bool failed;     // memory for a secret's digits ran out (a buffer only)
};

// Appends text formatted as gmp_printf formats it: to the file (as
// output_print), or into the buffer while it fits with its NUL, counting
// every byte in length either way.
void text_print(text_out *t, const char *format, ...);

// output_print_secret, or its text into the buffer, the digits through a
// buffer of the library's that is wiped before it is released.
void text_print_secret(text_out *t, const char *label, const mpz_t x);

// Flushes the file, and a temporary file to disk too, closes it and wipes
// its buffer.  Returns 0, or KOLVANE_ERR_WRITE with "Cannot write file
// <path>!" recorded when that or any earlier write failed; the file is
// then discarded.
int output_finish(output *o);

// Renames a finished temporary file over its target and flushes the
// directory.  Returns 0, KOLVANE_ERR_EXISTS for a fresh file whose target
// appeared meanwhile, or KOLVANE_ERR_WRITE ("Cannot write file <path>!")
// when the rename fails (the temporary file is removed and the target
// kept) or the directory cannot be flushed (the new file is in place).
int output_commit(output *o);

// Removes the temporary file of a file that is not to be put in place and
// releases it, finished or not; what a file written in place has not yet
// been given is dropped.
void output_discard(output *o);

// Puts two finished files in place, first then second, under an advisory
// lock (flock) on the directory of the second, so that writers of the
// same pair of paths put their pairs in place one after the other.  The
// file that first replaces is kept under a temporary name until both are
// in place, so that when the second cannot be put in place the first is
// put back: the outcome is both files new or both as they were; when
// that name cannot be made, nothing is renamed.  Returns 0 or the
// failure, as output_commit does.
int output_commit_pair(output *first, output *second);

}  // namespace kolvane

#endif
