// Contexts and groups: making and releasing them, the default context and
// its exported integers, the current discriminant, the limit; the unit
// form, the inverse and the validity tests.
#include "classgroup/context.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "base/secret.h"
#include "classgroup/workers.h"

// The default context's state that programs read and set directly.
// rand_state starts lazy (base/random.h): no memory and no system call
// before it is first used.
mpz_t current_disc;
mpz_t nucomp_bound;
mpz_t generated_disc;
gmp_randstate_t rand_state = {{{{0, 0, &kolvane::zero_limb}},
                               GMP_RAND_ALG_DEFAULT,
                               {const_cast<kolvane::random_functions *>(&kolvane::lazy_random_functions)}}};

// mpz_init asks for no memory (GMP 6.2 on), so nothing but these three
// assignments runs at load.
KOLVANE_STARTUP(context_startup) {
    for (mpz_ptr x : {current_disc, nucomp_bound, generated_disc}) mpz_init(x);
}

namespace {

pthread_once_t default_once = PTHREAD_ONCE_INIT;
kolvane_context *the_default;

void upper_init(kolvane::upper_block &b, mp_bitcnt_t bits) {
    kolvane::working_init(b.k, bits);
    kolvane::working_init_form(&b.S, bits);
    kolvane::working_init_form(&b.seal_g, bits);
    b.readers_ready = false;
    b.pair_known = false;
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
}

// Every block of ctx, preallocated for `bits` bits; the group, the random
// source and the error record are set by the caller.
void blocks_init(kolvane_context *ctx, mp_bitcnt_t bits) {
    ctx->error.message[0] = '\0';
    ctx->error.reason = 0;
    ctx->max_disc_bits = KOLVANE_MAX_DISC_BITS;
    kolvane::validity_init(ctx->valid, bits);
    kolvane::reduce_init(ctx->reduce, bits);
    kolvane::nucomp_init(ctx->nucomp, bits);
    kolvane::pow_init(ctx->pow, bits);
    kolvane::regular_init(ctx->regular, bits);
    kolvane::random_init(ctx->rand, bits);
    kolvane::sqrt_init(ctx->sqrt, bits);
    kolvane::disc_init(ctx->disc, bits);
    upper_init(ctx->upper, bits);
    ctx->worker = nullptr;
}

// The default context: its group is the exported integers, its random state rand_state, its counters
// kolvane::counters; its blocks ask for no memory until used.  It seeds
// nothing: rand_state seeds itself when first used, or has been seeded by
// the program.
void make_default() {
    static kolvane_context storage;  // zero-initialised; filled here once
    kolvane_context *ctx = &storage;
    blocks_init(ctx, 0);
    ctx->group.D = current_disc;
    ctx->group.L = nucomp_bound;
    ctx->random.state = rand_state;
    ctx->random.seeded_pid = getpid();
#ifdef KOLVANE_TESTING
    ctx->counters = &kolvane::counters;
    ctx->replay = &kolvane::secret_replay;
#endif
    the_default = ctx;
}

// A context of its own: its own group (D = 0), random state and counters.
int make_context(kolvane_context **out, uint32_t disc_bits) {
    *out = nullptr;
    if (disc_bits > KOLVANE_MAX_DISC_BITS) return KOLVANE_ERR_SIZE;
    // malloc and placement new: the library needs no C++ run-time library.
    void *memory = malloc(sizeof(kolvane_context));
    if (memory == nullptr) return KOLVANE_ERR_MEMORY;
    kolvane_context *ctx = new (memory) kolvane_context;
    blocks_init(ctx, disc_bits);
    mpz_init(ctx->group.own_D);
    mpz_init(ctx->group.own_L);
    ctx->group.D = ctx->group.own_D;
    ctx->group.L = ctx->group.own_L;
    gmp_randinit_mt(ctx->random.own);
    ctx->random.state = ctx->random.own;
    ctx->random.seeded_pid = 0;
#ifdef KOLVANE_TESTING
    ctx->own_counters = {};
    ctx->counters = &ctx->own_counters;
    ctx->own_replay = nullptr;
    ctx->replay = &ctx->own_replay;
#endif
    *out = ctx;
    return 0;
}

}  // namespace

