// Sealing and opening into a named file through the library's writer, and
// opening an input by the readers' rule, for programs that take paths.
#include <cerrno>

#include "base/error.h"
#include "classgroup/context.h"
#include "io/file_in.h"
#include "io/file_out.h"
#include "kolvane/seal.h"

namespace {

// Runs work on the descriptor of the file being written at path; the file
// is put in place only when work and the writes succeeded, and dropped
// otherwise.  A failed write is reported as the file's, with its reason.
template <class Work>
int into_file(kolvane_context *ctx, const char *path, Work work) {
    kolvane::output o;
    if (const int status = kolvane::output_open(&o, ctx->error, path, kolvane::file_access::ordinary))
        return status;
    const int status = work(kolvane::output_descriptor(&o));
    if (status != 0) {
        const int reason = ctx->error.reason;
        kolvane::output_discard(&o);
        if (status == KOLVANE_ERR_WRITE)
            return kolvane::fail_path(ctx->error, KOLVANE_ERR_WRITE, "write", path, reason);
        return status;
    }
    if (const int failed = kolvane::output_finish(&o)) return failed;
    return kolvane::output_commit(&o);
}

}  // namespace

extern "C" {

int kolvane_elgamal_input_open(kolvane_context *ctx, int *fd, const char *path) {
    *fd = kolvane::input_open_fd(path);
    if (*fd >= 0) return 0;
    return kolvane::fail_path(ctx->error, KOLVANE_ERR_OPEN, "open", path, errno);
}

int kolvane_elgamal_seal_file(kolvane_context *ctx, const elgamal_pubk *pubk, int in_fd,
                              const char *path) {
    return into_file(ctx, path, [&](int out_fd) {
        return kolvane_elgamal_seal_fd(ctx, pubk, in_fd, out_fd);
    });
}

// The bulk sealer's form: one table for many files, each put in place by
// the same writer as elgamal_seal_file's.
int kolvane_elgamal_seal_file_precomp(kolvane_context *ctx, const elgamal_precomp *t, int in_fd,
                                      const char *path) {
    return into_file(ctx, path, [&](int out_fd) {
        return kolvane_elgamal_seal_fd_precomp(ctx, t, in_fd, out_fd);
    });
}

int kolvane_elgamal_seal_file_multi(kolvane_context *ctx, const elgamal_pubk *const *keys, size_t count,
                                    int in_fd, const char *path) {
    return into_file(ctx, path, [&](int out_fd) {
        return kolvane_elgamal_seal_fd_multi(ctx, keys, count, in_fd, out_fd);
    });
}

int kolvane_elgamal_open_file(kolvane_context *ctx, const elgamal_pubk *pubk,
                              const elgamal_privk *privk, int in_fd, const char *path) {
    return into_file(ctx, path, [&](int out_fd) {
        return kolvane_elgamal_open_fd(ctx, pubk, privk, in_fd, out_fd);
    });
}

}  // extern "C"
