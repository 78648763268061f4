// elgamal_enc_read on arbitrary bytes: it returns 0 or KOLVANE_ERR_MEMBER
// with member g's or C's message and the record untouched; a ciphertext it
// accepts is bounded, and written and read again gives the same record.
#include <cstring>

#include "kolvane/elgamal.h"
#include "files.h"

namespace {

// Both files are made once per process and reused for every input; hold() empties this one before
// writing the next bytes.
fuzz::memory_file input("enc");
fuzz::written_file copy("enc");

}  // namespace

// Fills the record with known values, reads the input over it, then checks either that nothing
// changed or that the accepted ciphertext survives being written and read again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    elgamal_enc e, again;
    elgamal_enc_init(&e);
    elgamal_enc_init(&again);
    // Nonzero values, with b negative, make a partial write, a cleared field or a lost sign
    // visible after a refusal.
    mpz_set_ui(e.g.a, 31);
    mpz_set_si(e.g.b, -37);
    memset(e.C, 0x5A, sizeof e.C);
    const uint8_t untouched[20] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A,
                                   0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
    const int status = elgamal_enc_read(&e, input.hold(data, size));
    if (status != 0) {
        fuzz::require(status == KOLVANE_ERR_MEMBER, "a refusal is a member failure");
        fuzz::require(fuzz::is_member_message(kolvane_error_message(), "gC"), "member message");
        fuzz::require(mpz_cmp_ui(e.g.a, 31) == 0 && mpz_cmp_si(e.g.b, -37) == 0 &&
                          memcmp(e.C, untouched, 20) == 0,
                      "a refused read leaves the record");
    } else {
        // The sign of b is free, since mpz_sizeinbase measures the absolute value, and b = 0
        // counts as one bit.
        fuzz::require(mpz_sgn(e.g.a) > 0 && mpz_sizeinbase(e.g.a, 2) <= KOLVANE_MAX_DISC_BITS &&
                          mpz_sizeinbase(e.g.b, 2) <= KOLVANE_MAX_DISC_BITS,
                      "bounded g");
        elgamal_enc_save(&e, copy.path());
        // again is still as initialised here, so the match below can only come from the file.
        fuzz::require(elgamal_enc_read(&again, copy.path()) == 0, "a written ciphertext reads back");
        fuzz::require(mpz_cmp(e.g.a, again.g.a) == 0 && mpz_cmp(e.g.b, again.g.b) == 0 &&
                          memcmp(e.C, again.C, 20) == 0,
                      "the same ciphertext reads back");
    }
    elgamal_enc_clear(&again);
    elgamal_enc_clear(&e);
    return 0;
}
