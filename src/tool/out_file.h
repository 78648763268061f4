// The output of seal and open: standard output, written as the bytes
// come, or a file that appears at its path only when it is complete.
//
// A file is written to an unnamed temporary file in the directory of its
// path (O_TMPFILE, access 0600), so a failure or a kill leaves nothing
// behind; at the end it gets its access (that of the file it replaces, or
// that of a new file), is flushed to disk, given a temporary name beside
// the path and renamed over it.  Where the file system has no unnamed
// files, the temporary file has the name ".<name>.<16 hexadecimal
// digits>" from the start, and only a kill can leave it.  A symbolic link
// at the path is replaced, not followed, so a link that someone else put
// there cannot lead the output elsewhere; devices, pipes and links into
// /proc (/dev/stdout) are written in place.
#ifndef KOLVANE_TOOL_OUT_FILE_H
#define KOLVANE_TOOL_OUT_FILE_H

#include <string>

namespace kolvane::tool {

struct out_file {
    int fd;            // where the bytes go
    std::string path;  // the operand's path; empty for standard output
    std::string temp;  // the temporary file's name, once it has one
    bool in_place;     // standard output, a device, a pipe
};

// Prepares the output for operand ("-": standard output).  Returns 0 or
// the errno of the failure.
int out_file_open(out_file *o, const std::string &operand);

// Puts a complete file in place (nothing to do in place).  Returns 0 or
// the errno of the failure; the temporary file is then gone.
int out_file_commit(out_file *o);

// Drops what was written to a file: nothing of it remains.
void out_file_discard(out_file *o);

}  // namespace kolvane::tool

#endif
