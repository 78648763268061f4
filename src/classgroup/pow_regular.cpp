// Exponentiation for secret exponents: a regular signed window (every
// window one composition with a non-zero odd digit) and a fixed-base comb
// of digits +-1.  Both read the exponent through a zero-padded copy of its
// limbs, take table entries by scanning the whole table, and make the
// composition that corrects an even exponent always, keeping its result
// only when needed; so the operations made depend on the public length
// alone.
#include <cstdlib>
#include <cstring>

#include <algorithm>

#include <initializer_list>

#include "classgroup/context.h"
#include "classgroup/internal.h"
#include "classgroup/nucomp.h"
#include "classgroup/regular.h"

namespace kolvane {

// The odd powers are allocated as the window needs them; a context made
// for a size has the forms of one exponentiation and the flat tables'
// storage ready.
void regular_init(regular_block &b, mp_bitcnt_t bits) {
    working_init(b.E, bits);
    for (qform *f : {&b.RC[0], &b.RC[1], &b.Sel, &b.B2}) working_init_form(f, bits);
    for (qform &f : b.odd) working_init_form(&f, bits);
    for (mpz_ptr x : {b.odd_store, b.pair_store, b.select_store}) working_init(x, 0);
    if (bits != 0) {
        // Up to 64 odd powers, each two coefficients of half the bits of D.
        mpz_realloc2(b.odd_store, 64 * (bits + 8 * GMP_NUMB_BITS));
        mpz_realloc2(b.pair_store, 2 * (bits + 8 * GMP_NUMB_BITS));
        mpz_realloc2(b.select_store, bits + 8 * GMP_NUMB_BITS);
    }
}

void regular_clear(regular_block &b) {
    working_clear(b.E);
    for (qform *f : {&b.RC[0], &b.RC[1], &b.Sel, &b.B2}) working_clear_form(f);
    for (qform &f : b.odd) working_clear_form(&f);
    for (mpz_ptr x : {b.odd_store, b.pair_store, b.select_store}) working_clear(x);
}

}  // namespace kolvane

