// Seeding from the kernel's random generator, the check for a child of
// fork(), and the lazy start of the exported random state.
#include "base/random.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/secret.h"
#include "kolvane/error.h"

namespace {

constexpr size_t seed_bytes = 32;  // 256 bits of seed for MT19937

// Running unseeded would make every discriminant and generator
// predictable; a first draw cannot report the failure, so the process ends.
[[noreturn]] void end_unseeded() {
    fputs("kolvane: cannot read the system's random source to seed the random state!\n", stderr);
    exit(1);
}

void seed_or_end(__gmp_randstate_struct *s) {
    if (kolvane::seed_from_kernel(s) != 0) end_unseeded();
}

const kolvane::random_functions *functions_of(const __gmp_randstate_struct *s) {
    return static_cast<const kolvane::random_functions *>(s->_mp_algdata._mp_lc);
}

void lazy_seed(__gmp_randstate_struct *s, mpz_srcptr seed) {
    gmp_randinit_mt(s);
    gmp_randseed(s, seed);
}

void lazy_get(__gmp_randstate_struct *s, mp_ptr out, unsigned long bits) {
    gmp_randinit_mt(s);
    seed_or_end(s);
    functions_of(s)->get(s, out, bits);
}

// Nothing was allocated yet: the state stays lazy.
void lazy_clear(__gmp_randstate_struct *) {}

void lazy_init_set(__gmp_randstate_struct *to, const __gmp_randstate_struct *from) {
    // The copy of a lazy state is a copy of its first seeded stream; the
    // state itself is only ever started once, here or by its first draw.
    __gmp_randstate_struct *s = const_cast<__gmp_randstate_struct *>(from);
    gmp_randinit_mt(s);
    seed_or_end(s);
    gmp_randinit_set(to, s);
}

}  // namespace

namespace kolvane {

const random_functions lazy_random_functions = {lazy_seed, lazy_get, lazy_clear, lazy_init_set};
mp_limb_t zero_limb;

int seed_from_kernel(__gmp_randstate_struct *state) {
    unsigned char seed[seed_bytes];
    if (!kernel_bytes(seed, sizeof seed)) return KOLVANE_ERR_RANDOM;
    mpz_t s;  // once per seeding: not an operation's working integer
    mpz_init2(s, 8 * seed_bytes);
    mpz_import(s, seed_bytes, 1, 1, 0, 0, seed);
    gmp_randseed(state, s);
    wipe(s);
    mpz_clear(s);
    explicit_bzero(seed, sizeof seed);
    return 0;
}

void random_fresh(random_source &r) {
    if (r.seeded_pid == 0 || getpid() == r.seeded_pid) return;
    if (seed_from_kernel(r.state) == 0) r.seeded_pid = getpid();
}

}  // namespace kolvane