namespace kolvane {

#ifdef KOLVANE_TESTING
path_counters counters;
#endif

kolvane_context *default_context() {
    pthread_once(&default_once, make_default);
    return the_default;
}

void working_init(mpz_t x, mp_bitcnt_t bits) {
    if (bits == 0)
        mpz_init(x);
    else
        mpz_init2(x, bits);
}

void working_init_form(qform *f, mp_bitcnt_t bits) {
    working_init(f->a, bits);
    working_init(f->b, bits);
}

void working_clear(mpz_t x) {
    wipe(x);
    mpz_clear(x);
}

void working_clear_form(qform *f) {
    working_clear(f->a);
    working_clear(f->b);
}

void validity_init(validity_block &b, mp_bitcnt_t bits) {
    for (mpz_ptr x : {b.t, b.m, b.g}) working_init(x, 2 * bits);
    working_init_form(&b.r, bits);
#ifdef KOLVANE_CHECKING
    // b^2 and 4ac of a reduced form have about as many bits as D.
    mpz_init2(b.check, KOLVANE_MAX_DISC_BITS + 4 * GMP_NUMB_BITS);
#endif
}

void validity_clear(validity_block &b) {
    for (mpz_ptr x : {b.t, b.m, b.g}) working_clear(x);
    working_clear_form(&b.r);
#ifdef KOLVANE_CHECKING
    working_clear(b.check);
#endif
}

void set_current_disc(kolvane_context *ctx, const mpz_t D) {
    if (mpz_cmp(D, ctx->group.D) == 0) return;
    mpz_set(ctx->group.D, D);
    compute_bound(&ctx->group);
}

int compute_bound(kolvane_group *g) {
    // For a positive D this is the root of D itself: the bound of |D|.
    mpz_abs(g->L, g->D);
    return mpz_root(g->L, g->L, 4);
}

void fresh_random(kolvane_context *ctx) { random_fresh(ctx->random); }

int draw_context_secret(kolvane_context *ctx, mpz_t x, size_t bits) {
#ifdef KOLVANE_TESTING
    return draw_secret(ctx->error, x, bits, *ctx->replay);
#else
    return draw_secret(ctx->error, x, bits, nullptr);
#endif
}

bool is_negative_discriminant(const mpz_t D) {
    return mpz_sgn(D) < 0 && mpz_fdiv_ui(D, 4) <= 1;
}

bool is_primitive_form(kolvane_context *ctx, const qform *f, const mpz_t D) {
    validity_block &v = ctx->valid;
    if (mpz_sgn(f->a) <= 0) return false;
    mpz_mul(v.t, f->b, f->b);
    mpz_sub(v.t, v.t, D);
    mpz_mul_2exp(v.m, f->a, 2);
    if (!mpz_divisible_p(v.t, v.m)) return false;
    mpz_divexact(v.m, v.t, v.m);
    mpz_gcd(v.g, f->a, f->b);
    mpz_gcd(v.g, v.g, v.m);
    return mpz_cmp_ui(v.g, 1) == 0;
}

bool has_order_at_most_2(kolvane_context *ctx, const qform *f, const mpz_t D) {
    validity_block &v = ctx->valid;
    mpz_mul(v.m, f->b, f->b);
    mpz_sub(v.m, v.m, D);
    mpz_tdiv_q_2exp(v.m, v.m, 2);
    mpz_divexact(v.m, v.m, f->a);
    kolvane_qform_normalize_reduce(ctx, &v.r, f->a, f->b, v.m);
    // A reduced form is its own inverse's reduced form, (a, -b), exactly
    // when b = 0, b = a or a = c.
    return mpz_sgn(v.r.b) == 0 || mpz_cmp(v.r.a, v.r.b) == 0 || mpz_cmp(v.r.a, v.m) == 0;
}

#ifdef KOLVANE_CHECKING
bool has_discriminant(kolvane_context *ctx, const mpz_t a, const mpz_t b, const mpz_t c,
                      const mpz_t D) {
    mpz_ptr t = ctx->valid.check;
    mpz_mul(t, a, c);
    mpz_mul_2exp(t, t, 2);
    mpz_neg(t, t);
    mpz_addmul(t, b, b);
    return mpz_cmp(t, D) == 0;
}

bool is_form_of(kolvane_context *ctx, const kolvane_group *g, const qform *f) {
    if (mpz_sgn(f->a) <= 0) return false;
    mpz_ptr t = ctx->valid.check;
    mpz_mul(t, f->b, f->b);
    mpz_sub(t, t, g->D);
    return mpz_divisible_2exp_p(t, 2) && mpz_divisible_p(t, f->a);
}

bool is_reduced_form_of(kolvane_context *ctx, const kolvane_group *g, const qform *f) {
    if (!is_form_of(ctx, g, f)) return false;
    if (mpz_sgn(g->D) >= 0) return true;  // reduction means nothing there
    // -a < b <= a, and a <= c, that is 4a^2 <= b^2 - D, with b >= 0 at equality.
    if (mpz_cmpabs(f->b, f->a) > 0 || (mpz_cmpabs(f->b, f->a) == 0 && mpz_sgn(f->b) < 0))
        return false;
    mpz_ptr t = ctx->valid.check;
    mpz_mul(t, f->b, f->b);
    mpz_sub(t, t, g->D);
    mpz_tdiv_q_2exp(t, t, 2);
    mpz_tdiv_q(t, t, f->a);  // c
    const int ac = mpz_cmp(f->a, t);
    return ac < 0 || (ac == 0 && mpz_sgn(f->b) >= 0);
}
#endif

}  // namespace kolvane

