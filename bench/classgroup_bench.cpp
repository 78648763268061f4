// Squaring, composition and exponentiation, NUCOMP/NUDUPL against the
// classical formulas, and the two Euclids of a squaring, at discriminants
// drawn as key generation draws them (disc_generate_pq with requests of
// 1024, 2048 and 3072 bits).
#include <benchmark/benchmark.h>

#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classgroup/gcdext.h"
#include "gmp_half_gcd.h"
#include "classgroup/nucomp.h"
#include "kolvane/classgroup.h"
#include "kolvane/elgamal.h"

namespace {

// A discriminant with two reduced forms of full size, each a power of a
// small prime form by a random exponent, and an exponent of half the size
// of the discriminant.
struct Setting {
    mpz_t D, e;
    qform f, g;
};

// The prime form (p, b) of the current D for the least odd prime p >= from
// with (D/p) = 1, b the least root of b^2 = D (mod 4p); returns p.
unsigned long prime_form(qform *r, unsigned long from) {
    mpz_t t;
    mpz_init(t);
    for (unsigned long p = from | 1;; p += 2) {
        mpz_set_ui(t, p);
        if (!mpz_probab_prime_p(t, 20) || mpz_kronecker_ui(current_disc, p) != 1) continue;
        const unsigned long m = 4 * p, d = mpz_fdiv_ui(current_disc, m);
        for (unsigned long b = 1; b < 2 * p; ++b)
            if (b * b % m == d) {
                mpz_set_ui(r->a, p);
                mpz_set_ui(r->b, b);
                mpz_clear(t);
                return p;
            }
    }
}

// Made once per request and kept for the whole run.
const Setting &setting(uint32_t request) {
    static std::map<uint32_t, Setting> settings;
    auto [it, fresh] = settings.try_emplace(request);
    Setting &s = it->second;
    if (fresh) {
        mpz_inits(s.D, s.e, s.f.a, s.f.b, s.g.a, s.g.b, nullptr);
        if (disc_generate_pq(s.D, request) != 0) std::abort();  // every request is in range
        disc_set_current(s.D);
        const mp_bitcnt_t half = mpz_sizeinbase(s.D, 2) / 2;
        const unsigned long p = prime_form(&s.f, 3);
        prime_form(&s.g, p + 1);
        mpz_urandomb(s.e, rand_state, half);
        qform_pow(&s.f, &s.f, s.e);
        mpz_urandomb(s.e, rand_state, half);
        qform_pow(&s.g, &s.g, s.e);
        mpz_urandomb(s.e, rand_state, half);
        mpz_setbit(s.e, half - 1);
    }
    disc_set_current(s.D);
    return s;
}

// A form owned by one benchmark run.
struct Form {
    qform q;
    explicit Form(const qform &from) {
        mpz_init_set(q.a, from.a);
        mpz_init_set(q.b, from.b);
    }
    ~Form() { mpz_clears(q.a, q.b, nullptr); }
};

void label(benchmark::State &state, const Setting &s) {
    state.SetLabel("|D| of " + std::to_string(mpz_sizeinbase(s.D, 2)) + " bits");
}

// One operation repeated on a form owned by the run: squarings in place, as
// exponentiation squares its running power; compositions of an accumulating
// result with a fixed full-size form; exponentiation of a fixed base.
enum class op { square, compose, pow, square_classic, compose_classic };

template <op O>
void BM_op(benchmark::State &state) {
    const Setting &s = setting(static_cast<uint32_t>(state.range(0)));
    Form x(s.f);
    for (auto _ : state) {
        if constexpr (O == op::square) qform_square(&x.q, &x.q);
        if constexpr (O == op::compose) qform_compose(&x.q, &x.q, &s.g);
        if constexpr (O == op::pow) qform_pow(&x.q, &s.f, s.e);
        if constexpr (O == op::square_classic) qform_square_classic(&x.q, &x.q);
        if constexpr (O == op::compose_classic) qform_compose_classic(&x.q, &x.q, &s.g);
    }
    label(state, s);
}

// The operands of partial_euclid in a squaring of f, as NUDUPL forms them:
// (a', k) with a' = a/g, g = gcd(a, b), and k = -c·v mod a' (symmetric;
// kp in [0, a') for GMP's half gcd).
struct SquareOperands {
    mpz_t c, g, v, ap, k, kp;
    explicit SquareOperands(const qform &f) {
        mpz_inits(c, g, v, ap, k, kp, nullptr);
        mpz_mul(c, f.b, f.b);
        mpz_sub(c, c, current_disc);
        mpz_divexact(c, c, f.a);
        mpz_tdiv_q_2exp(c, c, 2);
        mpz_gcdext(g, v, nullptr, f.b, f.a);
        mpz_divexact(ap, f.a, g);
        mpz_mul(k, c, v);
        mpz_neg(k, k);
        mpz_mod(k, k, ap);
        mpz_set(kp, k);
        mpz_mul_2exp(c, k, 1);
        if (mpz_cmp(ap, c) < 0) mpz_sub(k, k, ap);
    }
    ~SquareOperands() { mpz_clears(c, g, v, ap, k, kp, nullptr); }
    SquareOperands(const SquareOperands &) = delete;
    SquareOperands &operator=(const SquareOperands &) = delete;
};

// Those of the squarings of a chain from s.f, taken in turn: on one
// operand again and again the processor learns the branches of the steps
// and of GMP's half gcd.
struct SquareChain {
    std::vector<std::unique_ptr<SquareOperands>> ops;
    explicit SquareChain(const Setting &s) {
        Form x(s.f);
        for (int i = 0; i < 256; ++i) {
            ops.push_back(std::make_unique<SquareOperands>(x.q));
            qform_square(&x.q, &x.q);
        }
    }
};

// The extended gcd of NUDUPL (b, a) and of NUCOMP (a2, a1) on the forms of
// a chain of squarings, at a discriminant of twice the bits of a made from
// a random reduced form (no generated discriminant reaches 16384 bits in a
// benchmark's time): the library's own (classgroup/gcdext.h) and mpz_gcdext
// timed alternately on the same operands, with the ratio ours / GMP.
struct GcdOperands {
    mpz_t D, c;
    std::vector<qform> forms;
    explicit GcdOperands(unsigned abits) {
        gmp_randstate_t rng;
        gmp_randinit_mt(rng);
        gmp_randseed_ui(rng, abits);
        mpz_inits(D, c, nullptr);
        qform f;
        mpz_inits(f.a, f.b, nullptr);
        // A reduced form (a, b, c) of a bits, b odd and gcd(a, b, c) = 1.
        do {
            mpz_urandomb(f.a, rng, abits);
            mpz_setbit(f.a, abits - 1);
            mpz_urandomm(f.b, rng, f.a);
            mpz_mul_2exp(f.b, f.b, 1);
            mpz_sub(f.b, f.b, f.a);
            if (mpz_even_p(f.b)) mpz_add_ui(f.b, f.b, 1);
            mpz_urandomb(c, rng, abits);
            mpz_setbit(c, abits);
            mpz_gcd(D, f.a, f.b);
            mpz_gcd(D, D, c);
        } while (mpz_cmp_ui(D, 1) != 0 || mpz_cmpabs(f.b, f.a) > 0);
        gmp_randclear(rng);
        mpz_mul(D, f.a, c);
        mpz_mul_2exp(D, D, 2);
        mpz_submul(D, f.b, f.b);
        mpz_neg(D, D);
        disc_set_current(D);
        // Many forms: on a few again and again the processor learns the
        // branches of GMP's gcd (32 forms took it to 0.8 of its time at 512
        // bits), which ours, bound by its divisions, does not gain from.
        const int count = abits <= 1024 ? 1024 : 256;
        for (int i = 0; i < count + 8; ++i) {
            qform_square(&f, &f);
            if (i < 8) continue;
            forms.emplace_back();
            mpz_init_set(forms.back().a, f.a);
            mpz_init_set(forms.back().b, f.b);
        }
        mpz_clears(f.a, f.b, nullptr);
    }
    ~GcdOperands() {
        for (qform &f : forms) mpz_clears(f.a, f.b, nullptr);
        mpz_clears(D, c, nullptr);
    }
};

template <bool Compose>
void BM_gcdext_inverse(benchmark::State &state) {
    const GcdOperands o(static_cast<unsigned>(state.range(0)));
    disc_set_current(o.D);
    const size_t nf = o.forms.size();
    // (b, a) of each form, or (a2, a1) of two consecutive ones with a2 <= a1.
    const auto operands = [&](size_t i, mpz_srcptr &b, mpz_srcptr &a) {
        if (!Compose) {
            b = o.forms[i].b;
            a = o.forms[i].a;
            return;
        }
        a = o.forms[i].a;
        b = o.forms[(i + 1) % nf].a;
        if (mpz_cmp(a, b) < 0) std::swap(a, b);
    };
    mpz_t g, v, scratch;
    mpz_inits(g, v, scratch, nullptr);
    namespace gcdext = kolvane::gcdext;
    mp_limb_t *s = mpz_limbs_write(
        scratch, gcdext::inverse_scratch(static_cast<mp_size_t>(mpz_size(o.forms[0].a)) + 2));
    std::vector<mp_limb_t> gp(mpz_size(o.forms[0].a) + 2), vp(gp.size());
    using clock = std::chrono::steady_clock;
    clock::duration ours{}, gmp{};
    for (auto _ : state) {
        const auto t0 = clock::now();
        for (size_t i = 0; i < nf; ++i) {
            mpz_srcptr b, a;
            operands(i, b, a);
            mp_size_t vn;
            benchmark::DoNotOptimize(gcdext::inverse(
                gp.data(), vp.data(), &vn, mpz_limbs_read(a), static_cast<mp_size_t>(mpz_size(a)),
                mpz_limbs_read(b), static_cast<mp_size_t>(mpz_size(b)), s));
        }
        const auto t1 = clock::now();
        for (size_t i = 0; i < nf; ++i) {
            mpz_srcptr b, a;
            operands(i, b, a);
            mpz_gcdext(g, v, nullptr, b, a);
        }
        const auto t2 = clock::now();
        ours += t1 - t0;
        gmp += t2 - t1;
    }
    const double calls = static_cast<double>(state.iterations()) * static_cast<double>(nf);
    state.counters["ours_us"] = std::chrono::duration<double, std::micro>(ours).count() / calls;
    state.counters["gmp_us"] = std::chrono::duration<double, std::micro>(gmp).count() / calls;
    state.counters["ratio"] = static_cast<double>(ours.count()) / static_cast<double>(gmp.count());
    mpz_clears(g, v, scratch, nullptr);
    state.SetLabel("a of " + std::to_string(state.range(0)) + " bits");
}

// partial_euclid and GMP's half gcd of (a', k mod a') on the squarings'
// own operands, timed alternately (a run of each in turn in every
// iteration), with the ratio ours / GMP.  The half gcd's matrix holds the
// cofactors; copying the operands in, which it overwrites, is timed with
// it.  It stops at 64·(n/2 + 1) bits, where partial_euclid goes on to L
// exactly.
void BM_partial_euclid(benchmark::State &state) {
    const Setting &s = setting(static_cast<uint32_t>(state.range(0)));
    SquareChain chain(s);
    mpz_t R1, C1, R0, C0;
    mpz_inits(R1, C1, R0, C0, nullptr);
    mp_size_t top = 0;
    for (const auto &o : chain.ops) top = std::max(top, static_cast<mp_size_t>(mpz_size(o->ap)));
    std::vector<mp_limb_t> a(static_cast<size_t>(top)), b(a.size()),
        mp(static_cast<size_t>(hgcd_matrix_limbs(top))),
        tp(static_cast<size_t>(__gmpn_hgcd_itch(top)));
    using clock = std::chrono::steady_clock;
    clock::duration ours{}, gmp{};
    for (auto _ : state) {
        const auto t0 = clock::now();
        for (const auto &o : chain.ops) kolvane::partial_euclid(R1, C1, R0, C0, o->ap, o->k);
        const auto t1 = clock::now();
        for (const auto &o : chain.ops) {
            const mp_size_t n = static_cast<mp_size_t>(mpz_size(o->ap));
            std::copy(mpz_limbs_read(o->ap), mpz_limbs_read(o->ap) + n, a.begin());
            std::fill(b.begin(), b.begin() + n, mp_limb_t(0));
            std::copy(mpz_limbs_read(o->kp), mpz_limbs_read(o->kp) + mpz_size(o->kp), b.begin());
            hgcd_matrix M;
            __gmpn_hgcd_matrix_init(&M, n, mp.data());
            benchmark::DoNotOptimize(__gmpn_hgcd(a.data(), b.data(), n, &M, tp.data()));
        }
        const auto t2 = clock::now();
        ours += t1 - t0;
        gmp += t2 - t1;
    }
    const double calls = static_cast<double>(state.iterations()) * static_cast<double>(chain.ops.size());
    state.counters["ours_us"] = std::chrono::duration<double, std::micro>(ours).count() / calls;
    state.counters["gmp_us"] = std::chrono::duration<double, std::micro>(gmp).count() / calls;
    state.counters["ratio"] = static_cast<double>(ours.count()) / static_cast<double>(gmp.count());
    mpz_clears(R1, C1, R0, C0, nullptr);
    label(state, s);
}

// Decryption under a key of a 1027-bit D with private exponents of every
// length below the public bound: 1, 2^8, 2^256, 2^510 and a random
// exponent of the length key generation gives (512 bits, top bit set),
// each with its public form a = c^x (decryption takes only a matching
// pair; x = 0 would make a the unit form, a weak key).  The exponentiation
// makes the same operations for each, so the times should agree.  The
// pair is checked at the first decryption and remembered after it.
struct DecryptSetting {
    elgamal_pubk pub;
    elgamal_enc enc;
    mpz_t random_x;
};

const DecryptSetting &decrypt_setting() {
    static DecryptSetting s;
    static bool made = false;
    if (!made) {
        elgamal_pubk_init(&s.pub);
        elgamal_enc_init(&s.enc);
        mpz_init(s.random_x);
        elgamal_privk priv;
        elgamal_privk_init(&priv);
        do
            if (elgamal_keygen(1024, &s.pub, &priv) != 0) std::abort();
        while (mpz_sizeinbase(s.pub.D, 2) != 1027);
        elgamal_privk_clear(&priv);
        const uint8_t message[20] = {1, 2, 3};
        if (elgamal_encrypt(&s.pub, message, &s.enc) != 0) std::abort();
        mpz_urandomb(s.random_x, rand_state, 512);
        mpz_setbit(s.random_x, 511);
        made = true;
    }
    return s;
}

void BM_decrypt(benchmark::State &state) {
    const DecryptSetting &s = decrypt_setting();
    elgamal_privk priv;
    elgamal_privk_init(&priv);
    const long shift = state.range(0);
    if (shift < 0)
        mpz_set(priv.a, s.random_x);
    else
        mpz_setbit(priv.a, static_cast<mp_bitcnt_t>(shift - 1));
    elgamal_pubk pub;
    elgamal_pubk_init(&pub);
    mpz_set(pub.D, s.pub.D);
    mpz_set(pub.c.a, s.pub.c.a);
    mpz_set(pub.c.b, s.pub.c.b);
    disc_set_current(pub.D);
    qform_pow(&pub.a, &pub.c, priv.a);
    uint8_t message[20];
    if (elgamal_decrypt(&pub, &priv, &s.enc, message) != 0) std::abort();
    for (auto _ : state) benchmark::DoNotOptimize(elgamal_decrypt(&pub, &priv, &s.enc, message));
    elgamal_pubk_clear(&pub);
    elgamal_privk_clear(&priv);
    state.SetLabel(shift < 0 ? "x random, 512 bits" : "x = 2^" + std::to_string(shift - 1));
}

// Repeated decryption under one generated key pair of the default size
// (|D| of 1827 bits): the figure the check of the pair must not slow by
// more than 1 %, as it is made once and remembered.  And the same with the
// pair forgotten before each call (two key pairs taken in turn), which
// shows what the check itself costs: one more exponentiation.
struct PairSetting {
    elgamal_pubk pub[2];
    elgamal_privk priv[2];
    elgamal_enc enc[2];
};

const PairSetting &pair_setting() {
    static PairSetting s;
    static bool made = false;
    if (!made) {
        const uint8_t message[20] = {4, 5, 6};
        for (int i = 0; i < 2; ++i) {
            elgamal_pubk_init(&s.pub[i]);
            elgamal_privk_init(&s.priv[i]);
            elgamal_enc_init(&s.enc[i]);
            if (elgamal_keygen(1824, &s.pub[i], &s.priv[i]) != 0) std::abort();
            if (elgamal_encrypt(&s.pub[i], message, &s.enc[i]) != 0) std::abort();
        }
        made = true;
    }
    return s;
}

// With argument 2, a ciphertext whose g has a = 0 under the one pair: the
// remembered pair's recognition and the refusal of g, nothing else, which
// is what the check adds to every decryption.
void BM_decrypt_pair(benchmark::State &state) {
    const PairSetting &s = pair_setting();
    const long mode = state.range(0);
    const bool alternate = mode == 1;
    elgamal_enc refused;
    elgamal_enc_init(&refused);
    mpz_set_ui(refused.g.b, 1);
    uint8_t message[20];
    if (elgamal_decrypt(&s.pub[0], &s.priv[0], &s.enc[0], message) != 0) std::abort();
    int i = 0;
    const elgamal_enc *enc = mode == 2 ? &refused : &s.enc[0];
    for (auto _ : state) {
        benchmark::DoNotOptimize(elgamal_decrypt(&s.pub[i], &s.priv[i], alternate ? &s.enc[i] : enc, message));
        if (alternate) i ^= 1;
    }
    elgamal_enc_clear(&refused);
    state.SetLabel(mode == 1   ? "two pairs in turn: checked every call"
                   : mode == 2 ? "a refused g: the remembered pair recognised"
                               : "one pair");
}

#define KOLVANE_SIZES(name, O) \
    BENCHMARK(BM_op<O>)->Name(name)->Arg(1024)->Arg(2048)->Arg(3072)->Unit(benchmark::kMicrosecond)

KOLVANE_SIZES("qform_square", op::square);
KOLVANE_SIZES("qform_compose", op::compose);
KOLVANE_SIZES("qform_pow", op::pow)->Unit(benchmark::kMillisecond);
KOLVANE_SIZES("qform_square_classic", op::square_classic);
KOLVANE_SIZES("qform_compose_classic", op::compose_classic);
BENCHMARK(BM_partial_euclid)->Name("partial_euclid")->Arg(1024)->Arg(2048)->Arg(3072)
    ->Unit(benchmark::kMicrosecond);
// The argument: -1 for the random exponent, 0 for x = 0, j + 1 for x = 2^j.
// On a shared machine, compare with --benchmark_repetitions=20
// --benchmark_enable_random_interleaving=true: the minimum of the
// repetitions is the figure least disturbed by other load.
BENCHMARK(BM_decrypt)->Name("elgamal_decrypt_1027")->Arg(1)->Arg(9)->Arg(257)->Arg(511)
    ->Arg(-1)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", [](const std::vector<double> &v) {
        return *std::min_element(v.begin(), v.end());
    });
// The argument: 0 for one pair, 1 for two pairs in turn, 2 for a refused g.
BENCHMARK(BM_decrypt_pair)->Name("elgamal_decrypt_pair_1827")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", [](const std::vector<double> &v) {
        return *std::min_element(v.begin(), v.end());
    });
#define KOLVANE_GCD_SIZES(name, C)                                                             \
    BENCHMARK(BM_gcdext_inverse<C>)->Name(name)->Arg(128)->Arg(192)->Arg(256)->Arg(384)           \
        ->Arg(512)->Arg(768)->Arg(1024)->Arg(1536)->Arg(2048)->Arg(3072)->Arg(4096)->Arg(6144)   \
        ->Arg(8192)->Arg(12288)->Arg(16384)->Unit(benchmark::kMicrosecond)
KOLVANE_GCD_SIZES("gcdext_inverse_b_a", false);
KOLVANE_GCD_SIZES("gcdext_inverse_a2_a1", true);

}  // namespace
