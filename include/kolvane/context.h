/** \file
 * kolvane: explicit state, so that many threads can use the library at once.
 *
 * A context (kolvane_context) holds everything an operation works with:
 * the working integers of every module, the list of recently met forms of
 * the composition, the random state, the last failure with its message and
 * reason, and the limit on what it accepts from outside.  A group
 * (kolvane_group) is one discriminant D with its bound L = floor(|D|^(1/4));
 * it never changes once made.
 *
 * Thread rules.  A context is used by one thread at a time: every function
 * that takes a non-const kolvane_context * needs exclusive access to it for
 * the length of the call (the functions that take a const one only read
 * it).  A group, a precomputed table (elgamal_precomp) and the records passed
 * as const (keys, forms) may be shared by any number of threads at once, as
 * long as none of them changes while they are in use.  Any number of
 * threads, each with its own context, may run at once under the same or
 * different keys.
 *
 * The default context.  The functions without a context argument (those of
 * classgroup.h and elgamal.h that existed before contexts) are forwarders
 * over one default context, whose current discriminant, bound and random
 * state are the exported current_disc, nucomp_bound and rand_state; they
 * give the same results, make the same draws in the same order and record
 * the same messages as the context forms do on the default context.  The
 * default context is made on its first use (safely, whichever thread comes
 * first), and it is one thread's at a time like any other: a program that
 * uses it from several threads must hold a lock around every call.
 * Nothing runs before main but the initialisation of those three integers
 * (which asks for no memory): rand_state is seeded from the kernel's
 * random generator when something first draws from it or copies it, unless
 * the program seeded it first itself.
 *
 * Argument order.  The context comes first, then, for the arithmetic, the
 * group; then the outputs, then the outputs that are also inputs, then the
 * inputs; a length follows the buffer it describes.  The scheme's
 * operations (elgamal.h) keep their established order after the context
 * (kolvane_elgamal_encrypt(ctx, pubk, message, enc)); each header says so
 * where it applies.  The context forms are named "kolvane_" + the name of
 * the default form.
 *
 * Each declaration below and in the other headers states its arguments:
 *   Args: the context (and group) it works in,
 *   Out:  what it writes,
 *   In:   what it only reads.
 */
#ifndef KOLVANE_CONTEXT_H
#define KOLVANE_CONTEXT_H

#include <stddef.h>
#include <stdint.h>
#include "kolvane/error.h"
#include "kolvane/export.h"
#include <gmp.h>

