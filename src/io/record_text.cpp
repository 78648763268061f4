// Reading and writing the text of a record, from and to a file or a
// caller's buffer; and the text of a form alone, "(a,b)".
#include "io/record_text.h"

#include <cerrno>
#include <initializer_list>

#include "base/error.h"
#include "context/context.h"
#include "kolvane/classgroup.h"

namespace kolvane {

// One stream parser serves files and caller's buffers alike: read_record opens either as a FILE
// over the context's read_buffer, hands it to a parse callback and closes it whatever the callback
// returned. Parsed numbers land in the context's upper block first, and kolvane_qform_read_buffer
// copies them out only on success, so a refused text leaves the caller's form as it was. Since
// that block is shared scratch, two reads on one context must not overlap.
int read_record(kolvane_context *ctx, const text_source &from,
                int (*parse)(kolvane_context *, FILE *)) {
    upper_block &u = *ctx->upper;
    FILE *in = from.path != nullptr ? input_open(from.path, u.read_buffer)
                                    : input_open_buffer(from.text, from.length, u.read_buffer);
    if (in == nullptr) {
        if (from.path != nullptr)
            return fail_path(ctx->error, KOLVANE_ERR_OPEN, "open", from.path, errno);
        return fail_text(ctx->error, KOLVANE_ERR_MEMORY, "Cannot read a buffer: out of memory!");
    }
    // Done on the first read that gets a stream; later reads find the flag set and reuse the
    // numbers.
    if (!u.readers_ready) {
        for (mpz_ptr x : {u.D, u.x, u.c.a, u.c.b, u.a.a, u.a.b, u.g.a, u.g.b, u.power.a, u.power.b,
                          u.reduced.a, u.reduced.b})
            mpz_realloc2(x, input_capacity);
        u.readers_ready = true;
    }
    const int status = parse(ctx, in);
    input_close(in, u.read_buffer);
    return status;
}

// The sign test comes after the parse, so "(0,1)" or "(-2,1)" is refused even when its syntax is
// accepted.
bool read_form(kolvane_context *ctx, FILE *in, const char *format, qform *f) {
    return input_form(in, format, f, limit_bits(ctx), limit_digits(ctx)) && mpz_sgn(f->a) > 0;
}

void copy_form(qform *r, const qform *f) {
    mpz_set(r->a, f->a);
    mpz_set(r->b, f->b);
}

// The memory failure is tested first: text_print_secret then returns before counting its bytes, so
// length says nothing about the size needed.
int refuse_buffer(kolvane_context *ctx, const text_out &t) {
    if (t.failed) return fail_text(ctx->error, KOLVANE_ERR_MEMORY, "Cannot write a text: out of memory!");
    return fail_text(ctx->error, KOLVANE_ERR_SIZE, "Cannot write a text into a buffer of this size!");
}

}  // namespace kolvane

namespace {

using kolvane::text_out;

int parse_qform(kolvane_context *ctx, FILE *in) {
    return kolvane::read_form(ctx, in, "(%Zd,%Zd)", &ctx->upper->g)
               ? 0
               : kolvane::fail_member(ctx->error, 'f');
}

// For a = 2 and b = 1 this adds "(2,1)": length grows by 5, while the buffer needs 6 bytes with
// the NUL.
void print_qform(text_out *t, const qform *f) { kolvane::text_print(t, "(%Zd,%Zd)", f->a, f->b); }

}  // namespace

extern "C" {

int kolvane_qform_read_buffer(kolvane_context *ctx, qform *f, const char *text, size_t length) {
    if (const int status = kolvane::read_record(ctx, {nullptr, text, length}, parse_qform))
        return status;
    kolvane::copy_form(f, &ctx->upper->g);
    return 0;
}

int kolvane_qform_write_buffer(kolvane_context *ctx, char *text, size_t size, size_t *length,
                               const qform *f) {
    return kolvane::write_record_buffer(ctx, text, size, length, print_qform, f);
}

}  // extern "C"
