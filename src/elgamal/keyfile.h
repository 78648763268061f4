// The key-file writers' first phase, for the tool, which prepares both
// files of a pair before it puts either in place.  Internal to the library.
#ifndef KOLVANE_ELGAMAL_KEYFILE_H
#define KOLVANE_ELGAMAL_KEYFILE_H

#include "io/file_out.h"
#include "kolvane/elgamal.h"

namespace kolvane {

// Writes the key file of k for path into o, complete and flushed to disk
// but not yet in place (output_commit or output_discard follows when the
// result is 0).  Returns 0, KOLVANE_ERR_OPEN or KOLVANE_ERR_WRITE, with
// the message recorded in ctx and nothing left behind.
int pubk_prepare(kolvane_context *ctx, output *o, const elgamal_pubk *k, const char *path);
int privk_prepare(kolvane_context *ctx, output *o, const elgamal_privk *k, const char *path);

}  // namespace kolvane

#endif
