// The public-key and private-key files: a header line, then one line per
// member in GMP's decimal form.  Writer and reader of a file use the same
// format strings, so what a writer produced reads back to the same integers.
#include "elgamal/keyfile.h"

#include <cstring>
#include <initializer_list>

#include "classgroup/internal.h"
#include "classgroup/regular.h"
#include "base/error.h"
#include "io/file_in.h"
#include "elgamal/key_check.h"
#include "kolvane/elgamal.h"

using namespace kolvane;

namespace {

elgamal_pubk scratch_pubk;  // the public key being read
mpz_t scratch_x;            // the private exponent being read

}  // namespace

// Of the size of every value read, so that no read allocates, and a
// private exponent never leaves copies of itself in released storage.
KOLVANE_STARTUP(keyfile_startup) {
    for (mpz_ptr x : {scratch_pubk.D, scratch_pubk.c.a, scratch_pubk.c.b, scratch_pubk.a.a,
                      scratch_pubk.a.b, scratch_x})
        mpz_init2(x, input_capacity);
}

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

}  // namespace

namespace kolvane {

int pubk_prepare(output *o, const elgamal_pubk *k, const char *path) {
    if (const int status = output_open(o, path, file_access::ordinary)) return status;
    output_print(o, "Structure elgamal_pubk\n");
    output_print(o, "D: %Zd\n", k->D);
    output_print(o, "c: (%Zd,%Zd)\n", k->c.a, k->c.b);
    output_print(o, "a: (%Zd,%Zd)\n", k->a.a, k->a.b);
    return output_finish(o);
}

int privk_prepare(output *o, const elgamal_privk *k, const char *path) {
    if (const int status = output_open(o, path, file_access::owner_only)) return status;
    output_print(o, "Structure elgamal_privk\n");
    output_print(o, "a: %Zd\n", k->a);
    return output_finish(o);
}

}  // namespace kolvane

extern "C" {

int elgamal_pubk_write(const elgamal_pubk *k, const char *path) {
    output o;
    const int status = pubk_prepare(&o, k, path);
    return status != 0 ? status : output_commit(&o);
}

int elgamal_privk_write(const elgamal_privk *k, const char *path) {
    output o;
    const int status = privk_prepare(&o, k, path);
    return status != 0 ? status : output_commit(&o);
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
    if (!in) return fail_path(KOLVANE_ERR_OPEN, "open", path);
    const int status = read_pubk(in);
    fclose(in);
    if (status != 0) return status;
    mpz_set(k->D, scratch_pubk.D);
    copy_form(&k->c, &scratch_pubk.c);
    copy_form(&k->a, &scratch_pubk.a);
    return 0;
}

int elgamal_privk_read(elgamal_privk *k, const char *path) {
    FILE *in = input_open(path);
    if (!in) return fail_path(KOLVANE_ERR_OPEN, "open", path);
    const int status = read_privk(in);
    fclose(in);
    if (status == 0) mpz_set(k->a, scratch_x);
    wipe(scratch_x);  // the last private exponent read stays nowhere
    return status;
}

}  // extern "C"
