// The ciphertext file: a header line, the form g in GMP's decimal form and
// the 20 bytes of C as blank-separated pairs of upper-case hexadecimal
// digits.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "classgroup/internal.h"
#include "base/error.h"
#include "io/file_in.h"
#include "io/file_out.h"
#include "kolvane/elgamal.h"

using namespace kolvane;

namespace {

elgamal_enc scratch;  // the ciphertext being read, copied out when accepted

}  // namespace

// Of the size of every value read, so that no read allocates.
KOLVANE_STARTUP(encfile_startup) {
    mpz_init2(scratch.g.a, input_capacity);
    mpz_init2(scratch.g.b, input_capacity);
}

namespace {

// True when the next character of the input is a hexadecimal digit; it
// stays unread.
bool hex_digit_follows(FILE *in) {
    const int c = getc(in);
    ungetc(c, in);
    return c != EOF && isxdigit(c);
}

// g is outside input; decryption tests it in full against the key's D,
// here only its leading coefficient must be positive, and both
// coefficients must fit the largest discriminant.  Each value of C keeps
// the low eight bits of what %X converts.
int read_enc(FILE *in) {
    input_match(in, "Structure elgamal_enc\n");
    if (!input_form(in, "g: (%Zd,%Zd)\n", &scratch.g, KOLVANE_MAX_DISC_BITS) ||
        mpz_sgn(scratch.g.a) <= 0)
        return fail_member('g');
    input_match(in, "C:");
    for (uint8_t &byte : scratch.C) {
        // At most 19 characters: a sign, "0x" and the 16 digits of an
        // unsigned long, beyond which the conversion saturates.  A value
        // that goes on is refused at its first digit too many.
        unsigned value;
        if (fscanf(in, "%19X", &value) != 1 || hex_digit_follows(in)) return fail_member('C');
        byte = static_cast<uint8_t>(value);
    }
    return 0;
}

}  // namespace

extern "C" {

int elgamal_enc_write(const elgamal_enc *e, const char *path) {
    output o;
    if (const int status = output_open(&o, path, file_access::ordinary)) return status;
    output_print(&o, "Structure elgamal_enc\n");
    output_print(&o, "g: (%Zd,%Zd)\n", e->g.a, e->g.b);
    output_print(&o, "C:");
    for (const uint8_t byte : e->C) output_print(&o, " %02X", static_cast<unsigned>(byte));
    output_print(&o, "\n");
    if (const int status = output_finish(&o)) return status;
    return output_commit(&o);
}

void elgamal_enc_save(const elgamal_enc *e, const char *path) {
    exit_on_failure(elgamal_enc_write(e, path));
}

void elgamal_enc_load(elgamal_enc *e, const char *path) {
    exit_on_failure(elgamal_enc_read(e, path));
}

int elgamal_enc_read(elgamal_enc *e, const char *path) {
    FILE *in = input_open(path);
    if (!in) return fail_path(KOLVANE_ERR_OPEN, "open", path, errno);
    const int status = read_enc(in);
    input_close(in);
    if (status != 0) return status;
    mpz_set(e->g.a, scratch.g.a);
    mpz_set(e->g.b, scratch.g.b);
    memcpy(e->C, scratch.C, sizeof e->C);
    return 0;
}

}  // extern "C"
