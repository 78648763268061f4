// The ciphertext file: a header line, the form g in GMP's decimal form and
// the 20 bytes of C as blank-separated pairs of upper-case hexadecimal
// digits.
#include <cstdint>

#include "elgamal/error.h"
#include "elgamal/file_io.h"
#include "elgamal/file_out.h"
#include "kolvane/elgamal.h"

using namespace kolvane;

extern "C" {

int elgamal_enc_write(const elgamal_enc *e, const char *path) {
    output o;
    if (const int status = output_open(&o, path, file_access::ordinary)) return status;
    output_check(&o, fputs("Structure elgamal_enc\n", o.stream));
    output_form(&o, "g: (%Zd,%Zd)\n", &e->g);
    output_check(&o, fputs("C:", o.stream));
    for (const uint8_t byte : e->C)
        output_check(&o, fprintf(o.stream, " %02X", static_cast<unsigned>(byte)));
    output_check(&o, fputc('\n', o.stream));
    if (const int status = output_finish(&o)) return status;
    return output_commit(&o);
}

void elgamal_enc_save(const elgamal_enc *e, const char *path) {
    exit_on_failure(elgamal_enc_write(e, path));
}

// g is outside input; decryption tests it in full against the key's D,
// here only its leading coefficient must be positive.  Each value of C
// keeps the low eight bits of what %X converts.
void elgamal_enc_load(elgamal_enc *e, const char *path) {
    FILE *in = input_open(path);
    input_match(in, "Structure elgamal_enc\n");
    input_form(in, "g: (%Zd,%Zd)\n", &e->g, 'g');
    if (mpz_sgn(e->g.a) <= 0) input_fail('g');
    input_match(in, "C:");
    for (uint8_t &byte : e->C) {
        unsigned value;
        if (fscanf(in, "%X", &value) != 1) input_fail('C');
        byte = static_cast<uint8_t>(value);
    }
    fclose(in);
}

}  // extern "C"
