/* kolvane: arithmetic in the class group of an imaginary quadratic order.
 *
 * Group elements are binary quadratic forms (a, b) of one negative
 * discriminant D at a time, the "current" discriminant; the third
 * coefficient c = (b^2 - D) / 4a is derived when needed and never stored.
 * Every composition and squaring returns the reduced form of its class, so
 * equal group elements are equal pairs (a, b).
 *
 * Conventions: in every declaration the outputs come first (r, result,
 * root, D, out), the inputs after; every operation writes into
 * caller-initialised objects and creates none, and an output may be an
 * input only where its comment says so.  The library keeps its working
 * integers in module-private storage initialised before main and never
 * released, so no operation is reentrant or thread-safe: use the library
 * from one thread at a time.
 *
 * Checked and unchecked: the operations that return a code (the
 * discriminant generators here; the file operations and encryption in
 * elgamal.h) check their inputs and never end the process.  The form
 * arithmetic, like GMP's, does not: its operands must be positive definite
 * forms of the current discriminant (primitive for composition), or the
 * result is undefined and the call may divide by zero or not end.  Forms
 * from outside are checked by the readers and by encryption and
 * decryption; qform_is_valid tests divisibility alone.
 */
#ifndef KOLVANE_CLASSGROUP_H
#define KOLVANE_CLASSGROUP_H

#include <stddef.h>
#include <stdint.h>
#include "kolvane/error.h"
#include "kolvane/export.h"
#include <gmp.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest size of |D|, in bits, that the library generates or accepts
 * from outside: keys, forms and exponents beyond it are refused, so that
 * no input costs more than a small multiple of an ordinary operation. */
#define KOLVANE_MAX_DISC_BITS 32768

/* A form (a, b) of the current discriminant: a > 0 and b = D (mod 2). */
typedef struct qform { mpz_t a; mpz_t b; } qform;

/* The arithmetic context.  current_disc is D (0 at start-up);
 * nucomp_bound is L = floor((-D)^(1/4)), kept in step with D by
 * disc_set_current; rand_state is a Mersenne Twister seeded at start-up
 * from the operating system's random source, the source of the library's
 * public random numbers (discriminants, generators, qform_random) and of
 * nothing secret: the private and ephemeral exponents of elgamal.h come
 * from the kernel's generator itself.  A Mersenne Twister's output is
 * linear in its state, so draw nothing secret from rand_state either. */
KOLVANE_API extern mpz_t current_disc;
KOLVANE_API extern mpz_t nucomp_bound;
KOLVANE_API extern gmp_randstate_t rand_state;

/* The discriminant made current by the last disc_generate_current_pq or
 * disc_generate_current_prime (0 before the first). */
KOLVANE_API extern mpz_t generated_disc;

/* Makes D the current discriminant and recomputes nucomp_bound, unless D
 * already equals it (then nothing changes).  A positive D is taken as it
 * is: the bound becomes floor(D^(1/4)), the fourth root of |D|, so the call
 * never fails; no form operation has a meaning for such a D. */
KOLVANE_API void disc_set_current(const mpz_t D);

/* out <- the current discriminant. */
KOLVANE_API void disc_get_current(mpz_t out);

/* nucomp_bound <- floor(|D|^(1/4)) for the current D.  Called by
 * disc_set_current.
 * Returns: non-zero when |D| is a perfect fourth power, else 0. */
KOLVANE_API int disc_compute_bound(void);

/* D <- -p*q with p, q primes of b + 2 bits, b = ceil(bits / 2), top bits
 * 1 and 0, p != q (mod 4); so D = 1 (mod 4) and |D| has 2b + 3 or 2b + 4
 * bits.  Accepts bits from 5 (below, no admissible pair exists) to 16384,
 * the largest size whose prime search finishes in practice (about 40 s of
 * processor time; each doubling costs five to eight times as much).
 * Returns: 0, or KOLVANE_ERR_SIZE for any other size, without drawing from
 * rand_state and without touching D. */
