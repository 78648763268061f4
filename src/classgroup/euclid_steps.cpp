// Lehmer steps on three leading limbs and their checks on whole
// remainders; the matrices are applied by one pass of our own for each
// output on x86-64, by GMP's routines elsewhere (see euclid_steps.h).
#include "classgroup/euclid_steps.h"

#include <utility>

#include "base/check.h"

namespace kolvane::euclid_steps {

// x86-64 with GCC's inline assembly (GCC and clang), unless
// KOLVANE_NO_ASM; the portable path, GMP's routines, is built and tested
// too.
#if defined(__x86_64__) && defined(__GNUC__) && GMP_NUMB_BITS == 64 && GMP_NAIL_BITS == 0 && \
    !defined(KOLVANE_NO_ASM)
#define KOLVANE_PRODUCT_PASS_ASM 1
#else
#define KOLVANE_PRODUCT_PASS_ASM 0
#endif

#if KOLVANE_PRODUCT_PASS_ASM
// One pass of u·x ± v·y over n >= 1 limbs into r: each product keeps a
// carry of its own (cu, cv), and the carry or borrow of the limbs' sum or
// difference goes into v's, which cannot overflow (v·y_i + cv <= 2^128 -
// 2^64, whose high limb is 2^64 - 1 only with a low limb of 0); afterwards
// u·x ± v·y = r + (cu ± cv)·2^(64n).  op is "addq" or "subq"; declares
// cu and cv for the caller.  Volatile, since the stores to r are the
// pass's result: a caller of sub_products that wants only r would
// otherwise lose the whole pass, the carries being its only outputs.
#define KOLVANE_PRODUCT_PASS(op)                                                \
    limb cu, cv, t;                                                             \
    mp_size_t i = 0;                                                            \
    __asm__ volatile("xorl %k[cu], %k[cu]\n\t"                                  \
            "xorl %k[cv], %k[cv]\n"                                              \
            "1:\n\t"                                                             \
            "movq (%[x],%[i],8), %%rax\n\t"                                      \
            "mulq %[u]\n\t"                                                      \
            "addq %[cu], %%rax\n\t"                                              \
            "adcq $0, %%rdx\n\t"                                                 \
            "movq %%rax, %[t]\n\t"                                               \
            "movq %%rdx, %[cu]\n\t"                                              \
            "movq (%[y],%[i],8), %%rax\n\t"                                      \
            "mulq %[v]\n\t"                                                      \
            "addq %[cv], %%rax\n\t"                                              \
            "adcq $0, %%rdx\n\t"                                                 \
            op " %%rax, %[t]\n\t"                                                \
            "adcq $0, %%rdx\n\t"                                                 \
            "movq %%rdx, %[cv]\n\t"                                              \
            "movq %[t], (%[r],%[i],8)\n\t"                                       \
            "incq %[i]\n\t"                                                      \
            "cmpq %[n], %[i]\n\t"                                                \
            "jne 1b"                                                              \
            : [cu] "=&r"(cu), [cv] "=&r"(cv), [t] "=&r"(t), [i] "+r"(i)           \
            : [x] "r"(x), [y] "r"(y), [r] "r"(r), [u] "r"(u), [v] "r"(v), [n] "r"(n) \
            : "rax", "rdx", "cc", "memory")
#endif

void add_products(limb *r, const limb *x, limb u, const limb *y, limb v, mp_size_t n) {
    if (n == 0) {
        r[0] = r[1] = 0;
        return;
    }
#if KOLVANE_PRODUCT_PASS_ASM
    KOLVANE_PRODUCT_PASS("addq");
#else
    const limb cu = mpn_mul_1(r, x, n, u);
    const limb cv = mpn_addmul_1(r, y, n, v);
#endif
    r[n] = cu + cv;
    r[n + 1] = r[n] < cv;
}

bool sub_products(limb *r, const limb *x, limb u, const limb *y, limb v, mp_size_t n) {
    if (n == 0) return true;
#if KOLVANE_PRODUCT_PASS_ASM
    KOLVANE_PRODUCT_PASS("subq");
#else
    const limb cu = mpn_mul_1(r, x, n, u);
    const limb cv = mpn_submul_1(r, y, n, v);
#endif
    return cu == cv;
}

#undef KOLVANE_PRODUCT_PASS
#undef KOLVANE_PRODUCT_PASS_ASM

void combine(state &st, limb *&out0, limb *&out1, limb a, limb b, limb c, limb d) {
    add_products(out0, st.k[0], a, st.k[1], b, st.cn);
    add_products(out1, st.k[0], c, st.k[1], d, st.cn);
    std::swap(st.k[0], out0);
    std::swap(st.k[1], out1);
    st.cn += 2;
}

namespace {

using udword = unsigned __int128;

// A matrix M of non-negative entries below 2^GMP_NUMB_BITS and determinant
// 1 of Euclid's quotients of two numbers a > b: (a, b) = M·(a', b') for the
// reduced (a', b'), each quotient reducing a' or b' in its place in turn
// (a first).
struct step_matrix {
    limb u[2][2];
};

// Quotients of (x, y) taken while they are certain, in the orientation of
// the steps: (X, Y) = W·(r, s), r > s the current remainders, the first
// column the newer cofactors.  x and y are X and Y in units of one power
// of two, truncated (strict: or off by less than one unit either way);
// with cofactors u and v of opposite signs the true remainders then lie
// within max(|u|, |v|) units of r and s, and Y's cofactors (column 0 for
// s, column 1 for r) are the larger.  A quotient is Euclid's when the next
// remainder is at least its cofactor and below the current one by at
// least the sum of both cofactors (Jebelean's condition; strictly so in
// the strict case).  The steps also stop where the newest cofactor would
// exceed limit, or where the divisor's digit is less than floor above its
// cofactor.  The quotient is the hardware's division every time: on the
// processor measured (AMD Zen 3) the division costs less than the
// mispredicted branches of a test for small quotients.
struct cosequence {
    limb w00 = 1, w01 = 0, w10 = 0, w11 = 1;
    unsigned steps = 0;
};

template <bool strict>
cosequence certain_quotients(limb x, limb y, limb limit, limb floor) {
    cosequence w;
    while (y != 0 && y - w.w00 >= floor) {
        const limb q = x / y, r = x - q * y;
        const udword p = udword(q) * w.w00 + w.w01;
        if (strict ? p >= r : p > r) break;
        const limb n00 = limb(p), d = y - r;
        if (n00 > limit || (strict ? d <= n00 || d - n00 <= w.w00 : d < n00 || d - n00 < w.w00))
            break;
        const limb n10 = q * w.w10 + w.w11;
        w.w01 = w.w00;
        w.w00 = n00;
        w.w11 = w.w10;
        w.w10 = n10;
        x = y;
        y = r;
        ++w.steps;
    }
    return w;
}

// s·x - t·y on three limbs, known to be non-negative and below 2^192.
void combination3(limb out[3], limb s, const limb x[3], limb t, const limb y[3]) {
    const udword px0 = udword(s) * x[0], py0 = udword(t) * y[0];
    const udword px1 = udword(s) * x[1] + limb(px0 >> 64), py1 = udword(t) * y[1] + limb(py0 >> 64);
    const udword px2 = udword(s) * x[2] + limb(px1 >> 64), py2 = udword(t) * y[2] + limb(py1 >> 64);
    const limb a0 = limb(px0), b0 = limb(py0), a1 = limb(px1), b1 = limb(py1);
    const limb borrow0 = a0 < b0, d1 = a1 - b1;
    out[0] = a0 - b0;
    out[1] = d1 - borrow0;
    out[2] = limb(px2) - limb(py2) - limb((a1 < b1) | (d1 < borrow0));
}

// The 64 bits of x (three limbs) from its leading one, and y's at the same
// place; returns the place of their lowest bit.  x[2] is not zero: after a
// step the larger remainder's digit is above its cofactor by at least
// twice the other's (Jebelean's condition), so x is above 2^129.
int leading_word(limb &hi_x, limb &hi_y, const limb x[3], const limb y[3]) {
    KOLVANE_CHECK(x[2] != 0);
    const unsigned sh = static_cast<unsigned>(__builtin_clzl(x[2]));
    hi_x = sh == 0 ? x[2] : (x[2] << sh) | (x[1] >> (GMP_NUMB_BITS - sh));
    hi_y = sh == 0 ? y[2] : (y[2] << sh) | (y[1] >> (GMP_NUMB_BITS - sh));
    return 2 * GMP_NUMB_BITS - static_cast<int>(sh);
}

// The least margin of a divisor's digit over its cofactor that makes the
// true divisor at least 2^lbits, for digits whose unit is 2^unit (and
// which err by less than their cofactor): 2^(lbits - unit), or 1; none at
// all where lbits = 0, and more than any digit where a limb is too short.
limb divisor_floor(long unit, size_t lbits) {
    if (lbits == 0) return 0;
    const long e = static_cast<long>(lbits) - unit;
    if (e >= GMP_NUMB_BITS) return ~limb(0);
    return e <= 0 ? 1 : limb(1) << e;
}

// Euclid's quotients of A > B from their three leading limbs a and b after
// one shift that puts A's leading one at the top of a[2]: two rounds of
// single-limb steps, the first on a[2] and b[2] (about half a limb of
// quotients, cofactors of about half a limb), the second on the leading
// limb of the remainders that the first round's cofactors give on the
// three limbs (exact there but for less than 2^-64 of a unit of the limb
// taken, hence the strict condition), its cofactors kept small enough that
// the product of the two rounds fits a limb.  False when no quotient is
// certain (a large quotient, or a[2] = b[2]).  A has nbits bits; every
// divisor is at least 2^lbits (the second round's digits err by one unit
// more).
bool lehmer_matrix(const limb a[3], const limb b[3], size_t nbits, size_t lbits,
                   step_matrix &M) {
    const long top = static_cast<long>(nbits) - 3 * GMP_NUMB_BITS;  // the unit of a[0]
    const cosequence w1 = certain_quotients<false>(
        a[2], b[2], ~limb(0), divisor_floor(top + 2 * GMP_NUMB_BITS, lbits));
    if (w1.steps == 0) return false;
    // The remainders r = ±(w11·A - w01·B) and s = ±(w00·B - w10·A), the
    // sign + after an even number of steps.
    limb r[3], s[3];
    if (w1.steps & 1) {
        combination3(r, w1.w01, b, w1.w11, a);
        combination3(s, w1.w10, a, w1.w00, b);
    } else {
        combination3(r, w1.w11, a, w1.w01, b);
        combination3(s, w1.w00, b, w1.w10, a);
    }
    limb x, y;
    const int unit = leading_word(x, y, r, s);
    const limb floor = divisor_floor(top + unit, lbits);
    const cosequence w2 = certain_quotients<true>(x, y, ~limb(0) / (w1.w00 + w1.w01),
                                                  floor == 0 || floor == ~limb(0) ? floor : floor + 1);
    const limb m00 = w1.w00 * w2.w00 + w1.w01 * w2.w10, m01 = w1.w00 * w2.w01 + w1.w01 * w2.w11;
    const limb m10 = w1.w10 * w2.w00 + w1.w11 * w2.w10, m11 = w1.w10 * w2.w01 + w1.w11 * w2.w11;
    // In place, a' is the newer remainder after an odd number of steps.
    const bool odd = ((w1.steps + w2.steps) & 1) != 0;
    M.u[0][0] = odd ? m01 : m00;
    M.u[0][1] = odd ? m00 : m01;
    M.u[1][0] = odd ? m11 : m10;
    M.u[1][1] = odd ? m10 : m11;
    return true;
}

// (s0, s1) <- M^-1·(p0, p1) = (u11·p0 - u01·p1, u00·p1 - u10·p0) on n
// limbs; false when either is negative or does not fit n limbs.
bool inverse_pass(limb *s0, limb *s1, const limb *p0, const limb *p1, mp_size_t n,
                  const step_matrix &M) {
    return sub_products(s0, p0, M.u[1][1], p1, M.u[0][1], n) &&
           sub_products(s1, p1, M.u[0][0], p0, M.u[1][0], n);
}

size_t bit_size(const limb *p, mp_size_t n) {
    return static_cast<size_t>(n) * GMP_NUMB_BITS - static_cast<size_t>(__builtin_clzl(p[n - 1]));
}

// The three leading limbs of p (n >= 2 limbs, zeros below its end) after a
// shift left by sh bits.
void leading_limbs(limb out[3], const limb *p, mp_size_t n, unsigned sh) {
    limb x[4] = {n >= 4 ? p[n - 4] : 0, n >= 3 ? p[n - 3] : 0, p[n - 2], p[n - 1]};
    for (int i = 0; i < 3; ++i)
        out[i] = sh == 0 ? x[i + 1] : (x[i + 1] << sh) | (x[i] >> (GMP_NUMB_BITS - sh));
}

}  // namespace

#ifdef KOLVANE_TESTING
namespace {
thread_local unsigned long refused = 0;
}  // namespace
unsigned long refused_matrices() { return refused; }
void reset_refused_matrices() { refused = 0; }
#define KOLVANE_REFUSED_MATRIX() (++refused)
#else
#define KOLVANE_REFUSED_MATRIX() ((void)0)
#endif

// Steps while r[0] has at least stop_bits bits (and two limbs), each
// divisor keeping more than lbits bits.  Every quotient of a step's matrix
// is Euclid's (lehmer_matrix certifies each one), and the matrix is still
// checked on the whole remainders: the new remainders are non-negative,
// and the one reduced last (by M's last quotient, the column of M that
// grew last) is below the other and not 0.  Returns whether it made a
// step.
bool lehmer_steps(state &st, size_t stop_bits, size_t lbits) {
    bool progress = false;
    while (st.n >= 2) {
        const mp_size_t n = st.n;
        if (bit_size(st.r[0], n) < stop_bits) break;
        const unsigned sh = static_cast<unsigned>(__builtin_clzl(st.r[0][n - 1]));
        limb a[3], b[3];
        leading_limbs(a, st.r[0], n, sh);
        leading_limbs(b, st.r[1], n, sh);
        step_matrix M;
        if (!lehmer_matrix(a, b, bit_size(st.r[0], n), lbits, M)) break;
        if (!inverse_pass(st.spare[0], st.spare[1], st.r[0], st.r[1], n, M)) {
            KOLVANE_REFUSED_MATRIX();
            break;
        }
        // The last quotient reduced the first remainder when M's second
        // column is the larger: then the pair is (s1, s0), an odd count.
        const bool last_first = udword(M.u[0][1]) + M.u[1][1] > udword(M.u[0][0]) + M.u[1][0];
        const int ix = last_first ? 1 : 0;
        limb *x = st.spare[ix], *y = st.spare[1 - ix];
        const mp_size_t nx = trimmed(x, n);
        if (mpn_cmp(y, x, n) >= 0 || mpn_zero_p(y, n) || bit_size(x, nx) <= lbits) {
            KOLVANE_REFUSED_MATRIX();
            break;
        }
        // The new remainders become current; the old ones' limbs take the
        // new cofactors (M^-1 on magnitudes of opposite signs adds them),
        // and the old cofactors' limbs are spare.
        std::swap(st.r[0], st.spare[ix]);
        std::swap(st.r[1], st.spare[1 - ix]);
        combine(st, st.spare[ix], st.spare[1 - ix], M.u[1][1], M.u[0][1], M.u[1][0], M.u[0][0]);
        if (last_first) std::swap(st.k[0], st.k[1]);
        retrim_cofactors(st);
        st.n = nx;
        st.odd ^= last_first;
        progress = true;
    }
    return progress;
}

#undef KOLVANE_REFUSED_MATRIX

}  // namespace kolvane::euclid_steps

