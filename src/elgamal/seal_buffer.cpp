// One-shot sealing and opening of a buffer, on the streaming handles: the
// input is passed through in large pieces straight into the caller's
// buffer wherever it has the room a handle's call asks for, and through one
// chunk of scratch where it has less (the size macros bound the true
// output, not the handles' worst cases, so the tail of a buffer sized by
// them is reached that way).
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "classgroup/context.h"
#include "kolvane/seal.h"

namespace {

constexpr char too_small[] = "Cannot seal or open into a buffer this small!";

// KOLVANE_SEALED_SIZE(n), or 0 when it does not fit in a size_t.
size_t sealed_size(size_t n) {
    const size_t extra = KOLVANE_SEAL_HEADER_MAX + (n / KOLVANE_SEAL_CHUNK + 1) * KOLVANE_SEAL_OVERHEAD;
    return n > SIZE_MAX - extra ? 0 : n + extra;
}

// The caller's buffer, filled from its start, and the scratch block for the
// calls it has too little room for, made on first use.  The opener's
// plaintext may pass through the scratch block: it is wiped.
class output {
public:
    output(uint8_t *out, size_t size, size_t at, size_t scratch_size)
        : out_(out), size_(size), at_(at), scratch_size_(scratch_size) {}
    ~output() {
        if (scratch_) sodium_memzero(scratch_, scratch_size_);
        free(scratch_);
    }
    output(const output &) = delete;
    output &operator=(const output &) = delete;

    size_t room() const { return size_ - at_; }
    size_t written() const { return at_; }

    // Runs call(buffer, size, &length), a handle's update or final that
    // asks for `need` bytes of room, and appends what it wrote, the output
    // of a failing call included (the caller wipes it).
    template <class Call>
    int step(kolvane_context *ctx, size_t need, Call call) {
        size_t length = 0;
        if (room() >= need) {
            const int status = call(out_ + at_, room(), &length);
            at_ += length;
            return status;
        }
        if (!scratch_ && !(scratch_ = static_cast<uint8_t *>(malloc(scratch_size_))))
            return kolvane::fail_text(ctx->error, KOLVANE_ERR_MEMORY, "Cannot allocate a sealing handle!");
        const int status = call(scratch_, scratch_size_, &length);
        // Within the macros' bounds the output always fits; checked all the
        // same, so that a wrong bound can never write past the buffer.
        if (length > room()) return kolvane::fail_text(ctx->error, KOLVANE_ERR_SIZE, too_small);
        if (length) memcpy(out_ + at_, scratch_, length);
        at_ += length;
        return status;
    }

private:
    uint8_t *out_;
    size_t size_, at_;
    uint8_t *scratch_ = nullptr;
    size_t scratch_size_;
};

// Feeds in[0 .. in_length) to a handle and ends it.  Each piece is every
// whole unit but the last one left (the handle holds its last chunk back
// anyway), or one unit when the room for that is lacking; update_max(n) is
// the room an update of n bytes asks for, final_max the final's.
template <class Handle, class Update, class Final, class Max>
int pass(kolvane_context *ctx, output &o, Handle *h, Update update, Final final, size_t unit,
         Max update_max, size_t final_max, const uint8_t *in, size_t in_length) {
    for (size_t at = 0; at < in_length;) {
        const size_t left = in_length - at;
        size_t n = left > unit ? (left - 1) / unit * unit : left;
        if (o.room() < update_max(n)) n = left < unit ? left : unit;
        const int status = o.step(ctx, update_max(n), [&](uint8_t *out, size_t size, size_t *length) {
            return update(h, out, size, length, in + at, n);
        });
        if (status != 0) return status;
        at += n;
    }
    return o.step(ctx, final_max, [&](uint8_t *out, size_t size, size_t *length) {
        return final(h, out, size, length);
    });
}

}  // namespace

extern "C" {

int kolvane_elgamal_seal_buffer(kolvane_context *ctx, uint8_t *out, size_t size, size_t *length,
                                const uint8_t *in, size_t in_length, const elgamal_pubk *pubk) {
    *length = 0;
    const size_t need = sealed_size(in_length);
    if (need == 0 || size < need) return kolvane::fail_text(ctx->error, KOLVANE_ERR_SIZE, too_small);
    elgamal_sealer *s;
    size_t header;
    if (const int status = kolvane_elgamal_sealer_new(ctx, &s, out, size, &header, pubk)) return status;
    output o(out, size, header, KOLVANE_SEAL_SEALED_CHUNK);
    const int status = pass(ctx, o, s, elgamal_sealer_update, elgamal_sealer_final, KOLVANE_SEAL_CHUNK,
                            [](size_t n) { return KOLVANE_SEAL_UPDATE_MAX(n); }, KOLVANE_SEAL_FINAL_MAX,
                            in, in_length);
    elgamal_sealer_free(s);
    if (status == 0) *length = o.written();
    return status;
}

int kolvane_elgamal_open_buffer(kolvane_context *ctx, uint8_t *out, size_t size, size_t *length,
                                const uint8_t *in, size_t in_length, const elgamal_pubk *pubk,
                                const elgamal_privk *privk) {
    *length = 0;
    if (size < KOLVANE_OPENED_SIZE(in_length)) return kolvane::fail_text(ctx->error, KOLVANE_ERR_SIZE, too_small);
    elgamal_opener *op;
    if (const int status = kolvane_elgamal_opener_new(ctx, &op, pubk, privk)) return status;
    int status;
    size_t written;
    {
        output o(out, size, 0, KOLVANE_OPEN_FINAL_MAX);
        status = pass(ctx, o, op, elgamal_opener_update, elgamal_opener_final, KOLVANE_SEAL_SEALED_CHUNK,
                      [](size_t n) { return KOLVANE_OPEN_UPDATE_MAX(n); }, KOLVANE_OPEN_FINAL_MAX, in,
                      in_length);
        written = o.written();
    }
    elgamal_opener_free(op);
    // Only a whole, authenticated stream is released.
    if (status != 0) {
        if (written) sodium_memzero(out, written);
        return status;
    }
    *length = written;
    return 0;
}

}  // extern "C"
