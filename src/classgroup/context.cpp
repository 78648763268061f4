// The arithmetic's part of contexts, and groups: their blocks made and
// released, the current discriminant, the limit; the unit form, the
// inverse and the validity tests.
#include "classgroup/context.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/secret.h"
#include "classgroup/input_check.h"
#include "classgroup/workers.h"

namespace kolvane {

#ifdef KOLVANE_TESTING
path_counters counters;
#endif

// Sets neither the group, the random source, the counters nor upper: context_own_init or
// context_default_init has to follow before ctx->group.D, ctx->group.L or ctx->random.state may be
// used.
void context_blocks_init(kolvane_context *ctx, mp_bitcnt_t bits) {
    ctx->error.message[0] = '\0';
    ctx->error.reason = 0;
    ctx->max_disc_bits = KOLVANE_MAX_DISC_BITS;
    validity_init(ctx->valid, bits);
    reduce_init(ctx->reduce, bits);
    nucomp_init(ctx->nucomp, bits);
    pow_init(ctx->pow, bits);
    regular_init(ctx->regular, bits);
    random_init(ctx->rand, bits);
    sqrt_init(ctx->sqrt, bits);
    disc_init(ctx->disc, bits);
    ctx->worker = nullptr;
}

// Its random state seeds itself when first used, or has been seeded by
// the program.
void context_default_init(kolvane_context *ctx) {
    // Aliases, not copies: setting this context's discriminant writes the exported integers
    // themselves. own_D, own_L and random.own are left untouched here.
    ctx->group.D = current_disc;
    ctx->group.L = nucomp_bound;
    ctx->random.state = rand_state;
    // With this process's id recorded, random_fresh reseeds in a forked child; 0 would switch that
    // off.
    ctx->random.seeded_pid = getpid();
#ifdef KOLVANE_TESTING
    ctx->counters = &kolvane::counters;
    ctx->replay = &kolvane::secret_replay;
#endif
}

void context_own_init(kolvane_context *ctx) {
    mpz_init(ctx->group.own_D);
    mpz_init(ctx->group.own_L);
    // D and L point into the context itself, as random.state does below, so a context must not be
    // moved or copied bytewise.
    ctx->group.D = ctx->group.own_D;
    ctx->group.L = ctx->group.own_L;
    gmp_randinit_mt(ctx->random.own);
    ctx->random.state = ctx->random.own;
    // random_fresh returns at once while this is 0. seed_from_kernel does not set it, so code that
    // seeds this state from the kernel has to record the process id as well.
    ctx->random.seeded_pid = 0;
#ifdef KOLVANE_TESTING
    ctx->own_counters = {};
    ctx->counters = &ctx->own_counters;
    ctx->own_replay = nullptr;
    ctx->replay = &ctx->own_replay;
#endif
}

// The own integers and generator released here are those context_own_init makes. upper, worker and
// ctx itself are not released.
void context_blocks_clear(kolvane_context *ctx) {
    validity_clear(ctx->valid);
    reduce_clear(ctx->reduce);
    nucomp_clear(ctx->nucomp);
    pow_clear(ctx->pow);
    regular_clear(ctx->regular);
    random_clear(ctx->rand);
    sqrt_clear(ctx->sqrt);
    disc_clear(ctx->disc);
    for (mpz_ptr x : {ctx->group.own_D, ctx->group.own_L}) working_clear(x);
    gmp_randclear(ctx->random.own);
    explicit_bzero(ctx->error.message, sizeof ctx->error.message);  // a path is no one else's business
}

}  // namespace kolvane

namespace kolvane {

void working_init(mpz_t x, mp_bitcnt_t bits) {
    // mpz_init2 allocates at least one limb even for 0 bits, hence the separate branch.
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
    // Double width, because t receives b^2, which has up to twice the bits of b.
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
    // D has to be stored first, since L is derived from the group's D.
    compute_bound(&ctx->group);
}

int compute_bound(kolvane_group *g) {
    // For a positive D this is the root of D itself: the bound of |D|.
    mpz_abs(g->L, g->D);
    // The absolute value is needed because GMP raises an error for an even root of a negative
    // number. D = -20 gives L = 2 and returns 0; D = -16 also gives L = 2 but returns non-zero,
    // the root being exact.
    return mpz_root(g->L, g->L, 4);
}

void fresh_random(kolvane_context *ctx) { random_fresh(ctx->random); }

int draw_context_secret(kolvane_context *ctx, mpz_t x, size_t bits) {
#ifdef KOLVANE_TESTING
    // The replay pointer is read anew at each draw, so a test may set or clear it after the
    // context was made.
    return draw_secret(ctx->error, x, bits, *ctx->replay);
#else
    return draw_secret(ctx->error, x, bits, nullptr);
#endif
}

#ifdef KOLVANE_CHECKING
bool has_discriminant(kolvane_context *ctx, const mpz_t a, const mpz_t b, const mpz_t c,
                      const mpz_t D) {
    // Shared with the two checks below, so none of the arguments may be this integer. For (2, 2,
    // 3) it goes 6, 24, -24, and then -20 once b^2 is added.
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
    // Also establishes a > 0, so the division by a below is never by zero.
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
    // The form (2, 1, 2) of D = -15 has a = c and passes; (2, -1, 2) yields the same c and is
    // refused for its negative b.
    const int ac = mpz_cmp(f->a, t);
    return ac < 0 || (ac == 0 && mpz_sgn(f->b) >= 0);
}
#endif

}  // namespace kolvane

