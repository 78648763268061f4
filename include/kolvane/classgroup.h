/** \file
 * kolvane: arithmetic in the class group of an imaginary quadratic order.
 *
 * Group elements are binary quadratic forms (a, b) of one negative
 * discriminant D; the third coefficient c = (b^2 - D) / 4a is derived when
 * needed and never stored.  Every composition and squaring returns the
 * reduced form of its class, so equal group elements are equal pairs
 * (a, b).
 *
 * Two forms of every operation.  The context form, kolvane_qform_compose
 * (ctx, g, r, f1, f2) and the like, works in the context ctx and the group g
 * of context.h: any number of threads may run them at once, each with its
 * own context, sharing groups and forms they only read.  The default form,
 * qform_compose(r, f1, f2), works in the default context and its "current"
 * discriminant current_disc, set by disc_set_current: one thread at a
 * time.  Both give the same results.
 *
 * Conventions: the context first, then the group, then the outputs (r,
 * result, root, D), then the inputs; every operation writes into
 * caller-initialised objects and creates none, and an output may be an
 * input only where its comment says so.  Args:, Out: and In: name them.
 * A context preallocates its working integers (kolvane_context_new), so no
 * operation allocates integers per call once they have grown.
 *
 * Checked and unchecked: the operations that return a code (the
 * discriminant generators here; the file operations and encryption in
 * elgamal.h) check their inputs and never end the process.  The form
 * arithmetic, like GMP's, does not: its operands must be positive definite
 * forms of the group's discriminant (primitive for composition), or the
 * result is undefined and the call may divide by zero or not end.  Forms
 * from outside are checked by the readers and by encryption and
 * decryption; qform_is_valid tests divisibility alone.  The library's
 * checking build checks every form on entry to and exit from each
 * operation and ends the process at the first that is wrong.
 */
#ifndef KOLVANE_CLASSGROUP_H
#define KOLVANE_CLASSGROUP_H

#include <stddef.h>
#include <stdint.h>
#include "kolvane/error.h"
#include "kolvane/export.h"
#include <gmp.h>
#include "kolvane/context.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The largest size of |D|, in bits, that the library generates or accepts
 * from outside: keys, forms and exponents beyond it are refused, so that
 * no input costs more than a small multiple of an ordinary operation. */
#define KOLVANE_MAX_DISC_BITS 32768

/** \{ */
/** The sizes that key generation and the discriminant generators accept:
 * from KOLVANE_MIN_KEY_BITS (below, no discriminant D = -p*q of the
 * required shape exists) to KOLVANE_MAX_KEY_BITS (about 40 s of processor
 * time; every doubling costs five to eight times as much, so a larger
 * request would not finish in practice). */
#define KOLVANE_MIN_KEY_BITS 5
#define KOLVANE_MAX_KEY_BITS 16384
/** \} */

/** A form (a, b) of the discriminant in use: a > 0 and b = D (mod 2). */
typedef struct qform { mpz_t a; /**< a */ mpz_t b; /**< b */ } qform;

/** \{ */
/** A form of value (0, 0) for a program that cannot allocate a qform itself
 * (a language binding), and its release; qform_new initialises both
 * integers.
 * Returns: the form, or NULL when memory for the record runs out (its
 *          integers' limbs come from GMP, which aborts: error.h).
 *          qform_free takes NULL. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT qform *qform_new(void);
KOLVANE_API void qform_free(qform *f);
/** \} */

/** \{ */
/** The default context's arithmetic state.  current_disc is D (0 at
 * start-up); nucomp_bound is L = floor((-D)^(1/4)), kept in step with D by
 * disc_set_current; rand_state is a Mersenne Twister seeded from the
 * kernel's random generator (on its first use, unless the program seeded
 * it first), the source of the default forms' public random numbers
 * (discriminants, generators, qform_random) and of nothing secret: the
 * private and ephemeral exponents of elgamal.h come from the kernel's
 * generator itself.  A Mersenne Twister's output is linear in its state,
 * so draw nothing secret from rand_state either. */
KOLVANE_API extern mpz_t current_disc;
KOLVANE_API extern mpz_t nucomp_bound;
KOLVANE_API extern gmp_randstate_t rand_state;
/** \} */

