// elgamal_pubk_read on arbitrary bytes: it returns 0 or KOLVANE_ERR_MEMBER
// with a member's message (KOLVANE_ERR_KEY with the line reader's for a
// text holding the one-line form) and the record untouched; a key it accepts is
// taken by encryption, and written and read again gives the same integers.
#include <cctype>
#include <cstring>
#include <string>

#include "kolvane/elgamal.h"
#include "files.h"

namespace {

fuzz::memory_file input("pubk");
fuzz::written_file copy("pubk");

void set_sentinel(elgamal_pubk *k) {
    mpz_set_si(k->D, -7777);
    mpz_set_ui(k->c.a, 11);
    mpz_set_si(k->c.b, -13);
    mpz_set_ui(k->a.a, 17);
    mpz_set_si(k->a.b, 19);
}

bool is_sentinel(const elgamal_pubk *k) {
    return mpz_cmp_si(k->D, -7777) == 0 && mpz_cmp_ui(k->c.a, 11) == 0 &&
           mpz_cmp_si(k->c.b, -13) == 0 && mpz_cmp_ui(k->a.a, 17) == 0 &&
           mpz_cmp_si(k->a.b, 19) == 0;
}

bool same(const elgamal_pubk *x, const elgamal_pubk *y) {
    return mpz_cmp(x->D, y->D) == 0 && mpz_cmp(x->c.a, y->c.a) == 0 &&
           mpz_cmp(x->c.b, y->c.b) == 0 && mpz_cmp(x->a.a, y->a.a) == 0 &&
           mpz_cmp(x->a.b, y->a.b) == 0;
}

// Whether the text, after white space, starts as a one-line key does.
bool is_line(const uint8_t *data, size_t size) {
    size_t i = 0;
    while (i < size && isspace(data[i])) ++i;
    const size_t n = sizeof KOLVANE_PUBK_LINE_PREFIX - 1;
    return size - i >= n && memcmp(data + i, KOLVANE_PUBK_LINE_PREFIX, n) == 0;
}

const std::string line_message = "Cannot read a one-line public key";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    elgamal_pubk k, again;
    elgamal_pubk_init(&k);
    elgamal_pubk_init(&again);
    set_sentinel(&k);
    const int status = elgamal_pubk_read(&k, input.hold(data, size));
    if (status != 0) {
        if (is_line(data, size)) {
            // A text holding the one-line form is the line reader's.
            fuzz::require(status == KOLVANE_ERR_KEY, "a refused line is a key failure");
            fuzz::require(std::string(kolvane_error_message()).rfind(line_message, 0) == 0, "line message");
        } else {
            fuzz::require(status == KOLVANE_ERR_MEMBER, "a refusal is a member failure");
            fuzz::require(fuzz::is_member_message(kolvane_error_message(), "Dca"), "member message");
        }
        fuzz::require(is_sentinel(&k), "a refused read leaves the record");
    } else {
        elgamal_pubk_save(&k, copy.path());
        fuzz::require(elgamal_pubk_read(&again, copy.path()) == 0, "a written key reads back");
        fuzz::require(same(&k, &again), "the same integers read back");
        // Encryption takes every key the reader accepts; only small ones
        // here, for the speed of the run.
        if (mpz_sizeinbase(k.D, 2) <= 256) {
            const uint8_t message[20] = {0};
            elgamal_enc e;
            elgamal_enc_init(&e);
            fuzz::require(elgamal_encrypt(&k, message, &e) == 0, "encryption takes the key");
            elgamal_enc_clear(&e);
        }
    }
    elgamal_pubk_clear(&again);
    elgamal_pubk_clear(&k);
    return 0;
}