extern "C" {

int kolvane_context_set_max_disc_bits(kolvane_context *ctx, uint32_t bits) {
    // 2 bits is the length of 3, and -3 is the negative discriminant closest to zero. A refused
    // value leaves the old limit in force.
    if (bits < 2 || bits > KOLVANE_MAX_DISC_BITS)
        return kolvane::fail_text(ctx->error, KOLVANE_ERR_SIZE, "Cannot set a limit of this size!");
    ctx->max_disc_bits = bits;
    return 0;
}

uint32_t kolvane_context_max_disc_bits(const kolvane_context *ctx) { return ctx->max_disc_bits; }

// Points into the context: the next failure overwrites the text, and it must not be used after the
// context is released.
const char *kolvane_context_error_message(const kolvane_context *ctx) { return ctx->error.message; }

int kolvane_context_error_reason(const kolvane_context *ctx) { return ctx->error.reason; }

int kolvane_group_new(kolvane_context *ctx, kolvane_group **g, const mpz_t D) {
    *g = nullptr;
    if (!kolvane::is_negative_discriminant(D))
        return kolvane::fail_text(ctx->error, KOLVANE_ERR_KEY,
                                  "Cannot make a group of a malformed discriminant!");
    // mpz_sizeinbase ignores the sign, so this measures |D|: -20 counts as 5 bits. The limit is
    // applied only when a group is made; lowering it later does not affect existing groups.
    if (mpz_sizeinbase(D, 2) > ctx->max_disc_bits)
        return kolvane::fail_text(ctx->error, KOLVANE_ERR_SIZE,
                                  "Cannot make a group of a discriminant beyond the limit!");
    kolvane_group *r = static_cast<kolvane_group *>(malloc(sizeof(kolvane_group)));
    if (r == nullptr)
        return kolvane::fail_text(ctx->error, KOLVANE_ERR_MEMORY, "Cannot make a group: out of memory!");
    // The group keeps its own copy, so the caller may change or clear D afterwards.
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
    // D and L point to these two integers and need no release of their own. Only groups from
    // kolvane_group_new belong here, not the one embedded in a context.
    mpz_clears(g->own_D, g->own_L, nullptr);
    free(g);
}

// Borrowed pointers: they stay valid only as long as the group does.
mpz_srcptr kolvane_group_disc(const kolvane_group *g) { return g->D; }
mpz_srcptr kolvane_group_bound(const kolvane_group *g) { return g->L; }

mpz_ptr kolvane_mpz_new(void) {
    // The integer's header is on the heap too, so release takes both mpz_clear and free, which
    // kolvane_mpz_free does.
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

void kolvane_qform_set_unit(kolvane_context *ctx, const kolvane_group *g, qform *r) {
    mpz_set_ui(r->a, 1);
    // b takes the parity of D, so that b^2 - D is divisible by 4: D = -20 gives (1, 0, 5), D = -23
    // gives (1, 1, 6).
    mpz_set_ui(r->b, mpz_tstbit(g->D, 0));
    KOLVANE_CHECK_REDUCED(ctx, g, r);
}

// D is not read, so the forms are not checked against it.
void kolvane_qform_inverse(kolvane_context *ctx, const kolvane_group *, qform *r, const qform *f) {
    KOLVANE_COUNT(ctx, inverse_calls);
    mpz_set(r->a, f->a);
    // A form with b = a is its own inverse, and negating b would leave the range -a < b <= a: (2,
    // 2, 3) stays as it is, whereas (3, 2, 3) becomes (3, -2, 3).
    if (mpz_cmp(f->a, f->b) == 0)
        mpz_set(r->b, f->b);
    else
        mpz_neg(r->b, f->b);
}

// Tests that 4a divides b^2 - D, that is, that c is an integer; it does not ask whether the form
// is reduced. With D = -20, a = 2 and b = 2, t is 24 and m is 8, so the form passes with c = 3.
// The work is done in the context's own integers, so threads must not share ctx here.
int kolvane_qform_is_valid(kolvane_context *ctx, const kolvane_group *g, const qform *f) {
    kolvane::validity_block &v = ctx->valid;
    mpz_neg(v.t, g->D);
    mpz_addmul(v.t, f->b, f->b);
    mpz_mul_2exp(v.m, f->a, 2);
    return mpz_divisible_p(v.t, v.m);
}

}  // extern "C"