/** The discriminant made current by the last disc_generate_current_pq or
 * disc_generate_current_prime (0 before the first). */
KOLVANE_API extern mpz_t generated_disc;

/** \{ */
/** The current discriminant of the default context.  With a context, a
 * group (kolvane_group_new) takes the place of these four.
 *
 * disc_set_current makes D the current discriminant and recomputes
 * nucomp_bound, unless D already equals it (then nothing changes).  A
 * positive D is taken as it is: the bound becomes floor(D^(1/4)), the
 * fourth root of |D|, so the call never fails; no form operation has a
 * meaning for such a D.
 * disc_get_current: out <- the current discriminant.
 * disc_compute_bound: nucomp_bound <- floor(|D|^(1/4)) for the current D
 * (called by disc_set_current); returns non-zero when |D| is a perfect
 * fourth power, else 0. */
KOLVANE_API void disc_set_current(const mpz_t D);
KOLVANE_API void disc_get_current(mpz_t out);
KOLVANE_API int disc_compute_bound(void);
/** \} */

/** \{ */
/** D <- -p*q with p, q primes of b + 2 bits, b = ceil(bits / 2), top bits
 * 1 and 0, p != q (mod 4); so D = 1 (mod 4) and |D| has 2b + 3 or 2b + 4
 * bits.  Accepts bits from 5 (below, no admissible pair exists) to 16384,
 * the largest size whose prime search finishes in practice (about 40 s of
 * processor time; each doubling costs five to eight times as much), or to
 * a context's lower limit less 4, the largest request whose |D| cannot
 * exceed it.
 * Returns: 0, or KOLVANE_ERR_SIZE for any other size, without drawing and
 *          without touching D.
 * Args: ctx:  the context whose random state is drawn from (default:
 *             rand_state) and whose limit applies.
 * Out:  D:    the discriminant.
 * In:   bits: the size requested. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int disc_generate_pq(mpz_t D, uint32_t bits);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_disc_generate_pq(kolvane_context *ctx, mpz_t D,
                                                                    uint32_t bits);
/** \} */

/** \{ */
/** D <- -p with p = 3 (mod 4) a prime of bits + 2 bits, top bits 1 and 0.
 * Accepts bits from 1 (bits = 0 would give -5, not a discriminant) to
 * 16384, as disc_generate_pq, or to a context's lower limit less 2.
 * Returns, Args, Out, In: as for disc_generate_pq. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int disc_generate_prime(mpz_t D, uint32_t bits);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_disc_generate_prime(kolvane_context *ctx,
                                                                       mpz_t D, uint32_t bits);
/** \} */

/** \{ */
/** disc_generate_pq / disc_generate_prime into generated_disc, which is then
 * made current.
 * Returns: 0, or KOLVANE_ERR_SIZE as they do, with generated_disc and the
 * current discriminant unchanged. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int disc_generate_current_pq(uint32_t bits);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int disc_generate_current_prime(uint32_t bits);
/** \} */

/** \file
 * In every form operation below:
 * Args: ctx: the context whose working integers it uses (default: the
 *            default context);
 *       g:   the group, whose D the forms are of (default: current_disc,
 *            with nucomp_bound). */

/** \{ */
/** r <- the unit form (1, D mod 2).
 * Out:  r. */
KOLVANE_API void qform_set_unit(qform *r);
KOLVANE_API void kolvane_qform_set_unit(kolvane_context *ctx, const kolvane_group *g, qform *r);
/** \} */

/** \{ */
/** r <- (a, -b), the inverse class of f = (a, b); (a, a) is kept as it is,
 * being its own normalised inverse.  D is not read.
 * Out:  r (may be f).
 * In:   f. */
KOLVANE_API void qform_inverse(qform *r, const qform *f);
KOLVANE_API void kolvane_qform_inverse(kolvane_context *ctx, const kolvane_group *g, qform *r,
                                       const qform *f);
/** \} */

