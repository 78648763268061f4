// The ciphertext text: a header line, the form g in GMP's decimal form and
// the 20 bytes of C as blank-separated pairs of upper-case hexadecimal
// digits, in files and in buffers.
#include <cctype>
#include <cstdint>
#include <cstring>

#include "base/error.h"
#include "classgroup/context.h"
#include "classgroup/internal.h"
#include "context/context.h"
#include "io/record_text.h"
#include "io/file_in.h"
#include "io/file_out.h"
#include "kolvane/elgamal.h"

using namespace kolvane;

namespace {

// True when the next character of the input is a hexadecimal digit; it
// stays unread.
bool hex_digit_follows(FILE *in) {
    const int c = getc(in);
    ungetc(c, in);
    return c != EOF && isxdigit(c);
}

// g is outside input that knows no D: decryption tests it in full against
// the key's D.  Each value of C keeps the low eight bits of what %X
// converts.
int parse_enc(kolvane_context *ctx, FILE *in) {
    upper_block &e = *ctx->upper;
    input_match(in, "Structure elgamal_enc\n");
    if (!read_form(ctx, in, "g: (%Zd,%Zd)\n", &e.g)) return fail_member(ctx->error, 'g');
    input_match(in, "C:");
    for (uint8_t &byte : e.C) {
        // At most 19 characters: a sign, "0x" and the 16 digits of an
        // unsigned long, beyond which the conversion saturates.  A value
        // that goes on is refused at its first digit too many.
        unsigned value;
        if (fscanf(in, "%19X", &value) != 1 || hex_digit_follows(in))
            return fail_member(ctx->error, 'C');
        byte = static_cast<uint8_t>(value);
    }
    return 0;
}

int read_enc(kolvane_context *ctx, elgamal_enc *e, const text_source &from) {
    if (const int status = read_record(ctx, from, parse_enc)) return status;
    copy_form(&e->g, &ctx->upper->g);
    memcpy(e->C, ctx->upper->C, sizeof e->C);
    return 0;
}

void print_enc(text_out *t, const elgamal_enc *e) {
    text_print(t, "Structure elgamal_enc\n");
    text_print(t, "g: (%Zd,%Zd)\n", e->g.a, e->g.b);
    text_print(t, "C:");
    for (const uint8_t byte : e->C) text_print(t, " %02X", static_cast<unsigned>(byte));
    text_print(t, "\n");
}

}  // namespace

extern "C" {

int kolvane_elgamal_enc_write(kolvane_context *ctx, const elgamal_enc *e, const char *path) {
    return write_record_file(ctx, path, file_access::ordinary, print_enc, e);
}

int kolvane_elgamal_enc_read(kolvane_context *ctx, elgamal_enc *e, const char *path) {
    return read_enc(ctx, e, {path, nullptr, 0});
}

int kolvane_elgamal_enc_read_buffer(kolvane_context *ctx, elgamal_enc *e, const char *text,
                                    size_t length) {
    return read_enc(ctx, e, {nullptr, text, length});
}

int kolvane_elgamal_enc_write_buffer(kolvane_context *ctx, char *text, size_t size,
                                     size_t *length, const elgamal_enc *e) {
    return write_record_buffer(ctx, text, size, length, print_enc, e);
}

}  // extern "C"