namespace {

using kolvane::max_window;
using kolvane::regular_block;

// All ones when x = y, else 0, without a branch.
mp_limb_t mask_equal(mp_limb_t x, mp_limb_t y) {
    const mp_limb_t d = x ^ y;
    mp_limb_t m = ((d | (0 - d)) >> (GMP_NUMB_BITS - 1)) - 1;
    __asm__("" : "+r"(m));  // keeps the compiler from turning the mask into a branch
    return m;
}

mp_limb_t signed_size(const mpz_t x) {
    const mp_size_t n = static_cast<mp_size_t>(mpz_size(x));
    return static_cast<mp_limb_t>(mpz_sgn(x) < 0 ? -n : n);
}

// Entries are padded to a multiple of 8 limbs and scanned in bands of up
// to 24 limbs, held in twelve vector registers of two limbs, so that the
// accumulator stays in registers over the whole table while each entry's
// band is read in one run (a pass per 8 limbs took about 1.5 times as
// long at 1027 bits).
typedef mp_limb_t limb_pair __attribute__((vector_size(2 * sizeof(mp_limb_t))));
constexpr size_t chunk = 8;

limb_pair load_pair(const mp_limb_t *p) {
    limb_pair x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

void store_pair(mp_limb_t *p, limb_pair x) { std::memcpy(p, &x, sizeof x); }

// acc <- the OR over the count entries (stride limbs apart from table) of
// their `limbs` limbs, each ANDed with its mask: all ones for the entry
// `index`, else 0.  The masks are made in registers as the scan goes, so
// that nothing showing the index is stored (and no array of them is read
// and wiped: 5-18 % of the comb's scans).
template <size_t limbs>
void scan_band(mp_limb_t *acc, const mp_limb_t *table, size_t stride, size_t count,
               size_t index) {
    constexpr size_t pairs = limbs / 2;
    limb_pair x[pairs] = {};
    const mp_limb_t *e = table;
    for (size_t j = 0; j < count; ++j, e += stride) {
        const mp_limb_t m = mask_equal(j, index);
        const limb_pair mm = {m, m};
        for (size_t p = 0; p < pairs; ++p) x[p] |= load_pair(e + 2 * p) & mm;
    }
    for (size_t p = 0; p < pairs; ++p) store_pair(acc + 2 * p, x[p]);
}

// |x| into width limbs, zero-padded.
void put_limbs(mp_limb_t *dst, const mpz_t x, size_t width) {
    const size_t n = mpz_size(x);
    std::copy(mpz_limbs_read(x), mpz_limbs_read(x) + n, dst);
    std::fill(dst + n, dst + width, mp_limb_t{0});
}

// A flat table of the forms in the limbs of store (grown as needed, never
// shrunk); returns it, its width in *width.
mp_limb_t *flatten_into(mpz_t store, const qform *forms, size_t count, size_t *width) {
    *width = kolvane::flat_width(forms, count);
    mp_limb_t *p = mpz_limbs_write(store, static_cast<mp_size_t>(count * kolvane::flat_stride(*width)));
    kolvane::flatten(p, forms, count, *width);
    return p;
}

// E <- |e| and returns its limbs, zero up to `limbs` (at least the size of
// |e|), so that windows are read at fixed positions whatever its length.
// E's storage is made large enough before the exponent is copied in, so
// that no growth leaves a copy of it in freed memory.
const mp_limb_t *load_exponent(mpz_t E, const mpz_t e, size_t limbs) {
    const size_t used = mpz_size(e);
    mp_limb_t *p = mpz_limbs_write(E, static_cast<mp_size_t>(limbs));
    std::copy(mpz_limbs_read(e), mpz_limbs_read(e) + used, p);
    std::fill(p + used, p + limbs, mp_limb_t{0});
    mpz_limbs_finish(E, static_cast<mp_size_t>(used));
    return p;
}

// Bits pos .. pos + width - 1 of the limbs p (width below GMP_NUMB_BITS).
unsigned bits_at(const mp_limb_t *p, size_t pos, unsigned width) {
    const size_t i = pos / GMP_NUMB_BITS;
    const unsigned r = pos % GMP_NUMB_BITS;
    mp_limb_t x = p[i] >> r;
    if (r + width > GMP_NUMB_BITS) x |= p[i + 1] << (GMP_NUMB_BITS - r);
    return static_cast<unsigned>(x & ((mp_limb_t{1} << width) - 1));
}

// result <- RC[0] · base^-1 when |e| is even, RC[0] when it is odd: the
// digits encode |e| | 1, which is |e| + 1 exactly when |e| is even.  Both
// are computed and one is kept by a scan of the pair.
void correct_even(kolvane_context *ctx, const kolvane_group *g, qform *result, const qform *base,
                  const mp_limb_t *limbs) {
    regular_block &s = ctx->regular;
    kolvane_qform_inverse(ctx, g, &s.Sel, base);
    kolvane::forget_known_forms(ctx);
    kolvane_qform_compose(ctx, g, &s.RC[1], &s.RC[0], &s.Sel);
    size_t width;
    const mp_limb_t *pair = flatten_into(s.pair_store, s.RC, 2, &width);
    kolvane::select_form(ctx, result, pair, 2, width, 1 - (limbs[0] & 1), 0);
}

void wipe_scratch(kolvane_context *ctx) {
    regular_block &s = ctx->regular;
    kolvane::wipe(s.E);
    kolvane::wipe_form(&s.RC[0]);
    kolvane::wipe_form(&s.RC[1]);
    kolvane::wipe_form(&s.Sel);
    kolvane::wipe(s.pair_store);
    kolvane::wipe(s.select_store);
    kolvane::wipe_composition_scratch(ctx);
}

// The shift of disguise for operation `op` of an exponentiation: 1 to 64,
// spread by a multiplicative hash so that an operation's integers do not
// recur.  64 shifts (6 bits more in an operand's a) were the fewest that
// gave short and full-length exponents one time (16 left short ones 7 %
// faster at 1027 bits); they cost about 8 % of a decryption.
unsigned long disguise_shift(unsigned long op) {
    return 1 + ((op * 0x9E3779B97F4A7C15ul) >> 58);
}

// Owned forms for building a comb; f is null when memory ran out.  malloc
// rather than operator new: the library needs no C++ run-time library.
struct form_array {
    qform *f;
    size_t n;
    explicit form_array(size_t count)
        : f(static_cast<qform *>(malloc(count * sizeof(qform)))), n(f ? count : 0) {
        for (size_t i = 0; i < n; ++i) mpz_inits(f[i].a, f[i].b, nullptr);
    }
    ~form_array() {
        // Powers of a key's forms: they go with the table built from them.
        for (size_t i = 0; i < n; ++i) {
            kolvane::wipe_form(&f[i]);
            mpz_clears(f[i].a, f[i].b, nullptr);
        }
        free(f);
    }
    form_array(const form_array &) = delete;
    form_array &operator=(const form_array &) = delete;
};

}  // namespace

namespace kolvane {

void wipe_form(qform *f) {
    wipe(f->a);
    wipe(f->b);
}

size_t flat_stride(size_t width) { return (2 * width + 2 + chunk - 1) / chunk * chunk; }

size_t flat_width(const qform *forms, size_t count) {
    size_t width = 1;
    for (size_t j = 0; j < count; ++j)
        width = std::max({width, mpz_size(forms[j].a), mpz_size(forms[j].b)});
    return width;
}

void flatten(mp_limb_t *dst, const qform *forms, size_t count, size_t width) {
    const size_t stride = flat_stride(width);
    for (size_t j = 0; j < count; ++j, dst += stride) {
        dst[0] = signed_size(forms[j].a);
        dst[1] = signed_size(forms[j].b);
        put_limbs(dst + 2, forms[j].a, width);
        put_limbs(dst + 2 + width, forms[j].b, width);
        std::fill(dst + 2 + 2 * width, dst + stride, mp_limb_t{0});
    }
}

void select_form(kolvane_context *ctx, qform *r, const mp_limb_t *table, size_t count,
                 size_t width, size_t index, unsigned negate) {
    const size_t stride = flat_stride(width);
    mp_limb_t *acc = mpz_limbs_write(ctx->regular.select_store, static_cast<mp_size_t>(stride));
    for (size_t c = 0; c < stride;) {
        const size_t left = stride - c;
        if (left >= 3 * chunk) {
            scan_band<3 * chunk>(acc + c, table + c, stride, count, index);
            c += 3 * chunk;
        } else if (left == 2 * chunk) {
            scan_band<2 * chunk>(acc + c, table + c, stride, count, index);
            c += 2 * chunk;
        } else {
            scan_band<chunk>(acc + c, table + c, stride, count, index);
            c += chunk;
        }
    }
    KOLVANE_COUNT_N(ctx, table_entries_read, count);
    // Negate b (two's complement of its signed size) unless a = b.
    mp_limb_t diff = acc[0] ^ acc[1];
    for (size_t l = 0; l < width; ++l) diff |= acc[2 + l] ^ acc[2 + width + l];
    const mp_limb_t flip = (0 - static_cast<mp_limb_t>(negate)) & ~mask_equal(diff, 0);
    const mp_limb_t size_b = (acc[1] ^ flip) - flip;
    mp_limb_t *ra = mpz_limbs_write(r->a, static_cast<mp_size_t>(width));
    mp_limb_t *rb = mpz_limbs_write(r->b, static_cast<mp_size_t>(width));
    std::copy(acc + 2, acc + 2 + width, ra);
    std::copy(acc + 2 + width, acc + 2 + 2 * width, rb);
    mpz_limbs_finish(r->a, static_cast<mp_size_t>(acc[0]));
    mpz_limbs_finish(r->b, static_cast<mp_size_t>(size_b));
}

unsigned regular_window(size_t bits) {
    // Compositions: 2^(w-1) - 1 to build the table, one per further window;
    // the squarings are about bits for every w.  At 514, 1026 and 1538 bits
    // this picks 6, 6 and 7, the widths of fewest instructions among 4 to 7
    // (by callgrind: 7 %, 11 % and 11 % fewer than qform_pow).
    unsigned best = 1;
    size_t best_cost = SIZE_MAX;
    for (unsigned w = 1; w <= max_window; ++w) {
        const size_t cost = (size_t{1} << (w - 1)) - 1 + (bits + w - 1) / w;
        if (cost < best_cost) {
            best = w;
            best_cost = cost;
        }
    }
    return best;
}

size_t regular_squarings(size_t bits) {
    const unsigned w = regular_window(bits);
    return w * ((bits + w - 1) / w - 1);
}

void qform_pow_regular(kolvane_context *ctx, const kolvane_group *g, qform *result,
                       const qform *base, const mpz_t e, size_t bits, const qform *start) {
    KOLVANE_CHECK_FORM(ctx, g, base);
    regular_block &s = ctx->regular;
    bits = std::max(bits, mpz_sizeinbase(e, 2));
    const unsigned w = regular_window(bits);
    const size_t m = (bits + w - 1) / w, entries = size_t{1} << (w - 1);
    const mp_limb_t *limbs = load_exponent(s.E, e, (bits + w + 1) / GMP_NUMB_BITS + 1);

    forget_known_forms(ctx);  // nothing of an earlier call is found
    if (mpz_sgn(e) < 0) {
        kolvane_qform_inverse(ctx, g, &s.odd[0], base);
        kolvane_qform_reduce(ctx, g, &s.odd[0], &s.odd[0]);
    } else {
        kolvane_qform_reduce(ctx, g, &s.odd[0], base);
    }
    if (entries > 1) kolvane_qform_square(ctx, g, &s.B2, &s.odd[0]);
    for (size_t j = 1; j < entries; ++j) kolvane_qform_compose(ctx, g, &s.odd[j], &s.odd[j - 1], &s.B2);
    size_t width;
    const mp_limb_t *table = flatten_into(s.odd_store, s.odd, entries, &width);

    // The digits of |e| | 1, from the top: d = (w + 1 bits at w·i, made odd)
    // - 2^w below the top window, odd and in [-(2^w - 1), 2^w - 1]; the top
    // digit is the rest, odd and positive.
    const unsigned top = bits_at(limbs, w * (m - 1), w + 1) | 1;
    select_form(ctx, &s.RC[0], table, entries, width, top >> 1, 0);
    forget_known_forms(ctx);
    if (start != nullptr) {
        kolvane_qform_compose(ctx, g, &s.RC[0], &s.RC[0], start);
        forget_known_forms(ctx);
    }
    unsigned long op = 0;
    for (size_t i = m - 1; i-- > 0;) {
        for (unsigned k = 0; k < w; ++k) {
            disguise(ctx, g, &s.RC[0], disguise_shift(++op));
            kolvane_qform_square(ctx, g, &s.RC[0], &s.RC[0]);
        }
        disguise(ctx, g, &s.RC[0], disguise_shift(++op));
        const long d = static_cast<long>(bits_at(limbs, w * i, w + 1) | 1) - (1L << w);
        const long sign = d >> (sizeof(long) * 8 - 1);  // 0 or -1
        const unsigned long magnitude = static_cast<unsigned long>((d ^ sign) - sign);
        select_form(ctx, &s.Sel, table, entries, width, magnitude >> 1, static_cast<unsigned>(sign & 1));
        forget_known_forms(ctx);
        kolvane_qform_compose(ctx, g, &s.RC[0], &s.RC[0], &s.Sel);
    }
    correct_even(ctx, g, result, &s.odd[0], limbs);
    wipe_scratch(ctx);
    KOLVANE_CHECK_REDUCED(ctx, g, result);
}

comb_table::comb_table() { mpz_inits(base.a, base.b, nullptr); }

comb_table::~comb_table() {
    mpz_clears(base.a, base.b, nullptr);
    free(entries);
}

// 9 rows of 4 blocks (about bits/9 compositions and bits/36 squarings),
// chosen by timings on keys of 1024 to 3072 bits among 8 to 10 rows and 2
// to 8 blocks; smaller exponents take smaller tables, whose building would
// otherwise cost more than it saves.
void comb_shape(size_t bits, unsigned *rows, unsigned *blocks) {
    *rows = bits < 128 ? 4 : bits < 400 ? 8 : 9;  // at most 256 entries a block
    *blocks = bits < 400 ? 2 : 4;
}

// Digit i of the comb is +-1: +1 when c_i = 1, with c_i = bit i + 1 of |e|
// below the top position L - 1 and c_(L-1) = 1; they encode |e| | 1 as
// sum (2c_i - 1) 2^i = 2·floor(|e|/2) + 1 for |e| < 2^L.  Position of row
// r, block k, column j: (r·blocks + k)·cols + j.  The entry of block k for
// the row pattern u (bit r for row r < rows - 1) is
//   G_top · prod_r G_r^(2u_r - 1),  G_r = base^(2^((r·blocks + k)·cols)),
// a column whose top digit is -1 taking the inverse of the entry with
// every sign flipped.
bool comb_build(kolvane_context *ctx, const kolvane_group *g, comb_table *t, const qform *base,
                size_t bits) {
    KOLVANE_CHECK_FORM(ctx, g, base);
    comb_shape(bits, &t->rows, &t->blocks);
    t->bits = bits;
    const size_t per_block = size_t{1} << (t->rows - 1);
    t->cols = static_cast<unsigned>(((bits + t->rows - 1) / t->rows + t->blocks - 1) / t->blocks);
    kolvane_qform_reduce(ctx, g, &t->base, base);

    form_array G(static_cast<size_t>(t->rows) * t->blocks);
    form_array step(t->rows), inverse(1), entries(per_block * t->blocks);
    if (!G.f || !step.f || !inverse.f || !entries.f) return false;
    mpz_set(G.f[0].a, t->base.a);
    mpz_set(G.f[0].b, t->base.b);
    for (size_t i = 1; i < G.n; ++i) {
        kolvane_qform_square(ctx, g, &G.f[i], &G.f[i - 1]);
        for (unsigned s = 1; s < t->cols; ++s) kolvane_qform_square(ctx, g, &G.f[i], &G.f[i]);
    }
    for (unsigned k = 0; k < t->blocks; ++k) {
        qform *T = &entries.f[k * per_block];
        const qform *top = &G.f[(t->rows - 1) * t->blocks + k];
        mpz_set(T[0].a, top->a);
        mpz_set(T[0].b, top->b);
        for (unsigned r = 0; r + 1 < t->rows; ++r) {
            const qform *Gr = &G.f[r * t->blocks + k];
            kolvane_qform_inverse(ctx, g, &inverse.f[0], Gr);
            kolvane_qform_compose(ctx, g, &T[0], &T[0], &inverse.f[0]);
            kolvane_qform_square(ctx, g, &step.f[r], Gr);
        }
        // Setting bit r of the pattern turns G_r^-1 into G_r: a factor G_r^2.
        for (size_t u = 1; u < per_block; ++u)
            kolvane_qform_compose(ctx, g, &T[u], &T[u & (u - 1)], &step.f[__builtin_ctzl(u)]);
    }
    t->width = flat_width(entries.f, entries.n);
    t->entries = static_cast<mp_limb_t *>(malloc(entries.n * flat_stride(t->width) * sizeof(mp_limb_t)));
    if (!t->entries) return false;
    flatten(t->entries, entries.f, entries.n, t->width);
    return true;
}

void comb_pow(kolvane_context *ctx, const kolvane_group *g, qform *result, const comb_table *t,
              const mpz_t e) {
    regular_block &s = ctx->regular;
    const size_t L = static_cast<size_t>(t->rows) * t->blocks * t->cols;
    const size_t per_block = size_t{1} << (t->rows - 1);
    const mp_limb_t *limbs = load_exponent(s.E, e, (L + 1) / GMP_NUMB_BITS + 1);
    const auto c = [&](size_t i) -> unsigned { return i + 1 == L ? 1 : bits_at(limbs, i + 1, 1); };
    bool first = true;
    forget_known_forms(ctx);
    for (size_t j = t->cols; j-- > 0;) {
        if (!first) kolvane_qform_square(ctx, g, &s.RC[0], &s.RC[0]);
        for (unsigned k = 0; k < t->blocks; ++k) {
            const size_t column = static_cast<size_t>(k) * t->cols + j;
            const size_t row_step = static_cast<size_t>(t->blocks) * t->cols;
            const unsigned top = c((t->rows - 1) * row_step + column);
            size_t pattern = 0;
            for (unsigned r = 0; r + 1 < t->rows; ++r)
                pattern |= static_cast<size_t>(1 ^ c(r * row_step + column) ^ top) << r;
            select_form(ctx, first ? &s.RC[0] : &s.Sel,
                        &t->entries[k * per_block * flat_stride(t->width)], per_block, t->width,
                        pattern, 1 - top);
            if (!first) {
                forget_known_forms(ctx);
                kolvane_qform_compose(ctx, g, &s.RC[0], &s.RC[0], &s.Sel);
            }
            first = false;
        }
    }
    correct_even(ctx, g, result, &t->base, limbs);
    wipe_scratch(ctx);
    KOLVANE_CHECK_REDUCED(ctx, g, result);
}

#ifdef KOLVANE_TESTING
bool regular_scratch_is_wiped(const kolvane_context *ctx) {
    const regular_block &s = ctx->regular;
    return is_wiped(s.E) && is_wiped(s.pair_store) && is_wiped(s.select_store) &&
           is_wiped(s.RC[0].a) && is_wiped(s.RC[0].b) && is_wiped(s.RC[1].a) &&
           is_wiped(s.RC[1].b) && is_wiped(s.Sel.a) && is_wiped(s.Sel.b) &&
           composition_scratch_is_wiped(ctx);
}
#endif

}  // namespace kolvane