/** \{ */
/** Tests f against D by divisibility only: the sign of a, primitivity and
 * reduction are not examined.
 * Returns: non-zero when 4a divides b^2 - D, else 0.
 * In:   f. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int qform_is_valid(const qform *f);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_qform_is_valid(kolvane_context *ctx,
                                                                  const kolvane_group *g,
                                                                  const qform *f);
/** \} */

/** Checks f as the library's readers check a form from outside, so that a
 * caller (a binding, say) that makes forms from its own integers needs no
 * check of its own before the unchecked operations: a > 0, 4a divides
 * b^2 - D, gcd(a, b, c) = 1, and a and b of no more bits than |D|.
 * Returns: 0, or KOLVANE_ERR_KEY (with the context's message) for any
 *          other f; nothing is changed.
 * Args: ctx, g.
 * In:   f. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_qform_check(kolvane_context *ctx,
                                                               const kolvane_group *g,
                                                               const qform *f);

/** \{ */
/** r <- the reduced form equivalent to the positive definite (a, b, c);
 * c is working storage and holds the c of the result afterwards.  No
 * discriminant is read (the context form takes no group).
 * Out:  r (a and b may be r's own integers).
 * In/Out: c (neither of r's integers).
 * In:   a, b. */
KOLVANE_API void qform_normalize_reduce(qform *r, const mpz_t a, const mpz_t b, mpz_t c);
KOLVANE_API void kolvane_qform_normalize_reduce(kolvane_context *ctx, qform *r, const mpz_t a,
                                                const mpz_t b, mpz_t c);
/** \} */

/** \{ */
/** r <- the reduced form equivalent to f, a positive definite form of D.
 * Out:  r (may be f).
 * In:   f. */
KOLVANE_API void qform_reduce(qform *r, const qform *f);
KOLVANE_API void kolvane_qform_reduce(kolvane_context *ctx, const kolvane_group *g, qform *r,
                                      const qform *f);
/** \} */

/** \{ */
/** r <- f1 * f2 (NUCOMP), reduced.  Operands are primitive positive
 * definite forms of D, reduced or not.  When the smaller a has no more
 * bits than L, the classical composite is formed and reduced instead,
 * which is faster there and gives the same reduced form.
 * Out:  r (may alias either operand).
 * In:   f1, f2. */
KOLVANE_API void qform_compose(qform *r, const qform *f1, const qform *f2);
KOLVANE_API void kolvane_qform_compose(kolvane_context *ctx, const kolvane_group *g, qform *r,
                                       const qform *f1, const qform *f2);
/** \} */

/** \{ */
/** r <- f^2 (NUDUPL), reduced.
 * Out:  r (may be f).
 * In:   f. */
KOLVANE_API void qform_square(qform *r, const qform *f);
KOLVANE_API void kolvane_qform_square(kolvane_context *ctx, const kolvane_group *g, qform *r,
                                      const qform *f);
/** \} */

/** \{ */
/** result <- base^e for any sign of e: signed binary digits (non-adjacent
 * form) from the least significant end.
 * Out:  result (may be base).
 * In:   base, e. */
KOLVANE_API void qform_pow(qform *result, const qform *base, const mpz_t e);
KOLVANE_API void kolvane_qform_pow(kolvane_context *ctx, const kolvane_group *g, qform *result,
                                   const qform *base, const mpz_t e);
/** \} */

/** \{ */
/** result <- base^e by plain right-to-left square-and-multiply.  For
 * |e| = 1 the result is the base (or its inverse) as given, unreduced.
 * Out:  result (may be base).
 * In:   base, e. */
KOLVANE_API void qform_pow_binary(qform *result, const qform *base, const mpz_t e);
KOLVANE_API void kolvane_qform_pow_binary(kolvane_context *ctx, const kolvane_group *g,
                                          qform *result, const qform *base, const mpz_t e);
/** \} */

