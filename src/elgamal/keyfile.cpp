// The public-key and private-key texts: a header line, then one line per
// member in GMP's decimal form, in files and in buffers; and the pair of
// them, written together.  Writer and reader of a text use the same format
// strings, so what a writer produced reads back to the same integers.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sodium.h>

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
int parse_key_text(kolvane_context *ctx, FILE *in) {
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

// A public key may also be given in its one-line form: the text is kept
// here by parse_pubk and read by the line reader once the file is closed,
// so that the line's checks have one home.
thread_local char *line_text = nullptr;
thread_local size_t line_length = 0;
constexpr int line_follows = -1;  // parse_pubk's status for a one-line key

// The rest of in, its trailing white space left out, into line_text; at
// most one byte beyond the longest line, which the line reader refuses.
// A text that only starts like the prefix is no key text either, refused
// as it always was.
int take_line(kolvane_context *ctx, FILE *in) {
    constexpr size_t prefix_length = sizeof KOLVANE_PUBK_LINE_PREFIX - 1;
    line_text = static_cast<char *>(malloc(KOLVANE_PUBK_LINE_MAX + 1));
    if (!line_text) return fail_text(ctx->error, KOLVANE_ERR_MEMORY, "Cannot allocate a key's text!");
    line_length = fread(line_text, 1, KOLVANE_PUBK_LINE_MAX + 1, in);
    if (line_length < prefix_length || memcmp(line_text, KOLVANE_PUBK_LINE_PREFIX, prefix_length) != 0) {
        free(line_text);
        line_text = nullptr;
        return fail_member(ctx->error, 'D');
    }
    while (line_length > 0 && isspace(static_cast<unsigned char>(line_text[line_length - 1]))) --line_length;
    return line_follows;
}

// A key text, or (after white space) a one-line key.  White space before
// a key text is refused, as it always was.
int parse_pubk(kolvane_context *ctx, FILE *in) {
    bool skipped = false;
    int next;
    while ((next = getc(in)) != EOF && isspace(next)) skipped = true;
    if (next == KOLVANE_PUBK_LINE_PREFIX[0]) {
        ungetc(next, in);
        return take_line(ctx, in);
    }
    if (skipped) return fail_member(ctx->error, 'D');
    if (next != EOF) ungetc(next, in);
    return parse_key_text(ctx, in);
}

// The path being read, for the refusal of a protected file by the plain
// readers (null for a buffer).
thread_local const char *reading_path = nullptr;

int refuse_protected(kolvane_context *ctx) {
    if (reading_path) return fail_path(ctx->error, KOLVANE_ERR_PASSPHRASE, "load", reading_path, 0,
                                       "it is protected by a passphrase");
    return fail_text(ctx->error, KOLVANE_ERR_PASSPHRASE, "Cannot load a key protected by a passphrase without it!");
}

// After "Structure elgamal_privk": whether "_sealed" follows (consumed),
// the header of a private file under a passphrase.
bool sealed_header_follows(FILE *in) {
    const int next = getc(in);
    if (next == EOF) return false;
    ungetc(next, in);
    return next == '_' && input_match(in, "_sealed");
}

int parse_privk(kolvane_context *ctx, FILE *in) {
    // A header that differs is left where it differs, as for every record.
    const bool header = input_match(in, "Structure elgamal_privk");
    if (header && sealed_header_follows(in)) return refuse_protected(ctx);
    if (header) input_match(in, "\n");
    if (!input_integer(in, "a: %Zd\n", ctx->upper->x, limit_bits(ctx), limit_digits(ctx)))
        return fail_member(ctx->error, 'a');
    return 0;
}

// A private file that carries its public key: both parts.
int parse_pair(kolvane_context *ctx, FILE *in) {
    if (const int status = parse_privk(ctx, in)) return status;
    return parse_key_text(ctx, in);
}

void take_pubk(const kolvane_context *ctx, elgamal_pubk *k) {
    const upper_block &u = *ctx->upper;
    mpz_set(k->D, u.D);
    copy_form(&k->c, &u.c);
    copy_form(&k->a, &u.a);
}

int read_pubk(kolvane_context *ctx, elgamal_pubk *k, const text_source &from) {
    int status = read_record(ctx, from, parse_pubk);
    if (status == line_follows) {
        status = kolvane_elgamal_pubk_read_line(ctx, k, line_text, line_length);
        free(line_text);
        line_text = nullptr;
        return status;
    }
    if (status) return status;
    take_pubk(ctx, k);
    return 0;
}

int read_privk(kolvane_context *ctx, elgamal_privk *k, const text_source &from) {
    reading_path = from.path;
    const int status = read_record(ctx, from, parse_privk);
    reading_path = nullptr;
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

int print_private_file(kolvane_context *ctx, output *o, const elgamal_pubk *pubk, const elgamal_privk *privk,
                       const elgamal_passphrase *p);

int commit_pair(elgamal_keypair_file *f, const elgamal_pubk *pubk, const elgamal_privk *privk,
                const elgamal_passphrase *p) {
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
        free(f);
        return status;
    } else if (p || (f->flags & KOLVANE_PAIR_PUBLIC_IN_PRIVATE)) {
        status = print_private_file(f->ctx, &f->priv, pubk, privk, p);
        if (status != 0) output_discard(&f->priv);
    } else {
        text_out t = {&f->priv, nullptr, 0, 0, false};
        print_privk(&t, privk);
    }
    if (status == 0) {
        status = output_finish(&f->priv);
        status = status != 0 ? (output_discard(&f->pub), status) : output_commit_pair(&f->pub, &f->priv);
    } else {
        output_discard(&f->pub);
    }
    free(f);
    return status;
}

}  // namespace

