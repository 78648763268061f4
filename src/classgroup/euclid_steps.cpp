// GMP's double-limb half-gcd step and its checks on whole remainders;
// the matrices are applied with GMP's routines (see euclid_steps.h).
#include "classgroup/euclid_steps.h"

#include <utility>

namespace kolvane::euclid_steps {

namespace {

// r <- u·x + v·y on n limbs; writes limbs n and n + 1 too.  GMP's
// assembly: a pass of our own forming both products at once, in C with
// double-limb arithmetic, took more instructions (see euclid_steps.h).
void add_products(limb *r, const limb *x, limb u, const limb *y, limb v, mp_size_t n) {
    if (n == 0) {
        r[0] = r[1] = 0;
        return;
    }
    const limb h = mpn_mul_1(r, x, n, u);
    const limb c = mpn_addmul_1(r, y, n, v);
    r[n] = h + c;
    r[n + 1] = r[n] < c;
}

}  // namespace

void combine(state &st, limb *&out0, limb *&out1, limb a, limb b, limb c, limb d) {
    add_products(out0, st.k[0], a, st.k[1], b, st.cn);
    add_products(out1, st.k[0], c, st.k[1], d, st.cn);
    std::swap(st.k[0], out0);
    std::swap(st.k[1], out1);
    st.cn += 2;
}

#ifdef KOLVANE_HAVE_MPN_HGCD2
namespace {

using udword = unsigned __int128;

// GMP's double-limb half-gcd step, exported by libgmp though not declared
// in gmp.h (the build checks that it links).  From the two leading limbs
// (ah, al) >= (bh, bl) of two numbers it computes the matrix M of
// non-negative entries below 2^GMP_NUMB_BITS and determinant 1 of the
// quotients it takes, about a limb of them: (a, b) = M·(a', b') for the
// reduced (a', b').  It returns 0 when it takes none (ah or bh below 2).
struct hgcd_matrix1 {
    limb u[2][2];
};
extern "C" int __gmpn_hgcd2(limb ah, limb al, limb bh, limb bl, hgcd_matrix1 *M);

// r <- u·x - v·y on n limbs; false when it is negative or does not fit n
// limbs.
bool sub_products(limb *r, const limb *x, limb u, const limb *y, limb v, mp_size_t n) {
    const limb h = mpn_mul_1(r, x, n, u);
    return mpn_submul_1(r, y, n, v) == h;
}

// (s0, s1) <- M^-1·(p0, p1) = (u11·p0 - u01·p1, u00·p1 - u10·p0) on n
// limbs; false when either is negative or does not fit n limbs (M is then
// not a step of these remainders).
bool inverse_pass(limb *s0, limb *s1, const limb *p0, const limb *p1, mp_size_t n,
                  const hgcd_matrix1 &M) {
    return sub_products(s0, p0, M.u[1][1], p1, M.u[0][1], n) &&
           sub_products(s1, p1, M.u[0][0], p0, M.u[1][0], n);
}

size_t bit_size(const limb *p, mp_size_t n) {
    return static_cast<size_t>(n) * GMP_NUMB_BITS - static_cast<size_t>(__builtin_clzl(p[n - 1]));
}

// The two leading limbs of p (n >= 2 limbs) after a shift left by sh bits.
void leading_limbs(limb &hi, limb &lo, const limb *p, mp_size_t n, unsigned sh) {
    const limb x2 = p[n - 1], x1 = p[n - 2], x0 = n >= 3 ? p[n - 3] : 0;
    hi = sh == 0 ? x2 : (x2 << sh) | (x1 >> (GMP_NUMB_BITS - sh));
    lo = sh == 0 ? x1 : (x1 << sh) | (x0 >> (GMP_NUMB_BITS - sh));
}

// Partial quotients beyond this many subtractions after a step are left to
// the division steps.
constexpr int max_quotient_fixups = 4;

}  // namespace

// Double-limb steps while r[0] has at least stop_bits bits (and two limbs),
// each divisor keeping more than lbits bits.  Each step's matrix is checked
// on the whole remainders: the new remainders are non-negative, and the
// one reduced last (by M's last quotient, the column of M that grew last)
// is below the other and not 0.  Then every quotient of M is Euclid's:
// going back from the end, each pair is (x, y) with 0 < y < x and the
// previous larger one y + q·x, so each q is the floor quotient and the
// remainder y.  A last quotient that is only part of Euclid's is completed
// by subtractions.  Returns whether it made a step.
bool hgcd2_steps(state &st, size_t stop_bits, size_t lbits) {
    bool progress = false;
    while (st.n >= 2) {
        const mp_size_t n = st.n;
        if (bit_size(st.r[0], n) < stop_bits) break;
        const unsigned sh = static_cast<unsigned>(__builtin_clzl(st.r[0][n - 1]));
        limb ah, al, bh, bl;
        leading_limbs(ah, al, st.r[0], n, sh);
        leading_limbs(bh, bl, st.r[1], n, sh);
        hgcd_matrix1 M;
        if (!__gmpn_hgcd2(ah, al, bh, bl, &M)) break;
        if (!inverse_pass(st.spare[0], st.spare[1], st.r[0], st.r[1], n, M)) break;
        // The last quotient reduced the first remainder when M's second
        // column is the larger: then the pair is (s1, s0), an odd count.
        const bool last_first = udword(M.u[0][1]) + M.u[1][1] > udword(M.u[0][0]) + M.u[1][0];
        const int ix = last_first ? 1 : 0;
        limb *x = st.spare[ix], *y = st.spare[1 - ix];
        int fixups = 0;
        while (fixups <= max_quotient_fixups && mpn_cmp(y, x, n) >= 0) {
            mpn_sub_n(y, y, x, n);
            ++fixups;
        }
        if (fixups > max_quotient_fixups || mpn_zero_p(y, n)) break;
        const mp_size_t nx = trimmed(x, n);
        if (bit_size(x, nx) <= lbits) break;
        // The new remainders become current; the old ones' limbs take the
        // new cofactors (M^-1 on magnitudes of opposite signs adds them),
        // and the old cofactors' limbs are spare.
        std::swap(st.r[0], st.spare[ix]);
        std::swap(st.r[1], st.spare[1 - ix]);
        combine(st, st.spare[ix], st.spare[1 - ix], M.u[1][1], M.u[0][1], M.u[1][0], M.u[0][0]);
        if (last_first) std::swap(st.k[0], st.k[1]);
        for (int i = 0; i < fixups; ++i) mpn_add_n(st.k[1], st.k[1], st.k[0], st.cn);
        retrim_cofactors(st);
        st.n = nx;
        st.odd ^= last_first;
        progress = true;
    }
    return progress;
}

#endif

}  // namespace kolvane::euclid_steps