/** \{ */
/** result <- a random reduced form of D < 0: the composite of
 * m + floor(m/8) prime forms, m the size of |D| in 32-bit words, each
 * taken with a random sign.  A candidate is 2 or an odd number below 2^16
 * (15 random bits each); an odd prime p is accepted when (D/p) = 1, as the
 * reduced form of (p, b), b^2 = D (mod 4p), 0 < b < p.  The prime 2 is
 * accepted, as (2, D mod 2) unreduced, only when that is a primitive form
 * of D (D = 1 (mod 8) or D = 8 (mod 16)): it is skipped for D = 4 (mod 8),
 * where the pair is no form of D, and for D = 0 (mod 16), where it is not
 * primitive.  Every accepted candidate costs one more random bit (its sign).
 * A call makes at most 2^20 + 2^8 * (m + floor(m/8)) draws; a discriminant
 * of key generation needs about ten per prime form.  Should the limit be
 * reached (only for a D at which almost no prime below 2^16 splits), the
 * result is the composite of the prime forms accepted so far (the unit form
 * if none was).  Draws from the context's random state (default:
 * rand_state).
 * Out:  result. */
KOLVANE_API void qform_random(qform *result);
KOLVANE_API void kolvane_qform_random(kolvane_context *ctx, const kolvane_group *g, qform *result);
/** \} */

/** \{ */
/** root <- a square root of a modulo the prime p, 0 < root < p.  For
 * p = 2, root = a mod 2.  a may have any sign.  p is not tested for
 * primality (for a composite p the result means nothing and the call need
 * not end: unchecked, like the arithmetic).  No group.
 * Returns: 1 with the root; 0 with root = 0 when p divides a; -1 with root
 *          unchanged when a is not a square modulo p (for p = 2: a mod 2).
 * Out:  root (distinct from a and p).
 * In:   a, p. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int sqrt_mod_prime(mpz_t root, const mpz_t a,
                                                          const mpz_t p);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_sqrt_mod_prime(kolvane_context *ctx, mpz_t root,
                                                                  const mpz_t a, const mpz_t p);
/** \} */

/** \{ */
/** r <- f1 * f2 and r <- f^2 by the classical composition formulas, then
 * reduced; the same results as qform_compose and qform_square.
 * Out:  r (may alias an operand).
 * In:   f1, f2; f. */
KOLVANE_API void qform_compose_classic(qform *r, const qform *f1, const qform *f2);
KOLVANE_API void qform_square_classic(qform *r, const qform *f);
KOLVANE_API void kolvane_qform_compose_classic(kolvane_context *ctx, const kolvane_group *g,
                                               qform *r, const qform *f1, const qform *f2);
KOLVANE_API void kolvane_qform_square_classic(kolvane_context *ctx, const kolvane_group *g,
                                              qform *r, const qform *f);
/** \} */

/** \{ */
/** Text of a form, "(a,b)" in GMP's decimal form, as the key files write
 * their forms, to and from a caller's buffer.
 *
 * qform_write_buffer: *length <- the bytes of the text (without the NUL);
 * text <- the text and a NUL when size >= *length + 1.
 * Returns: 0, or KOLVANE_ERR_SIZE when size < *length + 1, text untouched
 *          (a size of 0 asks for the length alone).
 * Args: ctx:    where a failure is recorded (default: the default context).
 * Out:  text:   size bytes; length.
 * In:   f.
 *
 * qform_read_buffer reads "(a,b)" from the length bytes of text by the
 * rules of the key files' readers (white space before each number, "+"
 * signs, leading zeros, anything after the ")"); a must be
 * positive and a and b of at most the limit's bits (KOLVANE_MAX_DISC_BITS
 * by default), with at most as many digits as such a number has.  The
 * form is not tested against any D.
 * Returns: 0, or KOLVANE_ERR_MEMBER ("Cannot load member f!"), f exactly
 *          as it was; KOLVANE_ERR_MEMORY when the buffer cannot be opened.
 * Args: ctx.
 * Out:  f.
 * In:   text, length. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int qform_write_buffer(char *text, size_t size,
                                                              size_t *length, const qform *f);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_qform_write_buffer(kolvane_context *ctx,
                                                                      char *text, size_t size,
                                                                      size_t *length,
                                                                      const qform *f);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int qform_read_buffer(qform *f, const char *text,
                                                             size_t length);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_qform_read_buffer(kolvane_context *ctx,
                                                                     qform *f, const char *text,
                                                                     size_t length);
/** \} */

#ifdef __cplusplus
}
#endif

#endif
