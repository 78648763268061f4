// The context and the group behind the opaque types of kolvane/context.h:
// the working integers of every module of the arithmetic, one block per
// module, beside the base layer's error record and random source, and a
// pointer to the layers above's own block.  Internal to the library.
//
// A module's working integers are its own: only the module's functions
// touch its block.  Each block is initialised by its module's init
// function when the context is made and released by its clear function.
#ifndef KOLVANE_CLASSGROUP_CONTEXT_H
#define KOLVANE_CLASSGROUP_CONTEXT_H

#include <cstdint>

#include "base/error.h"
#include "base/random.h"
#include "classgroup/internal.h"
#include "kolvane/classgroup.h"

// D and L.  For the default context's group they are the exported
// current_disc and nucomp_bound; otherwise the group's own.
struct kolvane_group {
    mpz_ptr D, L;
    mpz_t own_D, own_L;
};

namespace kolvane {

// qform_is_valid and the checks of forms from outside: b^2 - D and 4a
// (then c), gcd(a, b, c), and the reduced form of the test of order 2; in
// the checking build also b^2 - 4ac of a checked form, preallocated to the
// largest discriminant.
struct validity_block {
    mpz_t t, m, g;
    qform r;
#ifdef KOLVANE_CHECKING
    mpz_t check;
#endif
};

// Reduction and the classical formulas.  The derived c, the quotient
// (later the amount taken from c), the new middle coefficient, and 2a
// (later (b + P)·Q); a gcd, its two cofactors, a temporary and a saved b;
// the transformed form and a + c before and after of the batches.
struct reduce_block {
    mpz_t C, Q, P, T;
    mpz_t G, X, Y, W, V;
    mpz_t Na, Nb, Nc, S0, S1;
};

// NUCOMP and NUDUPL.  The quotient and remainder of a division step; the
// named quantities of NUCOMP (a1d, a2d, sd, dd hold a1', a2', s', d' where
// h > 1, hd holds h in case 3); and the forms met recently, most recently
// used first, with their c and b kept as |b| (c is the same for a form and
// its inverse), all of known_D.
struct known_form {
    mpz_t a, b, c;
};
inline constexpr int known_capacity = 8;
struct nucomp_block {
    mpz_t q, t;
    mpz_t c1, c2, s, m, d, u, v, hd, x, dd, a1d, a2d, sd, k;
    mpz_t R1, C1, R0, C0, M1, M2, p1, p2, w, e, z, A, B, C;
    known_form known_store[known_capacity];
    known_form *known[known_capacity];
    int known_count;
    mpz_t known_D;
    mpz_t gcd_store;  // the extended gcd's scratch limbs
};

// qform_pow and qform_pow_binary: |e|, the running power and its inverse.
struct pow_block {
    mpz_t E;
    qform B, T;
};

// The regular exponentiations: |e| zero-padded to the public length, the
// running power and it times base^-1, the entry taken from a table,
// base^2, the odd powers base^1 ... base^(2^w - 1), and the limb storage
// of the flat tables and of the entry being selected.
inline constexpr unsigned max_window = 7;
struct regular_block {
    mpz_t E;
    qform RC[2];
    qform Sel;
    qform B2;
    qform odd[1u << (max_window - 1)];
    mpz_t odd_store, pair_store, select_store;
};

// qform_random: the prime form under construction and the candidate.
struct random_block {
    qform P;
    mpz_t Q;
};

// sqrt_mod_prime: the exponent of a power, Tonelli-Shanks' t and b, the
// non-residue z and then its power c.
struct sqrt_block {
    mpz_t ex, t, b, zc;
};

// Discriminant generation: the candidate primes and the offset 2^(b+1).
struct disc_block {
    mpz_t p, q, T;
};

// The working integers of the layers above the arithmetic (the scheme's
// and the readers'): defined, made and released with the context where
// those layers live (context/context.h); the arithmetic holds them only
// by this pointer and never touches them.
struct upper_block;

struct second_worker;

// Module initialisation and release, each in its module's file: the
// integers of a block are preallocated for discriminants of `bits` bits
// (0: plain mpz_init, no memory).
void validity_init(validity_block &b, mp_bitcnt_t bits);
void validity_clear(validity_block &b);
void reduce_init(reduce_block &b, mp_bitcnt_t bits);
void reduce_clear(reduce_block &b);
void nucomp_init(nucomp_block &b, mp_bitcnt_t bits);
void nucomp_clear(nucomp_block &b);
void pow_init(pow_block &b, mp_bitcnt_t bits);
void pow_clear(pow_block &b);
void regular_init(regular_block &b, mp_bitcnt_t bits);
void regular_clear(regular_block &b);
void random_init(random_block &b, mp_bitcnt_t bits);
void random_clear(random_block &b);
void sqrt_init(sqrt_block &b, mp_bitcnt_t bits);
void sqrt_clear(sqrt_block &b);
void disc_init(disc_block &b, mp_bitcnt_t bits);
void disc_clear(disc_block &b);

// x <- 0 with room for `bits` bits (no memory for 0); and its release,
// wiped first: a working integer may hold part of a secret.
void working_init(mpz_t x, mp_bitcnt_t bits);
void working_init_form(qform *f, mp_bitcnt_t bits);
void working_clear(mpz_t x);
void working_clear_form(qform *f);

}  // namespace kolvane

