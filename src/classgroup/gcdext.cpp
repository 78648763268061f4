// The extended gcd: division steps and single-limb steps of its own around
// the partial Euclid's Lehmer steps, on the same state.
#include "classgroup/gcdext.h"

#include <algorithm>
#include <utility>

#include "classgroup/euclid_steps.h"

namespace kolvane::gcdext {

using namespace euclid_steps;

namespace {

// The first step of r1: r[1] <- r[0] - q·r[1], k[1] <- k[0] + q·k[1], and
// the two change places.  q and the product take scratch.
void division_step(state &st, limb *scratch) {
    const mp_size_t n = st.n, m = trimmed(st.r[1], n);
    limb *q = scratch, *prod = scratch + n + 1;
    mpn_tdiv_qr(q, st.spare[0], 0, st.r[0], n, st.r[1], m);
    const mp_size_t qn = trimmed(q, n - m + 1);
    const mp_size_t c1 = trimmed(st.k[1], st.cn), c0 = trimmed(st.k[0], st.cn);
    mp_size_t pn = 0;
    if (c1 != 0) {
        if (qn >= c1)
            mpn_mul(prod, q, qn, st.k[1], c1);
        else
            mpn_mul(prod, st.k[1], c1, q, qn);
        pn = trimmed(prod, qn + c1);
    }
    // k[0] + q·k[1] into k[0]'s limbs; it is no larger than a.
    if (pn >= c0) {
        const limb carry = c0 != 0 ? mpn_add(prod, prod, pn, st.k[0], c0) : 0;
        std::copy(prod, prod + pn, st.k[0]);
        st.k[0][pn] = carry;
        pn += 1;
    } else {
        const limb carry = pn != 0 ? mpn_add(st.k[0], st.k[0], c0, prod, pn) : 0;
        st.k[0][c0] = carry;
        pn = c0 + 1;
    }
    const mp_size_t cn = std::max(pn, c1);
    std::fill(st.k[0] + pn, st.k[0] + cn, limb(0));
    std::fill(st.k[1] + c1, st.k[1] + cn, limb(0));
    std::swap(st.k[0], st.k[1]);
    st.cn = cn;
    retrim_cofactors(st);
    // r[1] becomes r[0]; the remainder, on m limbs, r[1].
    std::swap(st.r[0], st.r[1]);
    std::swap(st.r[1], st.spare[0]);
    st.n = m;
    st.odd = !st.odd;
}

// Euclid's steps on single-limb remainders to the end (r[1] = 0), their
// matrix accumulated in limbs and applied to the cofactors once.  Its
// entries never exceed r[0]/g, below a limb.
void single_limb_steps(state &st) {
    limb x = st.r[0][0], y = st.r[1][0];
    limb m00 = 1, m01 = 0, m10 = 0, m11 = 1;
    bool odd = false;
    while (y != 0) {
        // The division every time, as in the Lehmer steps (euclid_steps.cpp).
        const limb q = x / y, r = x - q * y;
        const limb n10 = m00 + q * m10, n11 = m01 + q * m11;
        m00 = m10;
        m01 = m11;
        m10 = n10;
        m11 = n11;
        x = y;
        y = r;
        odd = !odd;
    }
    combine(st, st.spare[0], st.spare[1], m00, m01, m10, m11);
    retrim_cofactors(st);
    st.r[0][0] = x;
    st.r[1][0] = 0;
    st.odd ^= odd;
}

}  // namespace

mp_size_t inverse(limb *gp, limb *vp, mp_size_t *vn, const limb *ap, mp_size_t an,
                  const limb *bp, mp_size_t bn, limb *scratch) {
    // Six buffers of an + 3 limbs, for remainders and cofactors alike (their
    // roles go round), and 3·an + 10 limbs for division_step.
    state st;
    limb **bufs[6] = {&st.r[0], &st.r[1], &st.spare[0], &st.spare[1], &st.k[0], &st.k[1]};
    for (int i = 0; i < 6; ++i) *bufs[i] = scratch + i * (an + 3);
    limb *rest = scratch + 6 * (an + 3);
    std::copy(ap, ap + an, st.r[0]);
    std::copy(bp, bp + bn, st.r[1]);
    std::fill(st.r[1] + bn, st.r[1] + an, limb(0));
    // r0 = a = 0·b and r1 = b = 1·b (mod a).
    st.k[0][0] = 0;
    st.k[1][0] = 1;
    st.n = an;
    st.cn = 1;
    st.odd = false;
    for (;;) {
        if (trimmed(st.r[1], st.n) == 0) break;
        if (st.n == 1) {
            single_limb_steps(st);
            break;
        }
        if (lehmer_steps(st, 0, 0)) continue;
        division_step(st, rest);
    }
    // r[0] = g = ±k[0]·b and k[1] = a/g, since r[1] = 0 = ±k[1]·b (mod a).
    const mp_size_t k0n = trimmed(st.k[0], st.cn), k1n = trimmed(st.k[1], st.cn);
    if (k1n == 1 && st.k[1][0] <= 2) return 0;
    // r[0]'s cofactor is negative after an even number of steps (r0 = a had
    // the cofactor 0, of the sign opposite to r1's 1).  The cofactor below
    // (a/g)/2 is wanted: |k0| < k1, and the other is k1 - |k0|.
    bool negative = !st.odd;
    limb *other = st.spare[0];
    mpn_sub(other, st.k[1], k1n, st.k[0], k0n);
    const mp_size_t on = trimmed(other, k1n);
    const bool take_other = on < k0n || (on == k0n && mpn_cmp(other, st.k[0], on) < 0);
    const limb *v = take_other ? other : st.k[0];
    const mp_size_t n = take_other ? on : k0n;
    if (take_other) negative = !negative;
    std::copy(v, v + n, vp);
    *vn = negative ? -n : n;
    std::copy(st.r[0], st.r[0] + st.n, gp);
    return st.n;
}

}  // namespace kolvane::gcdext

namespace kolvane {

void gcdext_cofactor(mpz_t g, mpz_t v, const mpz_t b, const mpz_t a, mpz_t store) {
    const mp_size_t an = static_cast<mp_size_t>(mpz_size(a));
    const mp_size_t bn = static_cast<mp_size_t>(mpz_size(b));
    if (bn != 0 && mpz_cmpabs(b, a) < 0) {
        mp_limb_t *scratch = mpz_limbs_write(store, gcdext::inverse_scratch(an));
        mp_limb_t *gp = mpz_limbs_write(g, an), *vp = mpz_limbs_write(v, an);
        mp_size_t vn = 0;
        const mp_size_t gn =
            gcdext::inverse(gp, vp, &vn, mpz_limbs_read(a), an, mpz_limbs_read(b), bn, scratch);
        if (gn != 0) {
            mpz_limbs_finish(g, gn);
            // The cofactor of -b is -v.
            mpz_limbs_finish(v, mpz_sgn(b) < 0 ? -vn : vn);
            return;
        }
        mpz_limbs_finish(g, 0);
        mpz_limbs_finish(v, 0);
    }
    mpz_gcdext(g, v, nullptr, b, a);
}

}  // namespace kolvane
