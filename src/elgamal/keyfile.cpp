// The public-key and private-key texts: a header line, then one line per
// member in GMP's decimal form, in files and in buffers.  Writer and
// reader of a text use the same format strings, so what a writer produced
// reads back to the same integers.
#include "elgamal/keyfile.h"

#include <cstring>

#include "base/error.h"
#include "classgroup/context.h"
#include "classgroup/internal.h"
#include "classgroup/regular.h"
#include "elgamal/key_check.h"
#include "io/file_in.h"
#include "io/record_text.h"
#include "kolvane/elgamal.h"

using namespace kolvane;

namespace {

// A key text is outside input: D must be a negative discriminant within
// the limit and both forms primitive positive definite forms of it, or
// later arithmetic on them could divide by zero or never finish, and every
// member is bounded.  The members are read into the context's records and
// copied into the caller's only when all of them are accepted.
int parse_pubk(kolvane_context *ctx, FILE *in) {
    upper_block &k = ctx->upper;
    const size_t digits = limit_digits(ctx);
    input_match(in, "Structure elgamal_pubk\n");
    if (!input_integer(in, "D: %Zd\n", k.D, limit_bits(ctx), digits) || !is_accepted_disc(ctx, k.D))
        return fail_member(ctx->error, 'D');
    const size_t bits = mpz_sizeinbase(k.D, 2);
    if (!input_form(in, "c: (%Zd,%Zd)\n", &k.c, bits, digits) || !is_accepted_form(ctx, &k.c, k.D))
        return fail_member(ctx->error, 'c');
    if (!input_form(in, "a: (%Zd,%Zd)\n", &k.a, bits, digits) || !is_accepted_form(ctx, &k.a, k.D))
        return fail_member(ctx->error, 'a');
    return 0;
}

int parse_privk(kolvane_context *ctx, FILE *in) {
    input_match(in, "Structure elgamal_privk\n");
    if (!input_integer(in, "a: %Zd\n", ctx->upper.x, limit_bits(ctx), limit_digits(ctx)))
        return fail_member(ctx->error, 'a');
    return 0;
}

int read_pubk(kolvane_context *ctx, elgamal_pubk *k, const text_source &from) {
    if (const int status = read_record(ctx, from, parse_pubk)) return status;
    const upper_block &u = ctx->upper;
    mpz_set(k->D, u.D);
    copy_form(&k->c, &u.c);
    copy_form(&k->a, &u.a);
    return 0;
}

int read_privk(kolvane_context *ctx, elgamal_privk *k, const text_source &from) {
    const int status = read_record(ctx, from, parse_privk);
    if (status == 0) mpz_set(k->a, ctx->upper.x);
    wipe(ctx->upper.x);  // the last private exponent read stays nowhere
    return status;
}

void print_pubk(text_out *t, const elgamal_pubk *k) {
    text_print(t, "Structure elgamal_pubk\n");
    text_print(t, "D: %Zd\n", k->D);
    text_print(t, "c: (%Zd,%Zd)\n", k->c.a, k->c.b);
    text_print(t, "a: (%Zd,%Zd)\n", k->a.a, k->a.b);
}

void print_privk(text_out *t, const elgamal_privk *k) {
    text_print(t, "Structure elgamal_privk\n");
    text_print(t, "a: %Zd\n", k->a);
}

}  // namespace

namespace kolvane {

int pubk_prepare(kolvane_context *ctx, output *o, const elgamal_pubk *k, const char *path) {
    if (const int status = output_open(o, ctx->error, path, file_access::ordinary)) return status;
    text_out t = {o, nullptr, 0, 0};
    print_pubk(&t, k);
    return output_finish(o);
}

int privk_prepare(kolvane_context *ctx, output *o, const elgamal_privk *k, const char *path) {
    if (const int status = output_open(o, ctx->error, path, file_access::owner_only)) return status;
    text_out t = {o, nullptr, 0, 0};
    print_privk(&t, k);
    return output_finish(o);
}

}  // namespace kolvane

extern "C" {

int kolvane_elgamal_pubk_write(kolvane_context *ctx, const elgamal_pubk *k, const char *path) {
    return write_record_file(ctx, path, file_access::ordinary, print_pubk, k);
}

int elgamal_pubk_write(const elgamal_pubk *k, const char *path) {
    return kolvane_elgamal_pubk_write(default_context(), k, path);
}

int kolvane_elgamal_privk_write(kolvane_context *ctx, const elgamal_privk *k, const char *path) {
    return write_record_file(ctx, path, file_access::owner_only, print_privk, k);
}

int elgamal_privk_write(const elgamal_privk *k, const char *path) {
    return kolvane_elgamal_privk_write(default_context(), k, path);
}

void elgamal_pubk_save(const elgamal_pubk *k, const char *path) {
    exit_on_failure(default_context()->error, elgamal_pubk_write(k, path));
}

void elgamal_privk_save(const elgamal_privk *k, const char *path) {
    exit_on_failure(default_context()->error, elgamal_privk_write(k, path));
}

void elgamal_pubk_load(elgamal_pubk *k, const char *path) {
    exit_on_failure(default_context()->error, elgamal_pubk_read(k, path));
}

void elgamal_privk_load(elgamal_privk *k, const char *path) {
    exit_on_failure(default_context()->error, elgamal_privk_read(k, path));
}

int kolvane_elgamal_pubk_read(kolvane_context *ctx, elgamal_pubk *k, const char *path) {
    return read_pubk(ctx, k, {path, nullptr, 0});
}

int elgamal_pubk_read(elgamal_pubk *k, const char *path) {
    return kolvane_elgamal_pubk_read(default_context(), k, path);
}

int kolvane_elgamal_privk_read(kolvane_context *ctx, elgamal_privk *k, const char *path) {
    return read_privk(ctx, k, {path, nullptr, 0});
}

int elgamal_privk_read(elgamal_privk *k, const char *path) {
    return kolvane_elgamal_privk_read(default_context(), k, path);
}

int kolvane_elgamal_pubk_read_buffer(kolvane_context *ctx, elgamal_pubk *k, const char *text,
                                     size_t length) {
    return read_pubk(ctx, k, {nullptr, text, length});
}

int elgamal_pubk_read_buffer(elgamal_pubk *k, const char *text, size_t length) {
    return kolvane_elgamal_pubk_read_buffer(default_context(), k, text, length);
}

int kolvane_elgamal_privk_read_buffer(kolvane_context *ctx, elgamal_privk *k, const char *text,
                                      size_t length) {
    return read_privk(ctx, k, {nullptr, text, length});
}

int elgamal_privk_read_buffer(elgamal_privk *k, const char *text, size_t length) {
    return kolvane_elgamal_privk_read_buffer(default_context(), k, text, length);
}

int kolvane_elgamal_pubk_write_buffer(kolvane_context *ctx, char *text, size_t size,
                                      size_t *length, const elgamal_pubk *k) {
    return write_record_buffer(ctx, text, size, length, print_pubk, k);
}

int elgamal_pubk_write_buffer(char *text, size_t size, size_t *length, const elgamal_pubk *k) {
    return kolvane_elgamal_pubk_write_buffer(default_context(), text, size, length, k);
}

int kolvane_elgamal_privk_write_buffer(kolvane_context *ctx, char *text, size_t size,
                                       size_t *length, const elgamal_privk *k) {
    return write_record_buffer(ctx, text, size, length, print_privk, k);
}

int elgamal_privk_write_buffer(char *text, size_t size, size_t *length, const elgamal_privk *k) {
    return kolvane_elgamal_privk_write_buffer(default_context(), text, size, length, k);
}

}  // extern "C"
