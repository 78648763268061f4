// The public-key and private-key files: a header line, then one line per
// member in GMP's decimal form.  Writer and reader of a file use the same
// format strings, so what a writer produced reads back to the same integers.
#include "elgamal/keyfile.h"

#include "classgroup/internal.h"
#include "elgamal/error.h"
#include "elgamal/file_io.h"
#include "kolvane/elgamal.h"

using namespace kolvane;

namespace kolvane {

int pubk_prepare(output *o, const elgamal_pubk *k, const char *path) {
    if (const int status = output_open(o, path, file_access::ordinary)) return status;
    output_check(o, fputs("Structure elgamal_pubk\n", o->stream));
    output_check(o, gmp_fprintf(o->stream, "D: %Zd\n", k->D));
    output_form(o, "c: (%Zd,%Zd)\n", &k->c);
    output_form(o, "a: (%Zd,%Zd)\n", &k->a);
    return output_finish(o);
}

int privk_prepare(output *o, const elgamal_privk *k, const char *path) {
    if (const int status = output_open(o, path, file_access::owner_only)) return status;
    output_check(o, fputs("Structure elgamal_privk\n", o->stream));
    output_check(o, gmp_fprintf(o->stream, "a: %Zd\n", k->a));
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

// A key file is outside input: D must be a negative discriminant and both
// forms primitive positive definite forms of it, or later arithmetic on
// them could divide by zero or never finish.
void elgamal_pubk_load(elgamal_pubk *k, const char *path) {
    FILE *in = input_open(path);
    input_match(in, "Structure elgamal_pubk\n");
    input_integer(in, "D: %Zd\n", k->D, 'D');
    if (!is_negative_discriminant(k->D)) input_fail('D');
    input_form(in, "c: (%Zd,%Zd)\n", &k->c, 'c');
    if (!is_primitive_form(&k->c, k->D)) input_fail('c');
    input_form(in, "a: (%Zd,%Zd)\n", &k->a, 'a');
    if (!is_primitive_form(&k->a, k->D)) input_fail('a');
    fclose(in);
}

void elgamal_privk_load(elgamal_privk *k, const char *path) {
    FILE *in = input_open(path);
    input_match(in, "Structure elgamal_privk\n");
    input_integer(in, "a: %Zd\n", k->a, 'a');
    fclose(in);
}

}  // extern "C"
