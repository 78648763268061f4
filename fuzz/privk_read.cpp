// elgamal_privk_read on arbitrary bytes: it returns 0 or KOLVANE_ERR_MEMBER
// with member a's message and the record untouched; an exponent it accepts
// has at most KOLVANE_MAX_DISC_BITS bits and reads back the same.
#include "kolvane/elgamal.h"
#include "files.h"

namespace {

fuzz::memory_file input("privk");
fuzz::written_file copy("privk");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    elgamal_privk x, again;
    elgamal_privk_init(&x);
    elgamal_privk_init(&again);
    mpz_set_ui(x.a, 424242);
    const int status = elgamal_privk_read(&x, input.hold(data, size));
    if (status != 0) {
        fuzz::require(status == KOLVANE_ERR_MEMBER, "a refusal is a member failure");
        fuzz::require(fuzz::is_member_message(kolvane_error_message(), "a"), "member message");
        fuzz::require(mpz_cmp_ui(x.a, 424242) == 0, "a refused read leaves the record");
    } else {
        fuzz::require(mpz_sizeinbase(x.a, 2) <= KOLVANE_MAX_DISC_BITS, "bounded exponent");
        elgamal_privk_save(&x, copy.path());
        fuzz::require(elgamal_privk_read(&again, copy.path()) == 0, "a written key reads back");
        fuzz::require(mpz_cmp(x.a, again.a) == 0, "the same exponent reads back");
    }
    elgamal_privk_clear(&again);
    elgamal_privk_clear(&x);
    return 0;
}
