// Secrets from the kernel's generator, and their wiping.
#include "base/secret.h"

#include <sodium.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "base/error.h"
#include "kolvane/error.h"

namespace kolvane {

#ifdef KOLVANE_TESTING
__gmp_randstate_struct *secret_replay = nullptr;
#endif

bool kernel_bytes(void *buffer, size_t length) {
    unsigned char *p = static_cast<unsigned char *>(buffer);
    size_t got = 0;
    while (got < length) {
        // Flags 0: the blocking pool's readiness, never /dev/urandom's
        // unseeded output; a request of 256 bytes or less is never cut
        // short once the pool is ready, a longer one may be.
        const ssize_t n = getrandom(p + got, length - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got == length) return true;
    explicit_bzero(buffer, length);
    return false;
}

int random_bytes(error_record &e, void *buffer, size_t length) {
    if (kernel_bytes(buffer, length)) return 0;
    return fail_text(e, KOLVANE_ERR_RANDOM, "Cannot read the kernel's random generator!");
}

int draw_secret(error_record &e, mpz_t x, size_t bits, [[maybe_unused]] __gmp_randstate_struct *replay) {
    wipe(x);
    const size_t limbs = (bits + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS;
    // A limb of room above the value: GMP grows a sum's output to one limb
    // more than the operand before it adds, and a grown x would leave its
    // old storage, with the secret, to the allocator.
    mp_limb_t *p = mpz_limbs_write(x, static_cast<mp_size_t>(limbs + 1));
#ifdef KOLVANE_TESTING
    if (replay != nullptr) {
        mpz_limbs_finish(x, 0);
        mpz_urandomb(x, replay, bits);
        return 0;
    }
#endif
    if (const int status = random_bytes(e, p, limbs * sizeof(mp_limb_t))) {
        mpz_limbs_finish(x, 0);
        return status;
    }
    if (const size_t top = bits % GMP_NUMB_BITS; top != 0) p[limbs - 1] &= (mp_limb_t{1} << top) - 1;
    mpz_limbs_finish(x, static_cast<mp_size_t>(limbs));
    return 0;
}

void wipe(mpz_t x) {
    explicit_bzero(x->_mp_d, static_cast<size_t>(x->_mp_alloc) * sizeof(mp_limb_t));
    mpz_set_ui(x, 0);
}

// Not inlined, so that its array lies below the caller's frame, where the
// callee frames were; explicit_bzero is never left out as a dead store.
__attribute__((noinline)) void wipe_stack() {
    unsigned char below[stack_wipe_bytes];
    explicit_bzero(below, sizeof below);
    // The array is used after the clear, so it is really allocated.
    __asm__ __volatile__("" : : "r"(below) : "memory");
}

#ifdef KOLVANE_TESTING
bool is_wiped(const mpz_t x) {
    const mp_limb_t *p = x->_mp_d;
    for (int l = 0; l < x->_mp_alloc; ++l)
        if (p[l] != 0) return false;
    return mpz_sgn(x) == 0;
}
#endif

int sodium_ready(error_record &e) {
    if (sodium_init() >= 0) return 0;
    return fail_text(e, KOLVANE_ERR_RANDOM, "Cannot initialise libsodium!");
}

}  // namespace kolvane
