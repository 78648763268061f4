// Sealing and opening between file descriptors, on the in-memory handles:
// blocks of a few chunks read, passed through and written, so memory stays
// bounded whatever the length.
#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/error.h"
#include "classgroup/context.h"
#include "io/fd_io.h"
#include "kolvane/seal.h"

namespace {

// Four chunks per read: whole chunks are passed through where they are,
// and at most one per block is copied across a block's boundary.
constexpr size_t block_chunks = 4;

// The failed call's errno stays the failure's reason.
int cannot(kolvane_context *ctx, int code, const char *what, int fd) {
    const int reason = errno;
    char text[64];
    snprintf(text, sizeof text, "Cannot %s descriptor %d!", what, fd);
    kolvane::fail_text(ctx->error, code, text);
    ctx->error.reason = reason;
    return code;
}

// Two blocks of the sizes given, wiped before they are released: the
// plaintext passes through one of them.
struct blocks {
    uint8_t *in, *out;
    size_t in_size, out_size;
    blocks(size_t in_bytes, size_t out_bytes)
        : in(static_cast<uint8_t *>(malloc(in_bytes))), out(static_cast<uint8_t *>(malloc(out_bytes))),
          in_size(in_bytes), out_size(out_bytes) {}
    ~blocks() {
        if (in) sodium_memzero(in, in_size);
        if (out) sodium_memzero(out, out_size);
        free(in);
        free(out);
    }
    blocks(const blocks &) = delete;
    blocks &operator=(const blocks &) = delete;
};

// Passes in_fd through a handle's update and final (the sealer's or the
// opener's) to out_fd.  Output of a failing update, the chunks
// authenticated before the failure, is written before the failure returns.
template <class Handle, class Update, class Final>
int pump(kolvane_context *ctx, Handle *h, Update update, Final final, size_t in_size,
         size_t out_size, int in_fd, int out_fd) {
    blocks b(in_size, out_size);
    if (!b.in || !b.out)
        return kolvane::fail_text(ctx->error, KOLVANE_ERR_MEMORY, "Cannot allocate a sealing handle!");
    for (;;) {
        const ssize_t n = kolvane::read_some(in_fd, b.in, b.in_size);
        if (n < 0) return cannot(ctx, KOLVANE_ERR_READ, "read input", in_fd);
        size_t length;
        const int status = n == 0 ? final(h, b.out, b.out_size, &length)
                                  : update(h, b.out, b.out_size, &length, b.in, static_cast<size_t>(n));
        if (!kolvane::write_all(out_fd, b.out, length) && status == 0)
            return cannot(ctx, KOLVANE_ERR_WRITE, "write output", out_fd);
        if (status != 0 || n == 0) return status;
    }
}

int pump_sealer(kolvane_context *ctx, elgamal_sealer *s, const uint8_t *header, size_t length,
                int in_fd, int out_fd) {
    if (!kolvane::write_all(out_fd, header, length))
        return cannot(ctx, KOLVANE_ERR_WRITE, "write output", out_fd);
    return pump(ctx, s, elgamal_sealer_update, elgamal_sealer_final, block_chunks * KOLVANE_SEAL_CHUNK,
                KOLVANE_SEAL_UPDATE_MAX(block_chunks * KOLVANE_SEAL_CHUNK), in_fd, out_fd);
}

template <class New>
int seal_fd(kolvane_context *ctx, New new_sealer, int in_fd, int out_fd) {
    const kolvane::sigpipe_guard guard;
    uint8_t header[KOLVANE_SEAL_HEADER_MAX];
    size_t length;
    elgamal_sealer *s;
    if (const int status = new_sealer(&s, header, sizeof header, &length)) return status;
    const int status = pump_sealer(ctx, s, header, length, in_fd, out_fd);
    elgamal_sealer_free(s);
    return status;
}

}  // namespace

extern "C" {

int kolvane_elgamal_seal_fd(kolvane_context *ctx, const elgamal_pubk *pubk, int in_fd, int out_fd) {
    return seal_fd(ctx, [ctx, pubk](elgamal_sealer **s, uint8_t *header, size_t size, size_t *length) {
        return kolvane_elgamal_sealer_new(ctx, s, header, size, length, pubk);
    }, in_fd, out_fd);
}

int kolvane_elgamal_seal_fd_precomp(kolvane_context *ctx, const elgamal_precomp *t, int in_fd,
                                    int out_fd) {
    return seal_fd(ctx, [ctx, t](elgamal_sealer **s, uint8_t *header, size_t size, size_t *length) {
        return kolvane_elgamal_sealer_new_precomp(ctx, s, header, size, length, t);
    }, in_fd, out_fd);
}

int kolvane_elgamal_seal_fd_multi(kolvane_context *ctx, const elgamal_pubk *const *keys, size_t count,
                                  int in_fd, int out_fd) {
    if (count == 1) return kolvane_elgamal_seal_fd(ctx, keys[0], in_fd, out_fd);
    const kolvane::sigpipe_guard guard;
    // A count out of range is the sealer's to refuse: no room asked for.
    const size_t size = count <= KOLVANE_SEAL_MAX_RECIPIENTS ? KOLVANE_SEAL_MULTI_HEADER_MAX(count) : 0;
    auto *header = static_cast<uint8_t *>(malloc(size + 1));
    if (!header) return kolvane::fail_text(ctx->error, KOLVANE_ERR_MEMORY, "Cannot allocate a sealing handle!");
    size_t length;
    elgamal_sealer *s;
    int status = kolvane_elgamal_sealer_new_multi(ctx, &s, header, size, &length, keys, count);
    if (status == 0) {
        status = pump_sealer(ctx, s, header, length, in_fd, out_fd);
        elgamal_sealer_free(s);
    }
    free(header);
    return status;
}

int kolvane_elgamal_open_fd(kolvane_context *ctx, const elgamal_pubk *pubk,
                            const elgamal_privk *privk, int in_fd, int out_fd) {
    const kolvane::sigpipe_guard guard;
    elgamal_opener *o;
    if (const int status = kolvane_elgamal_opener_new(ctx, &o, pubk, privk)) return status;
    const size_t in_size = block_chunks * KOLVANE_SEAL_SEALED_CHUNK;
    const int status = pump(ctx, o, elgamal_opener_update, elgamal_opener_final, in_size,
                            KOLVANE_OPEN_UPDATE_MAX(in_size), in_fd, out_fd);
    elgamal_opener_free(o);
    return status;
}

}  // extern "C"