using kolvane::default_context;
using kolvane::default_group;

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
    kolvane::stop_worker(ctx);
    kolvane::validity_clear(ctx->valid);
    kolvane::reduce_clear(ctx->reduce);
    kolvane::nucomp_clear(ctx->nucomp);
    kolvane::pow_clear(ctx->pow);
    kolvane::regular_clear(ctx->regular);
    kolvane::random_clear(ctx->rand);
    kolvane::sqrt_clear(ctx->sqrt);
    kolvane::disc_clear(ctx->disc);
    upper_clear(ctx->upper);
    for (mpz_ptr x : {ctx->group.own_D, ctx->group.own_L})
        kolvane::working_clear(x);
    gmp_randclear(ctx->random.own);
    explicit_bzero(ctx->error.message, sizeof ctx->error.message);  // a path is no one else's business
    ctx->~kolvane_context();
    free(ctx);
}

int kolvane_context_set_max_disc_bits(kolvane_context *ctx, uint32_t bits) {
    if (bits < 2 || bits > KOLVANE_MAX_DISC_BITS)
        return kolvane::fail_text(ctx->error, KOLVANE_ERR_SIZE, "Cannot set a limit of this size!");
    ctx->max_disc_bits = bits;
    return 0;
}

uint32_t kolvane_context_max_disc_bits(const kolvane_context *ctx) { return ctx->max_disc_bits; }

const char *kolvane_context_error_message(const kolvane_context *ctx) { return ctx->error.message; }

int kolvane_context_error_reason(const kolvane_context *ctx) { return ctx->error.reason; }

const char *kolvane_error_message(void) { return default_context()->error.message; }

int kolvane_error_reason(void) { return default_context()->error.reason; }

int kolvane_group_new(kolvane_context *ctx, kolvane_group **g, const mpz_t D) {
    *g = nullptr;
    if (!kolvane::is_negative_discriminant(D))
        return kolvane::fail_text(ctx->error, KOLVANE_ERR_KEY,
                                  "Cannot make a group of a malformed discriminant!");
    if (mpz_sizeinbase(D, 2) > ctx->max_disc_bits)
        return kolvane::fail_text(ctx->error, KOLVANE_ERR_SIZE,
                                  "Cannot make a group of a discriminant beyond the limit!");
    kolvane_group *r = static_cast<kolvane_group *>(malloc(sizeof(kolvane_group)));
    if (r == nullptr)
        return kolvane::fail_text(ctx->error, KOLVANE_ERR_MEMORY, "Cannot make a group: out of memory!");
    mpz_init_set(r->own_D, D);
    mpz_init(r->own_L);
    r->D = r->own_D;
    r->L = r->own_L;
    kolvane::compute_bound(r);
    *g = r;
    return 0;
}

void kolvane_group_free(kolvane_group *g) {
    if (g == nullptr) return;
    mpz_clears(g->own_D, g->own_L, nullptr);
    free(g);
}

mpz_srcptr kolvane_group_disc(const kolvane_group *g) { return g->D; }
mpz_srcptr kolvane_group_bound(const kolvane_group *g) { return g->L; }

mpz_ptr kolvane_mpz_new(void) {
    mpz_ptr x = static_cast<mpz_ptr>(malloc(sizeof(__mpz_struct)));
    if (x != nullptr) mpz_init(x);
    return x;
}

void kolvane_mpz_free(mpz_ptr x) {
    if (x == nullptr) return;
    mpz_clear(x);
    free(x);
}

qform *qform_new(void) {
    qform *f = static_cast<qform *>(malloc(sizeof(qform)));
    if (f != nullptr) mpz_inits(f->a, f->b, nullptr);
    return f;
}

void qform_free(qform *f) {
    if (f == nullptr) return;
    mpz_clears(f->a, f->b, nullptr);
    free(f);
}

void disc_set_current(const mpz_t D) { kolvane::set_current_disc(default_context(), D); }

void disc_get_current(mpz_t out) { mpz_set(out, default_group()->D); }

int disc_compute_bound(void) { return kolvane::compute_bound(&default_context()->group); }

void kolvane_qform_set_unit(kolvane_context *ctx, const kolvane_group *g, qform *r) {
    mpz_set_ui(r->a, 1);
    mpz_set_ui(r->b, mpz_tstbit(g->D, 0));
    KOLVANE_CHECK_REDUCED(ctx, g, r);
}

void qform_set_unit(qform *r) { kolvane_qform_set_unit(default_context(), default_group(), r); }

// D is not read, so the forms are not checked against it.
void kolvane_qform_inverse(kolvane_context *ctx, const kolvane_group *, qform *r, const qform *f) {
    KOLVANE_COUNT(ctx, inverse_calls);
    mpz_set(r->a, f->a);
    if (mpz_cmp(f->a, f->b) == 0)
        mpz_set(r->b, f->b);
    else
        mpz_neg(r->b, f->b);
}

void qform_inverse(qform *r, const qform *f) {
    kolvane_qform_inverse(default_context(), default_group(), r, f);
}

int kolvane_qform_is_valid(kolvane_context *ctx, const kolvane_group *g, const qform *f) {
    kolvane::validity_block &v = ctx->valid;
    mpz_neg(v.t, g->D);
    mpz_addmul(v.t, f->b, f->b);
    mpz_mul_2exp(v.m, f->a, 2);
    return mpz_divisible_p(v.t, v.m);
}

int qform_is_valid(const qform *f) {
    return kolvane_qform_is_valid(default_context(), default_group(), f);
}

}  // extern "C"