namespace kolvane {

namespace {

// The steps keep every divisor at least 2^lbits, so they may start
// anywhere above L; below this many bits over L the few quotients left
// cost less in the single-limb batches than a step's glue (margins of 0
// to 8 bits measured alike, 66 was 5-10 % slower at 1027 bits).
constexpr size_t leading_limb_margin = 8;

}  // namespace

bool leading_limb_steps(mpz_t r0, mpz_t r1, mpz_t c0, mpz_t c1, mpz_t s0, mpz_t s1,
                        const mpz_t L, bool &odd) {
    using namespace euclid_steps;
    const size_t lbits = mpz_sizeinbase(L, 2);
    if (mpz_sizeinbase(r0, 2) < lbits + leading_limb_margin) return false;
    const int rsign = mpz_sgn(r0);
    const int csign = mpz_sgn(c0) != 0 ? mpz_sgn(c0) : -mpz_sgn(c1);  // c0's sign
    const mp_size_t n0 = static_cast<mp_size_t>(mpz_size(r0));
    const mp_size_t n1 = static_cast<mp_size_t>(mpz_size(r1));
    const mp_size_t cn = static_cast<mp_size_t>(std::max(mpz_size(c0), mpz_size(c1)));
    // Cofactors never exceed the modulus, which has at most n0 + cn + 1 limbs.
    const mp_size_t cap = n0 + cn + 3;
    mpz_ptr ints[6] = {r0, r1, s0, s1, c0, c1};
    state st;
    st.r[0] = mpz_limbs_modify(r0, cap);
    st.r[1] = mpz_limbs_modify(r1, cap);
    st.spare[0] = mpz_limbs_write(s0, cap);
    st.spare[1] = mpz_limbs_write(s1, cap);
    st.k[0] = mpz_limbs_modify(c0, cap);
    st.k[1] = mpz_limbs_modify(c1, cap);
    std::fill(st.r[1] + n1, st.r[1] + n0, limb(0));
    std::fill(st.k[0] + mpz_size(c0), st.k[0] + cn, limb(0));
    std::fill(st.k[1] + mpz_size(c1), st.k[1] + cn, limb(0));
    st.n = n0;
    st.cn = cn;
    st.odd = false;
    // Each integer's limbs, in the order of ints.
    const limb *const limbs_of[6] = {st.r[0], st.r[1], st.spare[0], st.spare[1], st.k[0], st.k[1]};
    const bool progress = lehmer_steps(st, lbits + leading_limb_margin, lbits);
    // The integers' storage went round with the values: finish each
    // integer as what its limbs now hold, and swap the values back to the
    // integers that name them.
    const int ksign = st.odd ? -csign : csign;
    const auto owner = [&ints, &limbs_of](const limb *p) {
        for (int i = 0; i < 6; ++i)
            if (limbs_of[i] == p) return ints[i];
        return ints[0];  // not reached: every buffer belongs to one of them
    };
    mpz_ptr o[6] = {owner(st.r[0]), owner(st.r[1]), owner(st.spare[0]), owner(st.spare[1]),
                    owner(st.k[0]), owner(st.k[1])};
    mpz_limbs_finish(o[0], rsign * st.n);
    mpz_limbs_finish(o[1], rsign * trimmed(st.r[1], st.n));
    mpz_limbs_finish(o[2], 0);
    mpz_limbs_finish(o[3], 0);
    mpz_limbs_finish(o[4], ksign * trimmed(st.k[0], st.cn));
    mpz_limbs_finish(o[5], -ksign * trimmed(st.k[1], st.cn));
    // Put value i in ints[i], one swap at a time.
    for (int i = 0; i < 6; ++i) {
        if (o[i] == ints[i]) continue;
        mpz_swap(o[i], ints[i]);
        for (int j = i + 1; j < 6; ++j)
            if (o[j] == ints[i]) o[j] = o[i];
        o[i] = ints[i];
    }
    odd ^= st.odd;
    return progress;
}

}  // namespace kolvane
