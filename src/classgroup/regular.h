// Exponentiation for secret exponents, private to the library: the
// sequence of squarings and compositions and the table entries read depend
// only on the exponent's (public) bit length, never on its value.  The
// squarings and compositions themselves are GMP arithmetic and remain
// variable-time.
#ifndef KOLVANE_REGULAR_H
#define KOLVANE_REGULAR_H

#include <gmp.h>

#include <cstddef>

#include "base/secret.h"
#include "kolvane/classgroup.h"

namespace kolvane {

// wipe for both integers of f.
void wipe_form(qform *f);

// Tables of forms for selection without memory accesses that depend on
// the entry chosen: entry j is flat_stride(width) limbs, the signed sizes
// of a and b (two's complement), then |a| and |b|, width limbs each, then
// zeros (the stride is 2·width + 2 rounded up to a multiple of 8).
// flat_width is the widest a or b among the forms; flatten writes count
// entries to dst (count·flat_stride(width) limbs).
size_t flat_stride(size_t width);
size_t flat_width(const qform *forms, size_t count);
void flatten(mp_limb_t *dst, const qform *forms, size_t count, size_t width);

// r <- entry index of the flat table, with b negated when negate is 1 (as
// qform_inverse does: not when a = b).  Every limb of every entry is read
// and the entry chosen only masks what is kept, so the memory accesses do
// not depend on index or negate (both secret; index < count <= 256,
// negate 0 or 1).  The entry is gathered in a working integer of ctx.
// The forms without ctx (and g) below work in the default context.
void select_form(kolvane_context *ctx, qform *r, const mp_limb_t *table, size_t count,
                 size_t width, size_t index, unsigned negate);
void select_form(qform *r, const mp_limb_t *table, size_t count, size_t width, size_t index,
                 unsigned negate);

// The window width used for exponents of `bits` bits (1 to 7).
unsigned regular_window(size_t bits);

// result <- base^e, the same reduced form as qform_pow.  bits is the public
// bound on the length of |e| that fixes the operation sequence (the length
// of |e| itself is used if it is larger).  With w = regular_window(bits)
// and m = ceil(bits / w) digits, one call makes exactly
//   w·(m - 1) squarings (one more when w > 1) and 2^(w-1) + m - 1
//   compositions,
// one inversion (two for e < 0) and m + 1 whole-table scans, for every e of
// that length, 0 included.  Every operand of the running power is first
// given another form of its class (disguise, nucomp.h), so that the short
// exponents, whose leading windows all hold base^1, do not repeat one
// computation and run faster.  result may be base.
//
// With start, the running power begins as its first table entry times
// start, and the result is base^e · start^(2^S), S =
// regular_squarings(bits): a caller that divides by start^(2^S) makes
// the running power of a short exponent differ in every window instead
// of returning to base^1 (one composition more).
void qform_pow_regular(kolvane_context *ctx, const kolvane_group *g, qform *result,
                       const qform *base, const mpz_t e, size_t bits, const qform *start = nullptr);

// The squarings of the running power of qform_pow_regular for an exponent
// of |e| of `bits` bits (the larger of the bound and the length): w·(m - 1).
size_t regular_squarings(size_t bits);
void qform_pow_regular(qform *result, const qform *base, const mpz_t e, size_t bits);

// A fixed-base comb for exponents of up to `bits` bits: `rows` rows of
// `blocks` blocks of `cols` columns of signed digits +-1, one table of
// 2^(rows-1) entries per block.  Built once per base; pow then makes
// cols - 1 squarings and blocks·cols compositions, whatever the exponent.
struct comb_table {
    size_t bits = 0;
    unsigned rows = 0, blocks = 0, cols = 0;
    qform base;                     // the base, reduced, for the final correction
    size_t width = 0;               // of the flat entries
    mp_limb_t *entries = nullptr;   // blocks · 2^(rows-1) flat entries, block after block (malloc)
    comb_table();
    ~comb_table();
    comb_table(const comb_table &) = delete;
    comb_table &operator=(const comb_table &) = delete;
};

// The comb's shape for exponents of `bits` bits.
void comb_shape(size_t bits, unsigned *rows, unsigned *blocks);

// t <- the comb of base for exponents of up to `bits` bits (base a form of
// g's discriminant).  Allocates its entries.
// Returns: true, or false when memory ran out.
bool comb_build(kolvane_context *ctx, const kolvane_group *g, comb_table *t, const qform *base,
                size_t bits);
bool comb_build(comb_table *t, const qform *base, size_t bits);

// result <- base^e for 0 <= e < 2^bits, the same reduced form as
// qform_pow: cols - 1 squarings, blocks·cols compositions, one inversion
// and blocks·cols + 1 whole-table scans for every such e.
// Allocates nothing once the context's working integers have grown.
void comb_pow(kolvane_context *ctx, const kolvane_group *g, qform *result, const comb_table *t,
              const mpz_t e);
void comb_pow(qform *result, const comb_table *t, const mpz_t e);

#ifdef KOLVANE_TESTING
// True when every allocated limb of the module's working integers in ctx
// (the exponent copy and the working forms) is zero: nothing of the last
// call remains.
bool regular_scratch_is_wiped(const kolvane_context *ctx);
bool regular_scratch_is_wiped();
#endif

}  // namespace kolvane

#endif