struct kolvane_context {
    kolvane::error_record error;
    kolvane::random_source random;
    uint32_t max_disc_bits;  // the limit on |D| from outside
    // The current discriminant of the scheme's operations and of the
    // forwarders.
    kolvane_group group;
#ifdef KOLVANE_TESTING
    kolvane::path_counters *counters;  // kolvane::counters for the default context
    kolvane::path_counters own_counters;
    // The replay of secrets (base/secret.h): kolvane::secret_replay for the
    // default context, own_replay for the others.
    __gmp_randstate_struct **replay;
    __gmp_randstate_struct *own_replay;
#endif
    kolvane::validity_block valid;
    kolvane::reduce_block reduce;
    kolvane::nucomp_block nucomp;
    kolvane::pow_block pow;
    kolvane::regular_block regular;
    kolvane::random_block rand;
    kolvane::sqrt_block sqrt;
    kolvane::disc_block disc;
    kolvane::upper_block *upper;
    // The second worker of kolvane_context_set_workers (classgroup/workers.h),
    // or nullptr: none until the program asks for one.
    kolvane::second_worker *worker;
};

namespace kolvane {

// The arithmetic's part of a context: the error record, the limit and
// every block above, preallocated for discriminants of `bits` bits; then
// the context's own group (D = 0), random state (not seeded) and
// counters, or the default context's (current_disc, nucomp_bound,
// rand_state, kolvane::counters).  And its release, with the own group and
// random state, wiped.
void context_blocks_init(kolvane_context *ctx, mp_bitcnt_t bits);
void context_own_init(kolvane_context *ctx);
void context_default_init(kolvane_context *ctx);
void context_blocks_clear(kolvane_context *ctx);

// The default context, made on first use (context/context.cpp); and its
// group, whose D and L are current_disc and nucomp_bound.
kolvane_context *default_context();
inline const kolvane_group *default_group() { return &default_context()->group; }

// Makes D the context's current discriminant and recomputes its L, unless
// D already equals it (then nothing changes).
void set_current_disc(kolvane_context *ctx, const mpz_t D);

// L <- floor(|D|^(1/4)) of g; returns non-zero when |D| is a perfect fourth
// power.
int compute_bound(kolvane_group *g);

// The random source of ctx, fresh in a child of fork() (random_fresh).
void fresh_random(kolvane_context *ctx);

// draw_secret into x for ctx: from the kernel, the refusal recorded in ctx
// (in the testing build, from the context's replay state when it has one).
int draw_context_secret(kolvane_context *ctx, mpz_t x, size_t bits);

}  // namespace kolvane

// Path counters: in the testing build only, and in the shipped library
// nothing at all.  Each context counts into its own (the default context
// into kolvane::counters), so threads never share them.
#ifdef KOLVANE_TESTING
#define KOLVANE_COUNT(ctx, field) (++(ctx)->counters->field)
#define KOLVANE_COUNT_N(ctx, field, n) ((ctx)->counters->field += (n))
#else
#define KOLVANE_COUNT(ctx, field) ((void)(ctx))
#define KOLVANE_COUNT_N(ctx, field, n) ((void)(ctx))
#endif

#endif
