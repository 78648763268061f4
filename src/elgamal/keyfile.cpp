// The public-key and private-key files: a header line, then one line per
// member in GMP's decimal form; and the pair of them, written together.
// Writer and reader of a file use the same format strings, so what a writer
// produced reads back to the same integers.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "classgroup/internal.h"
#include "classgroup/regular.h"
#include "base/error.h"
#include "io/file_in.h"
#include "io/file_out.h"
#include "elgamal/key_check.h"
#include "elgamal/precomp.h"
#include "kolvane/elgamal.h"

using namespace kolvane;

namespace {

elgamal_pubk scratch_pubk;  // the public key being read
mpz_t scratch_x;            // the private exponent being read
qform power, reduced;       // c^x and the a of a pair being read, to compare

}  // namespace

// Of the size of every value read, so that no read allocates, and a
// private exponent never leaves copies of itself in released storage.
KOLVANE_STARTUP(keyfile_startup) {
    for (mpz_ptr x : {scratch_pubk.D, scratch_pubk.c.a, scratch_pubk.c.b, scratch_pubk.a.a,
                      scratch_pubk.a.b, scratch_x, power.a, power.b, reduced.a, reduced.b})
        mpz_init2(x, input_capacity);
}

// The handle of a pair being written: both files open from
// elgamal_keypair_open on, written and put in place by the commit.
struct elgamal_keypair_file {
    kolvane::output pub, priv;
    unsigned flags;
};

namespace {

void copy_form(qform *r, const qform *f) {
    mpz_set(r->a, f->a);
    mpz_set(r->b, f->b);
}

int read_pubk(FILE *in) {
    elgamal_pubk *k = &scratch_pubk;
    input_match(in, "Structure elgamal_pubk\n");
    if (!input_integer(in, "D: %Zd\n", k->D, KOLVANE_MAX_DISC_BITS) || !is_accepted_disc(k->D))
        return fail_member('D');
    const size_t bits = mpz_sizeinbase(k->D, 2);
    if (!input_form(in, "c: (%Zd,%Zd)\n", &k->c, bits) || !is_accepted_key_form(&k->c, k->D))
        return fail_member('c');
    if (!input_form(in, "a: (%Zd,%Zd)\n", &k->a, bits) || !is_accepted_key_form(&k->a, k->D))
        return fail_member('a');
    return 0;
}

int read_privk(FILE *in) {
    input_match(in, "Structure elgamal_privk\n");
    if (!input_integer(in, "a: %Zd\n", scratch_x, KOLVANE_MAX_DISC_BITS)) return fail_member('a');
    return 0;
}

// The scratch key's a is c^x for the scratch exponent: by the
// exponentiation for secret exponents, under the key's bound, with D made
// current.  c^x is reduced, the a from the file may not be.
bool scratch_pair_matches() {
    disc_set_current(scratch_pubk.D);
    qform_pow_regular(&power, &scratch_pubk.c, scratch_x, secret_exponent_bits(scratch_pubk.D));
    qform_reduce(&reduced, &scratch_pubk.a);
    const bool same = mpz_cmp(power.a, reduced.a) == 0 && mpz_cmp(power.b, reduced.b) == 0;
    wipe_form(&power);
    return same;
}

void print_pubk(output *o, const elgamal_pubk *k) {
    output_print(o, "Structure elgamal_pubk\n");
    output_print(o, "D: %Zd\n", k->D);
    output_print(o, "c: (%Zd,%Zd)\n", k->c.a, k->c.b);
    output_print(o, "a: (%Zd,%Zd)\n", k->a.a, k->a.b);
}

void print_privk(output *o, const elgamal_privk *k) {
    output_print(o, "Structure elgamal_privk\n");
    output_print_secret(o, "a: ", k->a);
}

}  // namespace