KOLVANE_API int disc_generate_pq(mpz_t D, uint32_t bits);

/* D <- -p with p = 3 (mod 4) a prime of bits + 2 bits, top bits 1 and 0.
 * Accepts bits from 1 (bits = 0 would give -5, not a discriminant) to
 * 16384, as disc_generate_pq.
 * Returns: 0, or KOLVANE_ERR_SIZE for any other size, without drawing from
 * rand_state and without touching D. */
KOLVANE_API int disc_generate_prime(mpz_t D, uint32_t bits);

/* disc_generate_pq / disc_generate_prime into generated_disc, which is then
 * made current.
 * Returns: 0, or KOLVANE_ERR_SIZE as they do, with generated_disc and the
 * current discriminant unchanged. */
KOLVANE_API int disc_generate_current_pq(uint32_t bits);
KOLVANE_API int disc_generate_current_prime(uint32_t bits);

/* r <- the unit form (1, D mod 2). */
KOLVANE_API void qform_set_unit(qform *r);

/* r <- (a, -b), the inverse class of f = (a, b); (a, a) is kept as it is,
 * being its own normalised inverse.  r may be f. */
KOLVANE_API void qform_inverse(qform *r, const qform *f);

/* Tests f against the current D by divisibility only: the sign of a,
 * primitivity and reduction are not examined.
 * Returns: non-zero when 4a divides b^2 - D, else 0. */
KOLVANE_API int qform_is_valid(const qform *f);

/* r <- the reduced form equivalent to the positive definite (a, b, c);
 * c is working storage and holds the c of the result afterwards.  a and b
 * may be r's own integers; c must be neither of them.  The current
 * discriminant is not read. */
KOLVANE_API void qform_normalize_reduce(qform *r, const mpz_t a, const mpz_t b, mpz_t c);

/* r <- the reduced form equivalent to f, a positive definite form of the
 * current discriminant.  r may be f. */
KOLVANE_API void qform_reduce(qform *r, const qform *f);

/* r <- f1 * f2 (NUCOMP), reduced.  Operands are primitive positive
 * definite forms of the current D, reduced or not; r may alias either.
 * When the smaller a has no more bits than nucomp_bound, the classical
 * composite is formed and reduced instead, which is faster there and gives
 * the same reduced form. */
KOLVANE_API void qform_compose(qform *r, const qform *f1, const qform *f2);

/* r <- f^2 (NUDUPL), reduced.  r may be f. */
KOLVANE_API void qform_square(qform *r, const qform *f);

/* result <- base^e for any sign of e: signed binary digits (non-adjacent
 * form) from the least significant end.  result may be base. */
KOLVANE_API void qform_pow(qform *result, const qform *base, const mpz_t e);

/* result <- base^e by plain right-to-left square-and-multiply.  For
 * |e| = 1 the result is the base (or its inverse) as given, unreduced. */
KOLVANE_API void qform_pow_binary(qform *result, const qform *base, const mpz_t e);

/* result <- a random reduced form of the current D < 0: the composite of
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
 * if none was). */
KOLVANE_API void qform_random(qform *result);

/* root <- a square root of a modulo the prime p, 0 < root < p.  For
 * p = 2, root = a mod 2.  a may have any sign.  root must be distinct from
 * a and p; p is not tested for primality (for a composite p the result
 * means nothing and the call need not end: unchecked, like the arithmetic).
 * Returns: 1 with the root; 0 with root = 0 when p divides a; -1 with root
 * unchanged when a is not a square modulo p (for p = 2: a mod 2). */
KOLVANE_API int sqrt_mod_prime(mpz_t root, const mpz_t a, const mpz_t p);

/* r <- f1 * f2 and r <- f^2 by the classical composition formulas, then
 * reduced; the same results as qform_compose and qform_square.  r may
 * alias an operand. */
KOLVANE_API void qform_compose_classic(qform *r, const qform *f1, const qform *f2);
KOLVANE_API void qform_square_classic(qform *r, const qform *f);

#ifdef __cplusplus
}
#endif

#endif
