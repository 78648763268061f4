// The public-key and private-key texts: a header line, then one line per
// member in GMP's decimal form, in files and in buffers; and the pair of
// them, written together.  Writer and reader of a text use the same format
// strings, so what a writer produced reads back to the same integers.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/secret.h"
#include "classgroup/context.h"
#include "classgroup/internal.h"
#include "classgroup/regular.h"
#include "context/context.h"
#include "elgamal/key_check.h"
#include "elgamal/precomp.h"
#include "io/file_in.h"
#include "io/file_out.h"
#include "io/record_text.h"
#include "kolvane/elgamal.h"

using namespace kolvane;

// The handle of a pair being written: both files open from
// elgamal_keypair_open on, written and put in place by the commit; their
// failures are recorded in the context of the open.
struct elgamal_keypair_file {
    kolvane::output pub, priv;
    kolvane_context *ctx;
    unsigned flags;
};

namespace {

// A key text is outside input: D must be a negative discriminant within
// the limit and both forms primitive positive definite forms of it of
// order above 2, or later arithmetic on them could divide by zero or never
// finish, or give the messages away; and every member is bounded.  The
// members are read into the context's records and copied into the
// caller's only when all of them are accepted.
int parse_pubk(kolvane_context *ctx, FILE *in) {
    upper_block &k = *ctx->upper;
    const size_t digits = limit_digits(ctx);
    input_match(in, "Structure elgamal_pubk\n");
    if (!input_integer(in, "D: %Zd\n", k.D, limit_bits(ctx), digits) || !is_accepted_disc(ctx, k.D))
        return fail_member(ctx->error, 'D');
    const size_t bits = mpz_sizeinbase(k.D, 2);
    if (!input_form(in, "c: (%Zd,%Zd)\n", &k.c, bits, digits) || !is_accepted_key_form(ctx, &k.c, k.D))
        return fail_member(ctx->error, 'c');
    if (!input_form(in, "a: (%Zd,%Zd)\n", &k.a, bits, digits) || !is_accepted_key_form(ctx, &k.a, k.D))
        return fail_member(ctx->error, 'a');
    return 0;
}

int parse_privk(kolvane_context *ctx, FILE *in) {
    input_match(in, "Structure elgamal_privk\n");
    if (!input_integer(in, "a: %Zd\n", ctx->upper->x, limit_bits(ctx), limit_digits(ctx)))
        return fail_member(ctx->error, 'a');
    return 0;
}

// A private file that carries its public key: both parts.
int parse_pair(kolvane_context *ctx, FILE *in) {
    if (const int status = parse_privk(ctx, in)) return status;
    return parse_pubk(ctx, in);
}

void take_pubk(const kolvane_context *ctx, elgamal_pubk *k) {
    const upper_block &u = *ctx->upper;
    mpz_set(k->D, u.D);
    copy_form(&k->c, &u.c);
    copy_form(&k->a, &u.a);
}

int read_pubk(kolvane_context *ctx, elgamal_pubk *k, const text_source &from) {
    if (const int status = read_record(ctx, from, parse_pubk)) return status;
    take_pubk(ctx, k);
    return 0;
}

int read_privk(kolvane_context *ctx, elgamal_privk *k, const text_source &from) {
    const int status = read_record(ctx, from, parse_privk);
    if (status == 0) mpz_set(k->a, ctx->upper->x);
    wipe(ctx->upper->x);  // the last private exponent read stays nowhere
    return status;
}

// The context's key record's a is c^x for its exponent.
bool read_pair_matches(kolvane_context *ctx) {
    const upper_block &u = *ctx->upper;
    return pair_check(ctx, u.D, &u.c, &u.a, u.x);
}

void print_pubk(text_out *t, const elgamal_pubk *k) {
    text_print(t, "Structure elgamal_pubk\n");
    text_print(t, "D: %Zd\n", k->D);
    text_print(t, "c: (%Zd,%Zd)\n", k->c.a, k->c.b);
    text_print(t, "a: (%Zd,%Zd)\n", k->a.a, k->a.b);
}

void print_privk(text_out *t, const elgamal_privk *k) {
    text_print(t, "Structure elgamal_privk\n");
    text_print_secret(t, "a: ", k->a);
}

void print_to(output *o, void (*print)(text_out *, const elgamal_pubk *), const elgamal_pubk *k) {
    text_out t = {o, nullptr, 0, 0, false};
    print(&t, k);
}

}  // namespace