extern "C" {

int elgamal_pubk_write(const elgamal_pubk *k, const char *path) {
    output o;
    if (const int status = output_open(&o, path, file_access::ordinary)) return status;
    print_pubk(&o, k);
    if (const int status = output_finish(&o)) return status;
    return output_commit(&o);
}

int elgamal_privk_write(const elgamal_privk *k, const char *path) {
    output o;
    if (const int status = output_open(&o, path, file_access::owner_only)) return status;
    print_privk(&o, k);
    if (const int status = output_finish(&o)) return status;
    return output_commit(&o);
}

int elgamal_keypair_open(elgamal_keypair_file **f, const char *pub_path, const char *priv_path,
                         unsigned flags) {
    *f = nullptr;
    // malloc rather than operator new: the library needs no C++ run-time
    // library.
    auto *pair = static_cast<elgamal_keypair_file *>(malloc(sizeof(elgamal_keypair_file)));
    if (!pair) return fail_path(KOLVANE_ERR_OPEN, "open", pub_path, ENOMEM);
    const bool fresh = flags & KOLVANE_PAIR_NO_REPLACE;
    int status = output_open(&pair->pub, pub_path, file_access::ordinary, fresh);
    if (status == 0) {
        status = output_open(&pair->priv, priv_path, file_access::owner_only, fresh);
        if (status != 0) output_discard(&pair->pub);
    }
    if (status != 0) {
        free(pair);
        return status;
    }
    pair->flags = flags;
    *f = pair;
    return 0;
}

int elgamal_keypair_commit(elgamal_keypair_file *f, const elgamal_pubk *pubk,
                           const elgamal_privk *privk) {
    if (!f) return fail_text(KOLVANE_ERR_OPEN, "Cannot write a key pair that was not opened!");
    print_pubk(&f->pub, pubk);
    int status = output_finish(&f->pub);
    if (status != 0) {
        output_discard(&f->priv);
    } else {
        print_privk(&f->priv, privk);
        if (f->flags & KOLVANE_PAIR_PUBLIC_IN_PRIVATE) print_pubk(&f->priv, pubk);
        status = output_finish(&f->priv);
        status = status != 0 ? (output_discard(&f->pub), status) : output_commit_pair(&f->pub, &f->priv);
    }
    free(f);
    return status;
}

void elgamal_keypair_discard(elgamal_keypair_file *f) {
    if (!f) return;
    output_discard(&f->pub);
    output_discard(&f->priv);
    free(f);
}

int elgamal_keypair_write(const elgamal_pubk *pubk, const elgamal_privk *privk,
                          const char *pub_path, const char *priv_path, unsigned flags) {
    elgamal_keypair_file *f;
    if (const int status = elgamal_keypair_open(&f, pub_path, priv_path, flags)) return status;
    return elgamal_keypair_commit(f, pubk, privk);
}

void elgamal_pubk_save(const elgamal_pubk *k, const char *path) {
    exit_on_failure(elgamal_pubk_write(k, path));
}

void elgamal_privk_save(const elgamal_privk *k, const char *path) {
    exit_on_failure(elgamal_privk_write(k, path));
}

// The exiting forms of the readers below.
void elgamal_pubk_load(elgamal_pubk *k, const char *path) {
    exit_on_failure(elgamal_pubk_read(k, path));
}

void elgamal_privk_load(elgamal_privk *k, const char *path) {
    exit_on_failure(elgamal_privk_read(k, path));
}

// A key file is outside input: D must be a negative discriminant and both
// forms primitive positive definite forms of it, or later arithmetic on
// them could divide by zero or never finish, and every member is bounded.
// The members are read into the scratch key and copied into the caller's
// only when all of them are accepted.
int elgamal_pubk_read(elgamal_pubk *k, const char *path) {
    FILE *in = input_open(path);
    if (!in) return fail_path(KOLVANE_ERR_OPEN, "open", path, errno);
    const int status = read_pubk(in);
    input_close(in);
    if (status != 0) return status;
    mpz_set(k->D, scratch_pubk.D);
    copy_form(&k->c, &scratch_pubk.c);
    copy_form(&k->a, &scratch_pubk.a);
    return 0;
}

int elgamal_privk_read(elgamal_privk *k, const char *path) {
    FILE *in = input_open(path);
    if (!in) return fail_path(KOLVANE_ERR_OPEN, "open", path, errno);
    const int status = read_privk(in);
    input_close(in);
    if (status == 0) mpz_set(k->a, scratch_x);
    wipe(scratch_x);  // the last private exponent read stays nowhere
    return status;
}

// The private part first, as elgamal_privk_read reads it, then the public
// part as elgamal_pubk_read does; the two must make one pair.
int elgamal_keypair_read(elgamal_pubk *pubk, elgamal_privk *privk, const char *priv_path) {
    FILE *in = input_open(priv_path);
    if (!in) return fail_path(KOLVANE_ERR_OPEN, "open", priv_path, errno);
    int status = read_privk(in);
    if (status == 0) status = read_pubk(in);
    input_close(in);
    if (status == 0 && !scratch_pair_matches())
        status = fail_path(KOLVANE_ERR_KEY, "load", priv_path, 0, "its keys do not match");
    if (status == 0) {
        mpz_set(privk->a, scratch_x);
        mpz_set(pubk->D, scratch_pubk.D);
        copy_form(&pubk->c, &scratch_pubk.c);
        copy_form(&pubk->a, &scratch_pubk.a);
    }
    wipe(scratch_x);
    return status;
}

}  // extern "C"