#ifdef __cplusplus
extern "C" {
#endif

/** A context: the working integers, random state, last failure and limit
 * of one thread's operations (see above). */
typedef struct kolvane_context kolvane_context;
/** A group: one discriminant D with its bound L, never changed once made. */
typedef struct kolvane_group kolvane_group;

/** A new context, seeded with 256 bits of the kernel's random generator.
 * Its working integers are preallocated for discriminants of disc_bits
 * bits (0: none preallocated; they grow on first use as they must), so
 * that operations at that size ask for no more memory; any size still
 * works.  Its limit is KOLVANE_MAX_DISC_BITS.  In a child of fork() it is
 * reseeded from the kernel before its next draw.
 * Returns: 0; KOLVANE_ERR_MEMORY when memory for its block runs out (its
 *          integers' limbs come from GMP, which aborts: error.h);
 *          KOLVANE_ERR_RANDOM when the kernel's generator fails;
 *          KOLVANE_ERR_SIZE for disc_bits above KOLVANE_MAX_DISC_BITS.
 *          *ctx is NULL on failure.
 * Out:  ctx:       the new context, released by kolvane_context_free.
 * In:   disc_bits: the size of |D| to preallocate for. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_context_new(kolvane_context **ctx,
                                                               uint32_t disc_bits);

/** kolvane_context_new with the caller's seed instead of the kernel's: the
 * same seed bytes give the same random stream (and the same keys and
 * ciphertexts) in every process, a child of fork() included.  For tests
 * and reproducible runs; a secret needs a seed of at least 32 bytes that
 * nobody else knows.
 * Returns: 0, KOLVANE_ERR_MEMORY or KOLVANE_ERR_SIZE as above; *ctx is
 *          NULL on failure.
 * Out:  ctx:         the new context.
 * In:   disc_bits:   the size of |D| to preallocate for.
 *       seed:        seed_length bytes, read as a big-endian integer (NULL
 *                    when seed_length is 0). */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_context_new_seeded(kolvane_context **ctx,
                                                                      uint32_t disc_bits,
                                                                      const uint8_t *seed,
                                                                      size_t seed_length);

/** Releases ctx and everything it holds; its working integers are wiped
 * first (they may hold parts of secrets).  NULL is allowed.
 * Args: ctx: a context of kolvane_context_new, not in use elsewhere. */
KOLVANE_API void kolvane_context_free(kolvane_context *ctx);

/** \{ */
/** Gives ctx a second worker (workers = 2) or takes it away (1): with two,
 * the two exponentiations of an encryption, a precomputed encryption and
 * a sealer's making (c^k and a^k) run at once, one on a thread of ctx's
 * own with working integers of its own, for the same results bit for bit.
 * Off by default: the library starts no thread the program did not ask
 * for.  The thread waits, with every signal blocked, until ctx is used;
 * it is stopped and joined by kolvane_context_free or by workers = 1.  A
 * child of fork() has no copy of it and works with one worker until it
 * asks again.  kolvane_set_workers is the default context's form.
 * Returns: 0; KOLVANE_ERR_SIZE ("Cannot use this number of workers!") for
 *          another number; KOLVANE_ERR_MEMORY ("Cannot start a worker
 *          thread!") when the thread cannot be started (ctx keeps one).
 * Args: ctx: not in use elsewhere while it is called. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_context_set_workers(kolvane_context *ctx,
                                                                       unsigned workers);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_set_workers(unsigned workers);
/** \} */
/** 2 when ctx has its second worker (in this process), else 1. */
KOLVANE_API unsigned kolvane_context_workers(const kolvane_context *ctx);

/** Sets the largest number of bits of |D| that ctx accepts from outside
 * (keys, ciphertexts, groups, requested sizes): a key or ciphertext beyond
 * it is refused before any work, with the code and message that the
 * operation gives for any malformed input (the readers' member message,
 * KOLVANE_ERR_KEY for encryption, 1 for decryption, KOLVANE_ERR_SIZE for
 * key generation and the discriminant generators).  The readers' other
 * bounds follow it: a form's coefficients and a private exponent of at
 * most that many bits, integers of at most as many digits as such a
 * number has.
 * Returns: 0, or KOLVANE_ERR_SIZE (limit unchanged) for bits outside
 *          2 to KOLVANE_MAX_DISC_BITS.
 * Args: ctx:  the context.
 * In:   bits: the new limit. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_context_set_max_disc_bits(kolvane_context *ctx,
                                                                             uint32_t bits);

/** Returns: the limit of ctx (KOLVANE_MAX_DISC_BITS unless lowered).
 * In:   ctx. */
KOLVANE_API uint32_t kolvane_context_max_disc_bits(const kolvane_context *ctx);

/** Returns: the message of the last failure of an operation on ctx, as
 *          kolvane_error_message gives the default context's ("" before
 *          the first); valid until the next failing call on ctx.
 * In:   ctx. */
KOLVANE_API const char *kolvane_context_error_message(const kolvane_context *ctx);

/** Returns: the errno of the system call behind the last failure on ctx, 0
 *          when no system call failed (a refused member, size or key).
 * In:   ctx. */
KOLVANE_API int kolvane_context_error_reason(const kolvane_context *ctx);

/** A new group of D: D and L = floor(|D|^(1/4)), both copied, for the
 * arithmetic's context forms.  It never changes and may be shared by any
 * number of threads.
 * Returns: 0; KOLVANE_ERR_KEY when D is not negative and 0 or 1 (mod 4);
 *          KOLVANE_ERR_SIZE when |D| has more bits than the limit of ctx;
 *          KOLVANE_ERR_MEMORY.  The message is recorded in ctx; *g is NULL
 *          on failure.
 * Args: ctx: the context whose limit applies.
 * Out:  g:   the new group, released by kolvane_group_free.
 * In:   D:   the discriminant. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_group_new(kolvane_context *ctx,
                                                             kolvane_group **g, const mpz_t D);

/** Releases g; NULL is allowed.  No thread may be using it. */
KOLVANE_API void kolvane_group_free(kolvane_group *g);

/** \{ */
/** Returns: D and L of g, valid while g lives (not to be changed).
 * In:   g. */
KOLVANE_API mpz_srcptr kolvane_group_disc(const kolvane_group *g);
KOLVANE_API mpz_srcptr kolvane_group_bound(const kolvane_group *g);
/** \} */

/** \{ */
/** A GMP integer of value 0 for a program that cannot allocate an mpz_t
 * itself (a language binding that knows no GMP structure sizes), and its
 * release.  Use it with GMP's functions and the library's.
 * Returns: the integer, or NULL when memory runs out.  kolvane_mpz_free
 *          takes NULL too. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT mpz_ptr kolvane_mpz_new(void);
KOLVANE_API void kolvane_mpz_free(mpz_ptr x);
/** \} */

#ifdef __cplusplus
}
#endif

#endif
