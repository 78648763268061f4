// The hashing layout of integers and forms.
#include "elgamal/layout.h"

#include "base/check.h"
#include "classgroup/regular.h"

namespace {

// The magnitude of an integer as 32-bit words for the digest.  Its bytes are
// the limb storage of a module integer, so the buffer grows with the largest
// integer hashed and is never allocated per call.
mpz_t layout;

}  // namespace

KOLVANE_STARTUP(layout_startup) { mpz_init(layout); }

namespace kolvane {

void feed_integer(byte_sink sink, const mpz_t x) {
    const size_t n = mpz_sgn(x) == 0 ? 0 : (mpz_sizeinbase(x, 2) + 31) / 32;
    const uint32_t size_word =
        static_cast<uint32_t>(mpz_sgn(x) < 0 ? -static_cast<int32_t>(n) : static_cast<int32_t>(n));
    const uint8_t size_bytes[4] = {
        static_cast<uint8_t>(size_word), static_cast<uint8_t>(size_word >> 8),
        static_cast<uint8_t>(size_word >> 16), static_cast<uint8_t>(size_word >> 24)};
    sink.feed(sink.state, size_bytes, 4);
    if (n == 0) return;
    const size_t limbs = (4 * n + sizeof(mp_limb_t) - 1) / sizeof(mp_limb_t);
    uint8_t *bytes = reinterpret_cast<uint8_t *>(mpz_limbs_write(layout, static_cast<mp_size_t>(limbs)));
    size_t words;
    mpz_export(bytes, &words, -1, 4, -1, 0, x);
    sink.feed(sink.state, bytes, 4 * words);
    mpz_limbs_finish(layout, 0);
}

void feed_form(byte_sink sink, const qform *f) {
    feed_integer(sink, f->a);
    feed_integer(sink, f->b);
}

void wipe_layout() { wipe(layout); }

#ifdef KOLVANE_TESTING
bool layout_is_wiped() { return is_wiped(layout); }
#endif

}  // namespace kolvane