extern "C" {

int kolvane_elgamal_pubk_write(kolvane_context *ctx, const elgamal_pubk *k, const char *path) {
    return write_record_file(ctx, path, file_access::ordinary, print_pubk, k);
}

int kolvane_elgamal_privk_write(kolvane_context *ctx, const elgamal_privk *k, const char *path) {
    return with_stack_wiped(
        [&] { return write_record_file(ctx, path, file_access::owner_only, print_privk, k); });
}

int kolvane_elgamal_keypair_open(kolvane_context *ctx, elgamal_keypair_file **f,
                                 const char *pub_path, const char *priv_path, unsigned flags) {
    *f = nullptr;
    // malloc rather than operator new: the library needs no C++ run-time
    // library.
    auto *pair = static_cast<elgamal_keypair_file *>(malloc(sizeof(elgamal_keypair_file)));
    if (!pair) return fail_path(ctx->error, KOLVANE_ERR_OPEN, "open", pub_path, ENOMEM);
    const bool fresh = flags & KOLVANE_PAIR_NO_REPLACE;
    int status = output_open(&pair->pub, ctx->error, pub_path, file_access::ordinary, fresh);
    if (status == 0) {
        status = output_open(&pair->priv, ctx->error, priv_path, file_access::owner_only, fresh);
        if (status != 0) output_discard(&pair->pub);
    }
    if (status != 0) {
        free(pair);
        return status;
    }
    pair->ctx = ctx;
    pair->flags = flags;
    *f = pair;
    return 0;
}

namespace {

int commit_pair(elgamal_keypair_file *f, const elgamal_pubk *pubk, const elgamal_privk *privk) {
    if (!f)
        return fail_text(default_context()->error, KOLVANE_ERR_OPEN,
                         "Cannot write a key pair that was not opened!");
    // A pair whose keys do not match would be refused by every reader and
    // operation after it; nothing is written.  (A pair just generated in
    // the same context is remembered: no exponentiation.)
    if (check_pair(f->ctx, pubk, privk->a) != pair_ok) {
        kolvane_context *ctx = f->ctx;
        elgamal_keypair_discard(f);
        return fail_text(ctx->error, KOLVANE_ERR_KEY, "Cannot write a key pair whose keys do not match!");
    }
    print_to(&f->pub, print_pubk, pubk);
    int status = output_finish(&f->pub);
    if (status != 0) {
        output_discard(&f->priv);
    } else {
        text_out t = {&f->priv, nullptr, 0, 0, false};
        print_privk(&t, privk);
        if (f->flags & KOLVANE_PAIR_PUBLIC_IN_PRIVATE) print_to(&f->priv, print_pubk, pubk);
        status = output_finish(&f->priv);
        status = status != 0 ? (output_discard(&f->pub), status) : output_commit_pair(&f->pub, &f->priv);
    }
    free(f);
    return status;
}

}  // namespace

int elgamal_keypair_commit(elgamal_keypair_file *f, const elgamal_pubk *pubk,
                           const elgamal_privk *privk) {
    return with_stack_wiped([&] { return commit_pair(f, pubk, privk); });
}

void elgamal_keypair_discard(elgamal_keypair_file *f) {
    if (!f) return;
    output_discard(&f->pub);
    output_discard(&f->priv);
    free(f);
}

int kolvane_elgamal_keypair_write(kolvane_context *ctx, const elgamal_pubk *pubk,
                                  const elgamal_privk *privk, const char *pub_path,
                                  const char *priv_path, unsigned flags) {
    elgamal_keypair_file *f;
    if (const int status = kolvane_elgamal_keypair_open(ctx, &f, pub_path, priv_path, flags))
        return status;
    return elgamal_keypair_commit(f, pubk, privk);
}

int kolvane_elgamal_pubk_read(kolvane_context *ctx, elgamal_pubk *k, const char *path) {
    return read_pubk(ctx, k, {path, nullptr, 0});
}

int kolvane_elgamal_privk_read(kolvane_context *ctx, elgamal_privk *k, const char *path) {
    return with_stack_wiped([&] { return read_privk(ctx, k, {path, nullptr, 0}); });
}

int kolvane_elgamal_pubk_read_buffer(kolvane_context *ctx, elgamal_pubk *k, const char *text,
                                     size_t length) {
    return read_pubk(ctx, k, {nullptr, text, length});
}

int kolvane_elgamal_privk_read_buffer(kolvane_context *ctx, elgamal_privk *k, const char *text,
                                      size_t length) {
    return with_stack_wiped([&] { return read_privk(ctx, k, {nullptr, text, length}); });
}

int kolvane_elgamal_pubk_write_buffer(kolvane_context *ctx, char *text, size_t size,
                                      size_t *length, const elgamal_pubk *k) {
    return write_record_buffer(ctx, text, size, length, print_pubk, k);
}

int kolvane_elgamal_privk_write_buffer(kolvane_context *ctx, char *text, size_t size,
                                       size_t *length, const elgamal_privk *k) {
    return with_stack_wiped(
        [&] { return write_record_buffer(ctx, text, size, length, print_privk, k); });
}

// The private part first, as elgamal_privk_read reads it, then the public
// part as elgamal_pubk_read does; the two must make one pair.
namespace {

int read_pair(kolvane_context *ctx, elgamal_pubk *pubk, elgamal_privk *privk, const char *priv_path) {
    int status = read_record(ctx, {priv_path, nullptr, 0}, parse_pair);
    if (status == 0 && !read_pair_matches(ctx))
        status = fail_path(ctx->error, KOLVANE_ERR_KEY, "load", priv_path, 0, "its keys do not match");
    if (status == 0) {
        mpz_set(privk->a, ctx->upper->x);
        take_pubk(ctx, pubk);
    }
    wipe(ctx->upper->x);
    return status;
}

}  // namespace

int kolvane_elgamal_keypair_read(kolvane_context *ctx, elgamal_pubk *pubk, elgamal_privk *privk,
                                 const char *priv_path) {
    return with_stack_wiped([&] { return read_pair(ctx, pubk, privk, priv_path); });
}

}  // extern "C"