#ifdef KOLVANE_HAVE_MPN_HGCD2
namespace kolvane {

namespace {

// A double-limb step ends at remainders above about |r0|/2^(GMP_NUMB_BITS
// + 1) (M's entries are below 2^GMP_NUMB_BITS and r0 = u00·x + u01·y with
// y < x for the new larger remainder x, or the same with u10, u11): while
// |r0| has this many more bits than L, a whole step almost always stays
// above L; a step that would not is checked and left to the single steps.
constexpr size_t double_limb_margin = GMP_NUMB_BITS + 2;

}  // namespace

bool double_limb_steps(mpz_t r0, mpz_t r1, mpz_t c0, mpz_t c1, mpz_t s0, mpz_t s1,
                       const mpz_t L, bool &odd) {
    using namespace euclid_steps;
    const size_t lbits = mpz_sizeinbase(L, 2);
    if (mpz_sizeinbase(r0, 2) < lbits + double_limb_margin) return false;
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
    const bool progress = hgcd2_steps(st, lbits + double_limb_margin, lbits);
    // The integers' storage went round with the values: finish each
    // integer as what its limbs now hold, and swap the values back to the
    // integers that name them.
    const int ksign = st.odd ? -csign : csign;
    const auto owner = [&ints](const limb *p) {
        for (mpz_ptr z : ints)
            if (mpz_limbs_read(z) == p) return z;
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
#endif