int elgamal_keypair_commit(elgamal_keypair_file *f, const elgamal_pubk *pubk,
                           const elgamal_privk *privk) {
    return with_stack_wiped([&] { return commit_pair(f, pubk, privk, nullptr); });
}

int elgamal_keypair_commit_passphrase(elgamal_keypair_file *f, const elgamal_pubk *pubk,
                                      const elgamal_privk *privk, const elgamal_passphrase *p) {
    return with_stack_wiped([&] { return commit_pair(f, pubk, privk, p); });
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
    reading_path = priv_path;
    int status = read_record(ctx, {priv_path, nullptr, 0}, parse_pair);
    reading_path = nullptr;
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

// Private files under a passphrase.  Argon2id turns the passphrase and the
// file's salt into a key for the AEAD and a check value: the check tells a
// wrong passphrase from a damaged file, and the sum of the whole (no key)
// tells accidental damage before any derivation.  The lines before the
// box and the public part are the AEAD's associated data, so neither the
// parameters nor the public key can be changed unseen.
namespace {

constexpr size_t salt_bytes = crypto_pwhash_SALTBYTES;
constexpr size_t nonce_bytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t key_bytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t check_bytes = 16;
constexpr size_t sum_bytes = 32;
constexpr size_t tag_bytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

struct sealed_fields {
    unsigned long long opslimit, memlimit;
    unsigned char salt[salt_bytes], nonce[nonce_bytes], check[check_bytes], sum[sum_bytes];
    unsigned char *box;  // ciphertext, malloc'd
    size_t box_length, box_capacity;
};

// What a sealed private file is printed from.
struct sealed_record {
    const sealed_fields *s;
    const elgamal_pubk *pubk;
};

bool parameters_accepted(unsigned long long ops, unsigned long long mem) {
    return ops >= KOLVANE_PASSPHRASE_OPSLIMIT_MIN && ops <= KOLVANE_PASSPHRASE_OPSLIMIT_MAX &&
           mem >= KOLVANE_PASSPHRASE_MEMLIMIT_MIN && mem <= KOLVANE_PASSPHRASE_MEMLIMIT_MAX;
}

void print_hex(text_out *t, const char *label, const unsigned char *bytes, size_t length) {
    char pair[3];
    text_print(t, "%s", label);
    for (size_t i = 0; i < length; ++i) {
        sodium_bin2hex(pair, sizeof pair, bytes + i, 1);
        text_print(t, "%s", pair);
    }
    text_print(t, "\n");
}

void print_header(text_out *t, const sealed_fields *s) {
    text_print(t, "Structure elgamal_privk_sealed\n");
    text_print(t, "argon2id: ops=%llu mem=%llu\n", s->opslimit, s->memlimit);
    print_hex(t, "salt: ", s->salt, salt_bytes);
    print_hex(t, "nonce: ", s->nonce, nonce_bytes);
    print_hex(t, "check: ", s->check, check_bytes);
}

void print_sealed(text_out *t, const sealed_record *r) {
    print_header(t, r->s);
    print_hex(t, "box: ", r->s->box, r->s->box_length);
    print_hex(t, "sum: ", r->s->sum, sum_bytes);
    print_pubk(t, r->pubk);
}

// The text of record in memory from malloc (sodium_malloc for a secret,
// released by sodium_free, which wipes it); nullptr when memory runs out.
template <typename Record>
char *text_of(void (*print)(text_out *, const Record *), const Record *record, size_t *length, bool secret) {
    text_out measure = {nullptr, nullptr, 0, 0, false};
    print(&measure, record);
    if (measure.failed) return nullptr;
    const size_t size = measure.length + 1;
    auto *text = static_cast<char *>(secret ? sodium_malloc(size) : malloc(size));
    if (!text) return nullptr;
    text_out t = {nullptr, text, size, 0, false};
    print(&t, record);
    if (t.failed) {
        secret ? sodium_free(text) : free(text);
        return nullptr;
    }
    *length = measure.length;
    return text;
}

// The sum of the header's text, the box and the public part's text.
bool sum_of(const sealed_fields *s, const elgamal_pubk *pubk, unsigned char (&sum)[sum_bytes]) {
    size_t header_length, pub_length;
    char *header = text_of(print_header, s, &header_length, false);
    char *pub = text_of(print_pubk, pubk, &pub_length, false);
    if (header && pub) {
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, sum_bytes);
        crypto_generichash_update(&state, reinterpret_cast<unsigned char *>(header), header_length);
        crypto_generichash_update(&state, s->box, s->box_length);
        crypto_generichash_update(&state, reinterpret_cast<unsigned char *>(pub), pub_length);
        crypto_generichash_final(&state, sum, sum_bytes);
    }
    free(header);
    free(pub);
    return header && pub;
}

// The associated data: the header's text and the public part's.
char *associated_text(const sealed_fields *s, const elgamal_pubk *pubk, size_t *length) {
    size_t header_length, pub_length;
    char *header = text_of(print_header, s, &header_length, false);
    char *pub = text_of(print_pubk, pubk, &pub_length, false);
    char *both = header && pub ? static_cast<char *>(malloc(header_length + pub_length + 1)) : nullptr;
    if (both) {
        memcpy(both, header, header_length);
        memcpy(both + header_length, pub, pub_length);
        *length = header_length + pub_length;
    }
    free(header);
    free(pub);
    return both;
}

// key and check <- Argon2id of the passphrase under the file's parameters.
bool derive(const sealed_fields *s, const char *passphrase, size_t length,
            unsigned char (&derived)[key_bytes + check_bytes]) {
    return crypto_pwhash(derived, sizeof derived, passphrase, length, s->salt, s->opslimit,
                         static_cast<size_t>(s->memlimit), crypto_pwhash_ALG_ARGON2ID13) == 0;
}

void print_exponent(text_out *t, const elgamal_privk *k) { text_print_secret(t, "a: ", k->a); }

// s <- a fresh salt and nonce, the parameters of p, the check and the box
// of privk's exponent line, and the sum; s->box malloc'd on success.
int seal_private(kolvane_context *ctx, sealed_fields *s, const elgamal_pubk *pubk, const elgamal_privk *privk,
                 const elgamal_passphrase *p) {
    s->box = nullptr;
    if (const int status = sodium_ready(ctx->error)) return status;
    s->opslimit = p->opslimit ? p->opslimit : KOLVANE_PASSPHRASE_OPSLIMIT;
    s->memlimit = p->memlimit ? p->memlimit : KOLVANE_PASSPHRASE_MEMLIMIT;
    if (!parameters_accepted(s->opslimit, s->memlimit) || p->length > KOLVANE_PASSPHRASE_LENGTH_MAX ||
        (!p->text && p->length))
        return fail_text(ctx->error, KOLVANE_ERR_SIZE, "Cannot derive a key with these passphrase parameters!");
    if (const int status = random_bytes(ctx->error, s->salt, salt_bytes)) return status;
    if (const int status = random_bytes(ctx->error, s->nonce, nonce_bytes)) return status;
    unsigned char derived[key_bytes + check_bytes];
    if (!derive(s, p->text ? p->text : "", p->length, derived))
        return fail_text(ctx->error, KOLVANE_ERR_MEMORY, "Cannot derive a key from a passphrase: out of memory!");
    memcpy(s->check, derived + key_bytes, check_bytes);
    size_t plain_length = 0, data_length = 0;
    char *plain = text_of(print_exponent, privk, &plain_length, true);
    char *data = associated_text(s, pubk, &data_length);
    s->box = plain && data ? static_cast<unsigned char *>(malloc(plain_length + tag_bytes)) : nullptr;
    if (s->box) {
        unsigned long long boxed;
        crypto_aead_xchacha20poly1305_ietf_encrypt(s->box, &boxed, reinterpret_cast<unsigned char *>(plain),
                                                   plain_length, reinterpret_cast<unsigned char *>(data),
                                                   data_length, nullptr, s->nonce, derived);
        s->box_length = static_cast<size_t>(boxed);
    }
    sodium_memzero(derived, sizeof derived);
    if (plain) sodium_free(plain);
    free(data);
    if (!s->box || !sum_of(s, pubk, s->sum)) {
        free(s->box);
        s->box = nullptr;
        return fail_text(ctx->error, KOLVANE_ERR_MEMORY, "Cannot seal a private key: out of memory!");
    }
    return 0;
}

// The reader's fields, for its parse.
thread_local sealed_fields *reading_sealed = nullptr;

bool read_hex(FILE *in, const char *label, unsigned char *out, size_t max, size_t *got) {
    if (!input_match(in, label)) return false;
    size_t n = 0;
    int high = -1, ch;
    while ((ch = getc(in)) != EOF && isxdigit(ch)) {
        const int value = ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10;
        if (high < 0) {
            if (n == max) return false;
            high = value;
        } else {
            out[n++] = static_cast<unsigned char>(high << 4 | value);
            high = -1;
        }
    }
    if (ch != EOF) ungetc(ch, in);
    *got = n;
    return high < 0;
}

// A count in decimal digits after label: at most 19 digits, so that it
// cannot overflow (a larger one is refused by the ceiling anyway).
bool read_count(FILE *in, const char *label, unsigned long long *value) {
    if (!input_match(in, label)) return false;
    unsigned long long v = 0;
    int digits = 0, ch;
    while ((ch = getc(in)) != EOF && ch >= '0' && ch <= '9') {
        if (++digits > 19) return false;
        v = v * 10 + static_cast<unsigned>(ch - '0');
    }
    if (ch != EOF) ungetc(ch, in);
    *value = v;
    return digits > 0;
}

bool read_hex_exact(FILE *in, const char *label, unsigned char *out, size_t length) {
    size_t got;
    return read_hex(in, label, out, length, &got) && got == length;
}

// A private file in the clear (its exponent and public part read) or
// under a passphrase (its fields into reading_sealed, and its public
// part); which one is told by reading_sealed->box_length: 0 for the
// clear, as a box is never empty.
int parse_any_pair(kolvane_context *ctx, FILE *in) {
    sealed_fields *s = reading_sealed;
    s->box_length = 0;
    const bool header = input_match(in, "Structure elgamal_privk");
    if (!header || !sealed_header_follows(in)) {
        if (header) input_match(in, "\n");
        if (!input_integer(in, "a: %Zd\n", ctx->upper->x, limit_bits(ctx), limit_digits(ctx)))
            return fail_member(ctx->error, 'a');
        return parse_key_text(ctx, in);
    }
    if (!read_count(in, " argon2id: ops=", &s->opslimit) || !read_count(in, " mem=", &s->memlimit))
        return fail_member(ctx->error, 'p');
    if (!read_hex_exact(in, " salt: ", s->salt, salt_bytes)) return fail_member(ctx->error, 's');
    if (!read_hex_exact(in, " nonce: ", s->nonce, nonce_bytes)) return fail_member(ctx->error, 'n');
    if (!read_hex_exact(in, " check: ", s->check, check_bytes)) return fail_member(ctx->error, 'k');
    if (!read_hex(in, " box: ", s->box, s->box_capacity, &s->box_length) || s->box_length <= tag_bytes)
        return fail_member(ctx->error, 'b');
    if (!read_hex_exact(in, " sum: ", s->sum, sum_bytes)) return fail_member(ctx->error, 'm');
    input_match(in, "\n");
    return parse_key_text(ctx, in);
}

int parse_exponent(kolvane_context *ctx, FILE *in) {
    if (!input_integer(in, "a: %Zd\n", ctx->upper->x, limit_bits(ctx), limit_digits(ctx)))
        return fail_member(ctx->error, 'a');
    return 0;
}

// The public part read into the context's key record, seen as a key.
elgamal_pubk read_public_part(kolvane_context *ctx) {
    const upper_block &u = *ctx->upper;
    elgamal_pubk k;
    *k.D = *u.D;
    k.c = u.c;
    k.a = u.a;
    return k;
}

// After the parse of a sealed file: its parameters and sum checked, then
// (privk not null) the passphrase, and the exponent into ctx's record.
int open_sealed(kolvane_context *ctx, const sealed_fields *s, const char *path, bool wants_private,
                const char *passphrase, size_t length) {
    if (!parameters_accepted(s->opslimit, s->memlimit))
        return fail_path(ctx->error, KOLVANE_ERR_FORMAT, "load", path, 0, "its passphrase parameters are refused");
    const elgamal_pubk pub = read_public_part(ctx);
    unsigned char sum[sum_bytes];
    if (!sum_of(s, &pub, sum)) return fail_text(ctx->error, KOLVANE_ERR_MEMORY, "Cannot read a buffer: out of memory!");
    if (sodium_memcmp(sum, s->sum, sum_bytes) != 0)
        return fail_path(ctx->error, KOLVANE_ERR_AUTH, "load", path, 0, "it is damaged");
    if (!wants_private) return 0;
    if (!passphrase) return fail_path(ctx->error, KOLVANE_ERR_PASSPHRASE, "load", path, 0, "it is protected by a passphrase");
    if (length > KOLVANE_PASSPHRASE_LENGTH_MAX)
        return fail_path(ctx->error, KOLVANE_ERR_PASSPHRASE, "load", path, 0, "wrong passphrase");
    unsigned char derived[key_bytes + check_bytes];
    if (!derive(s, passphrase, length, derived))
        return fail_text(ctx->error, KOLVANE_ERR_MEMORY, "Cannot derive a key from a passphrase: out of memory!");
    int status = 0;
    if (sodium_memcmp(derived + key_bytes, s->check, check_bytes) != 0)
        status = fail_path(ctx->error, KOLVANE_ERR_PASSPHRASE, "load", path, 0, "wrong passphrase");
    size_t data_length = 0;
    char *data = status ? nullptr : associated_text(s, &pub, &data_length);
    auto *plain = data ? static_cast<unsigned char *>(sodium_malloc(s->box_length)) : nullptr;
    if (!status && !plain) status = fail_text(ctx->error, KOLVANE_ERR_MEMORY, "Cannot read a buffer: out of memory!");
    unsigned long long plain_length = 0;
    if (!status && crypto_aead_xchacha20poly1305_ietf_decrypt(
                       plain, &plain_length, nullptr, s->box, s->box_length,
                       reinterpret_cast<unsigned char *>(data), data_length, s->nonce, derived) != 0)
        status = fail_path(ctx->error, KOLVANE_ERR_AUTH, "load", path, 0, "it is damaged");
    sodium_memzero(derived, sizeof derived);
    free(data);
    if (!status) {
        // The exponent's line is read by the very code that reads it in the
        // clear; the reader's own records keep the public part meanwhile.
        status = read_record(ctx, {nullptr, reinterpret_cast<char *>(plain), static_cast<size_t>(plain_length)},
                             parse_exponent);
        if (status) status = fail_path(ctx->error, KOLVANE_ERR_AUTH, "load", path, 0, "it is damaged");
    }
    if (plain) sodium_free(plain);
    return status;
}

int read_pair_passphrase(kolvane_context *ctx, elgamal_pubk *pubk, elgamal_privk *privk, const char *path,
                         const char *passphrase, size_t length) {
    if (const int status = sodium_ready(ctx->error)) return status;
    sealed_fields s;
    s.box_capacity = limit_digits(ctx) + 8 + tag_bytes;
    s.box = static_cast<unsigned char *>(malloc(s.box_capacity));
    if (!s.box) return fail_text(ctx->error, KOLVANE_ERR_MEMORY, "Cannot read a buffer: out of memory!");
    reading_sealed = &s;
    int status = read_record(ctx, {path, nullptr, 0}, parse_any_pair);
    reading_sealed = nullptr;
    const bool sealed = s.box_length != 0;
    if (status == 0 && sealed) status = open_sealed(ctx, &s, path, privk != nullptr, passphrase, length);
    free(s.box);
    if (status == 0 && (privk || !sealed) && !read_pair_matches(ctx))
        status = fail_path(ctx->error, KOLVANE_ERR_KEY, "load", path, 0, "its keys do not match");
    if (status == 0) {
        if (privk) mpz_set(privk->a, ctx->upper->x);
        take_pubk(ctx, pubk);
    }
    wipe(ctx->upper->x);
    return status;
}

// The private file's text: under a passphrase, or in the clear with its
// public part.
int print_private_file(kolvane_context *ctx, output *o, const elgamal_pubk *pubk, const elgamal_privk *privk,
                       const elgamal_passphrase *p) {
    if (!p) {
        text_out t = {o, nullptr, 0, 0, false};
        print_privk(&t, privk);
        print_to(o, print_pubk, pubk);
        return 0;
    }
    sealed_fields s;
    if (const int status = seal_private(ctx, &s, pubk, privk, p)) return status;
    text_out t = {o, nullptr, 0, 0, false};
    const sealed_record r = {&s, pubk};
    print_sealed(&t, &r);
    free(s.box);
    return 0;
}

int write_private_file(kolvane_context *ctx, const elgamal_pubk *pubk, const elgamal_privk *privk,
                       const char *path, const elgamal_passphrase *p) {
    if (check_pair(ctx, pubk, privk->a) != pair_ok)
        return fail_text(ctx->error, KOLVANE_ERR_KEY, "Cannot write a key pair whose keys do not match!");
    output o;
    if (const int status = output_open(&o, ctx->error, path, file_access::owner_only)) return status;
    if (const int status = print_private_file(ctx, &o, pubk, privk, p)) {
        output_discard(&o);
        return status;
    }
    if (const int status = output_finish(&o)) return status;
    return output_commit(&o);
}

}  // namespace

extern "C" {

int kolvane_elgamal_keypair_read_passphrase(kolvane_context *ctx, elgamal_pubk *pubk, elgamal_privk *privk,
                                            const char *priv_path, const char *passphrase, size_t length) {
    return with_stack_wiped([&] { return read_pair_passphrase(ctx, pubk, privk, priv_path, passphrase, length); });
}

int kolvane_elgamal_private_file_write(kolvane_context *ctx, const elgamal_pubk *pubk, const elgamal_privk *privk,
                                       const char *path, const elgamal_passphrase *p) {
    return with_stack_wiped([&] { return write_private_file(ctx, pubk, privk, path, p); });
}

}  // extern "C"
