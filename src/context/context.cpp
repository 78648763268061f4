// Making and releasing contexts, the default one included: the
// arithmetic's blocks (classgroup/context.cpp) and the upper block, in one
// allocation.
#include "context/context.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>

#include "base/random.h"
#include "classgroup/workers.h"

namespace {

// A context and its upper block together: the pointer between them stays
// within one allocation, and the context comes first, so the storage is
// released through the context's address.
struct context_storage {
    kolvane_context ctx;
    kolvane::upper_block upper;
};
static_assert(std::is_standard_layout_v<context_storage>);

pthread_once_t default_once = PTHREAD_ONCE_INIT;
kolvane_context *the_default;

void upper_init(kolvane::upper_block &b, mp_bitcnt_t bits) {
    kolvane::working_init(b.k, bits);
    kolvane::working_init_form(&b.S, bits);
    kolvane::working_init_form(&b.seal_g, bits);
    b.readers_ready = false;
    b.pair_known = false;
    b.blind = nullptr;
    for (mpz_ptr x : {b.D, b.x, b.c.a, b.c.b, b.a.a, b.a.b, b.g.a, b.g.b}) mpz_init(x);
    // The check of a key pair's a = c^x runs in decryption and opening.
    kolvane::working_init_form(&b.power, bits);
    kolvane::working_init_form(&b.reduced, bits);
    kolvane::working_init(b.pair_x, bits);
}

void upper_clear(kolvane::upper_block &b) {
    for (mpz_ptr x : {b.k, b.S.a, b.S.b, b.seal_g.a, b.seal_g.b, b.D, b.x, b.c.a, b.c.b, b.a.a,
                      b.a.b, b.g.a, b.g.b, b.power.a, b.power.b, b.reduced.a, b.reduced.b, b.pair_x})
        kolvane::working_clear(x);
    explicit_bzero(b.read_buffer, sizeof b.read_buffer);
    explicit_bzero(b.pair_key, sizeof b.pair_key);
    b.pair_known = false;
    kolvane::blind_cache_free(b.blind);
    b.blind = nullptr;
}

// Every block of s, preallocated for `bits` bits; the group, the random
// source and the counters are set by the caller.
void blocks_init(context_storage *s, mp_bitcnt_t bits) {
    kolvane::context_blocks_init(&s->ctx, bits);
    upper_init(s->upper, bits);
    s->ctx.upper = &s->upper;
}

// The default context: its group is the exported integers, its random
// state rand_state, its counters kolvane::counters; its blocks ask for no
// memory until used.  It seeds nothing.
void make_default() {
    static context_storage storage;  // zero-initialised; filled here once
    blocks_init(&storage, 0);
    kolvane::context_default_init(&storage.ctx);
    the_default = &storage.ctx;
}

// A context of its own: its own group (D = 0), random state and counters.
int make_context(kolvane_context **out, uint32_t disc_bits) {
    *out = nullptr;
    if (disc_bits > KOLVANE_MAX_DISC_BITS) return KOLVANE_ERR_SIZE;
    // malloc and placement new: the library needs no C++ run-time library.
    void *memory = malloc(sizeof(context_storage));
    if (memory == nullptr) return KOLVANE_ERR_MEMORY;
    context_storage *s = new (memory) context_storage;
    blocks_init(s, disc_bits);
    kolvane::context_own_init(&s->ctx);
    *out = &s->ctx;
    return 0;
}

}  // namespace

namespace kolvane {

kolvane_context *default_context() {
    pthread_once(&default_once, make_default);
    return the_default;
}

}  // namespace kolvane

extern "C" {

int kolvane_context_new(kolvane_context **ctx, uint32_t disc_bits) {
    if (const int status = make_context(ctx, disc_bits)) return status;
    if (const int status = kolvane::seed_from_kernel((*ctx)->random.state)) {
        kolvane_context_free(*ctx);
        *ctx = nullptr;
        return status;
    }
    (*ctx)->random.seeded_pid = getpid();
    return 0;
}

int kolvane_context_new_seeded(kolvane_context **ctx, uint32_t disc_bits, const uint8_t *seed,
                               size_t seed_length) {
    if (const int status = make_context(ctx, disc_bits)) return status;
    mpz_t s;  // once per context: not an operation's working integer
    mpz_init(s);
    if (seed_length != 0) mpz_import(s, seed_length, 1, 1, 0, 0, seed);
    gmp_randseed((*ctx)->random.state, s);
    kolvane::working_clear(s);
    return 0;
}

void kolvane_context_free(kolvane_context *ctx) {
    if (ctx == nullptr) return;
    // The worker first: it may be reading the context's integers.
    kolvane::stop_worker(ctx);
    kolvane::context_blocks_clear(ctx);
    upper_clear(*ctx->upper);
    context_storage *s = reinterpret_cast<context_storage *>(ctx);
    s->~context_storage();
    free(s);
}

}  // extern "C"
