// Times qform_square, qform_compose, qform_pow and the ElGamal operations on
// the fixed inputs of the peer benchmark and prints its RESULT and CHECK
// lines, so that our column sits beside the other libraries' in one
// interleaved run.
//
//   peers_bench <dir>   reads <dir>/discs.txt, forms.txt, exps.txt
//
// Environment: PEERS_SIZES ("512 1024 2048 3072"), PEERS_ROWS (all),
// PEERS_REPS (5),
// PEERS_MIN_TIME (0.3 s per repetition), PEERS_NOCHECK (non-empty: no CHECK
// lines).  Chains, all starting from h = g^e:
//   sqr       s <- s^2               qform_square
//   comp      s <- s·g  (g small)    qform_compose
//   compfull  s <- s·h  (full size)  qform_compose
//   pow       g^e                    qform_pow
// and, under the key (D, c = g, a = g^e) with x = e:
//   encrypt      elgamal_encrypt
//   encrypt_pre  elgamal_encrypt_precomp (the table built before timing)
//   decrypt      elgamal_decrypt of a ciphertext of that key
//   encrypt_wN   kolvane_elgamal_encrypt in a context of N workers
//                (kolvane_context_set_workers): wall-clock time
//   encrypt_pre_wN  the same for kolvane_elgamal_encrypt_precomp
//   seal20_wN    a whole sealed stream of 20 bytes in memory (sealer, its
//                update and final) in a context of N workers: wall-clock
//   decrypt_tN   N threads at once, each decrypting it in a context of its
//                own: wall-clock time per decryption, all threads together
//                (decrypt_t1 is one thread through a context)
// and the GMP floor of a squaring:
//   floor        GMP's unavoidable pieces of one squaring: mpz_gcdext(b, a),
//                k = -c·v mod a, GMP's half gcd of (a, k), and the
//                products and exact divisions of the composite, on the
//                forms of a chain of squarings of h in turn
// with a RATIO line, qform_square / the floor: the median of the ratios of
// runs of the two taken in turn, so that a change of the machine's load
// between rows does not enter it.
#include <gmp.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gmp_half_gcd.h"
#include "kolvane/classgroup.h"
#include "kolvane/elgamal.h"

namespace {

double min_time = 0.3;
int reps = 5;

void read_params() {
    if (const char *s = std::getenv("PEERS_MIN_TIME"); s && std::atof(s) > 0) min_time = std::atof(s);
    if (const char *s = std::getenv("PEERS_REPS"); s && std::atoi(s) > 0) reps = std::min(std::atoi(s), 99);
}

// True when the environment variable is unset or empty, or lists item
// (blanks or commas between the items).
bool listed(const char *variable, const std::string &item) {
    const char *s = std::getenv(variable);
    if (!s || !*s) return true;
    std::string list(s);
    std::replace(list.begin(), list.end(), ',', ' ');
    std::istringstream in(list);
    for (std::string x; in >> x;)
        if (x == item) return true;
    return false;
}

bool row_wanted(const char *name) { return listed("PEERS_ROWS", name); }
bool size_wanted(long bits) { return listed("PEERS_SIZES", std::to_string(bits)); }

double clock_now(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double cpu_now() { return clock_now(CLOCK_PROCESS_CPUTIME_ID); }
double wall_now() { return clock_now(CLOCK_MONOTONIC); }

constexpr unsigned max_threads = 8;

// x <- field number col (1-based, after the size) of the line of dir/file
// that starts with bits; the program ends if there is none.
void read_field(mpz_t x, const std::string &dir, const char *file, long bits, int col) {
    const std::string path = dir + "/" + file;
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(2);
    }
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        long size;
        if (!(fields >> size) || size != bits) continue;
        std::string tok;
        for (int i = 0; i < col && fields >> tok; ++i) {}
        if (!tok.empty() && mpz_set_str(x, tok.c_str(), 10) == 0) return;
        break;
    }
    std::fprintf(stderr, "%s: no column %d for size %ld\n", path.c_str(), col, bits);
    std::exit(2);
}

// The pieces of one squaring of f = (a, b) that GMP's own functions must
// do in any NUDUPL: the extended gcd of (b, a), k, the half gcd of (a, k),
// and the final products from the partial Euclid's outputs, which are
// found beforehand by plain division steps (not timed).  Where gcd(a, b) >
// 1 the floor is still taken on a and b.  The floor is taken in turn on
// the forms of a chain of squarings, as qform_square meets them: on one
// form again and again the processor learns the branches of the gcds and
// the floor would be measured too low (on h alone it took 0.6 times as
// long at 1024 bits).
struct FloorCase {
    mpz_t a, b, c, R0, R1, C0, C1;
    FloorCase() { mpz_inits(a, b, c, R0, R1, C0, C1, nullptr); }
    ~FloorCase() { mpz_clears(a, b, c, R0, R1, C0, C1, nullptr); }
    FloorCase(const FloorCase &) = delete;
    FloorCase &operator=(const FloorCase &) = delete;
};

struct Floor {
    static constexpr size_t chain = 256;
    std::vector<FloorCase> cases{chain};
    size_t next = 0;
    mpz_t g, v, k, L, q, t, M2, p1, z, A, B, C;
    std::vector<mp_limb_t> ha, hb, hm, ht;
    Floor() { mpz_inits(g, v, k, L, q, t, M2, p1, z, A, B, C, nullptr); }
    ~Floor() { mpz_clears(g, v, k, L, q, t, M2, p1, z, A, B, C, nullptr); }
    Floor(const Floor &) = delete;
    Floor &operator=(const Floor &) = delete;

    // The cases of the chain h, h^2, h^4, ... of the current D.
    void prepare(const qform *h, const mpz_t D) {
        mpz_abs(L, D);
        mpz_root(L, L, 4);
        qform f;
        mpz_init_set(f.a, h->a);
        mpz_init_set(f.b, h->b);
        mp_size_t n = 1;
        for (FloorCase &fc : cases) {
            prepare_case(fc, &f, D);
            n = std::max(n, static_cast<mp_size_t>(mpz_size(f.a)));
            qform_square(&f, &f);
        }
        mpz_clears(f.a, f.b, nullptr);
        ha.assign(static_cast<size_t>(n), 0);
        hb.assign(static_cast<size_t>(n), 0);
        hm.assign(static_cast<size_t>(hgcd_matrix_limbs(n)), 0);
        ht.assign(static_cast<size_t>(__gmpn_hgcd_itch(n)), 0);
        next = 0;
    }
    void prepare_case(FloorCase &fc, const qform *f, const mpz_t D) {
        mpz_set(fc.a, f->a);
        mpz_set(fc.b, f->b);
        mpz_mul(fc.c, f->b, f->b);
        mpz_sub(fc.c, fc.c, D);
        mpz_tdiv_q_2exp(fc.c, fc.c, 2);
        mpz_divexact(fc.c, fc.c, f->a);
        pieces_k(fc);
        mpz_set(fc.R0, fc.a);
        mpz_set_ui(fc.C0, 0);
        mpz_set(fc.R1, k);
        mpz_set_ui(fc.C1, 1);
        while (mpz_cmpabs(fc.R1, L) > 0) {
            mpz_fdiv_qr(q, t, fc.R0, fc.R1);
            mpz_submul(fc.C0, q, fc.C1);
            mpz_swap(fc.C0, fc.C1);
            mpz_swap(fc.R0, fc.R1);
            mpz_swap(fc.R1, t);
        }
    }
    // The extended gcd and k = -c·v mod a.
    void pieces_k(const FloorCase &fc) {
        mpz_gcdext(g, v, nullptr, fc.b, fc.a);
        mpz_mul(k, fc.c, v);
        mpz_neg(k, k);
        mpz_mod(k, k, fc.a);
    }
    void run_once() {
        const FloorCase &fc = cases[next];
        next = next + 1 == chain ? 0 : next + 1;
        pieces_k(fc);
        const mp_size_t n = static_cast<mp_size_t>(mpz_size(fc.a));
        std::copy(mpz_limbs_read(fc.a), mpz_limbs_read(fc.a) + n, ha.begin());
        std::fill(hb.begin(), hb.begin() + n, mp_limb_t(0));
        std::copy(mpz_limbs_read(k), mpz_limbs_read(k) + mpz_size(k), hb.begin());
        hgcd_matrix M;
        __gmpn_hgcd_matrix_init(&M, n, hm.data());
        if (mpz_sgn(k) != 0) __gmpn_hgcd(ha.data(), hb.data(), n, &M, ht.data());
        // A = R0^2 + M2·C0, B's R0·R1 and M2·C1, C = R1^2 + z·C1, with
        // M2 = (c·C0 + b·R0)/a and z = (M2·C1 - b)/C0.
        mpz_mul(M2, fc.c, fc.C0);
        mpz_addmul(M2, fc.b, fc.R0);
        mpz_divexact(M2, M2, fc.a);
        mpz_mul(p1, M2, fc.C1);
        mpz_sub(z, p1, fc.b);
        if (mpz_sgn(fc.C0) != 0) mpz_divexact(z, z, fc.C0);
        mpz_mul(A, fc.R0, fc.R0);
        mpz_addmul(A, M2, fc.C0);
        mpz_mul(B, fc.R0, fc.R1);
        mpz_mul(C, fc.R1, fc.R1);
        mpz_addmul(C, z, fc.C1);
    }
};

struct Inputs {
    qform g, h, s, tmp;
    Floor floor;
    mpz_t D, e, c, na;
    elgamal_pubk pub;
    elgamal_privk priv;
    elgamal_enc enc;
    elgamal_precomp *pre = nullptr;
    uint8_t message[20] = {};
    kolvane_context *contexts[max_threads] = {};  // one per thread of the threaded rows
    kolvane_context *paired = nullptr;            // with its second worker, for the _w2 rows
    Inputs() {
        mpz_inits(g.a, g.b, h.a, h.b, s.a, s.b, tmp.a, tmp.b, D, e, c, na, nullptr);
        elgamal_pubk_init(&pub);
        elgamal_privk_init(&priv);
        elgamal_enc_init(&enc);
    }
    ~Inputs() {
        mpz_clears(g.a, g.b, h.a, h.b, s.a, s.b, tmp.a, tmp.b, D, e, c, na, nullptr);
        elgamal_pubk_clear(&pub);
        elgamal_privk_clear(&priv);
        elgamal_enc_clear(&enc);
        elgamal_precomp_free(pre);
        for (kolvane_context *ctx : contexts) kolvane_context_free(ctx);
        kolvane_context_free(paired);
    }
    Inputs(const Inputs &) = delete;
    Inputs &operator=(const Inputs &) = delete;
};

// Reduced (-a < b <= a <= c, b >= 0 when a = c) and of the current D.
bool ok_reduced(Inputs &in, const qform *f) {
    if (mpz_sgn(f->a) <= 0 || !qform_is_valid(f)) return false;
    mpz_mul(in.c, f->b, f->b);
    mpz_sub(in.c, in.c, in.D);
    mpz_tdiv_q_2exp(in.c, in.c, 2);
    mpz_divexact(in.c, in.c, f->a);
    mpz_neg(in.na, f->a);
    const bool above = mpz_cmp(in.na, f->b) < 0;
    const int ac = mpz_cmp(f->a, in.c);
    return above && mpz_cmp(f->b, f->a) <= 0 && ac <= 0 && !(ac == 0 && mpz_sgn(f->b) < 0);
}

int failures = 0;

void print_check(Inputs &in, long bits, const char *name, const qform *f) {
    if (!ok_reduced(in, f)) {
        std::printf("ERROR %ld %s: result not reduced\n", bits, name);
        ++failures;
    }
    gmp_printf("CHECK %ld %s %Zd %Zd\n", bits, name, f->a, f->b);
}

void copy(qform *r, const qform *f) {
    mpz_set(r->a, f->a);
    mpz_set(r->b, f->b);
}

// The reference chains of 300 steps that the other libraries also print.
void run_checks(Inputs &in, long bits) {
    constexpr int steps = 300;
    print_check(in, bits, "pow_g_e", &in.h);
    copy(&in.tmp, &in.g);
    for (int i = 0; i < steps; ++i) qform_square(&in.tmp, &in.tmp);
    print_check(in, bits, "sqr_chain_300", &in.tmp);
    copy(&in.tmp, &in.h);
    for (int i = 0; i < steps; ++i) qform_compose(&in.tmp, &in.tmp, &in.g);
    print_check(in, bits, "comp_g_chain_300", &in.tmp);
    copy(&in.tmp, &in.g);
    for (int i = 0; i < steps; ++i) qform_compose(&in.tmp, &in.tmp, &in.h);
    print_check(in, bits, "comp_h_chain_300", &in.tmp);
    std::fflush(stdout);
}

enum class Op { sqr, comp, compfull, pow, encrypt, encrypt_pre, decrypt, decrypt_threads, floor,
                encrypt_workers, encrypt_pre_workers, seal20_workers };

// n decryptions in each of `threads` threads at once, each in its own
// context; returns the wall-clock seconds taken.
double run_threads(Inputs &in, unsigned threads, long n) {
    std::vector<std::thread> workers;
    std::vector<int> failed(threads, 0);
    const double t0 = wall_now();
    for (unsigned w = 0; w < threads; ++w)
        workers.emplace_back([&in, &failed, w, n] {
            uint8_t message[20];
            for (long i = 0; i < n; ++i)
                failed[w] += kolvane_elgamal_decrypt(in.contexts[w], &in.pub, &in.priv, &in.enc, message);
        });
    for (std::thread &t : workers) t.join();
    const double t = wall_now() - t0;
    for (int f : failed) failures += f;
    return t;
}

// n operations of the _wN rows in the context of `workers` workers:
// wall-clock seconds, as the second worker's processor time is not the
// caller's latency.
double run_workers(Inputs &in, Op op, unsigned workers, long n) {
    kolvane_context *ctx = workers == 2 ? in.paired : in.contexts[0];
    uint8_t header[KOLVANE_SEAL_HEADER_MAX], out[KOLVANE_SEAL_FINAL_MAX];
    const double t0 = wall_now();
    for (long i = 0; i < n; ++i) {
        if (op == Op::encrypt_workers) {
            failures += kolvane_elgamal_encrypt(ctx, &in.pub, in.message, &in.enc) != 0;
        } else if (op == Op::encrypt_pre_workers) {
            failures += kolvane_elgamal_encrypt_precomp(ctx, in.pre, in.message, &in.enc) != 0;
        } else {
            elgamal_sealer *s = nullptr;
            size_t length;
            failures += kolvane_elgamal_sealer_new(ctx, &s, header, sizeof header, &length, &in.pub) != 0 ||
                        elgamal_sealer_update(s, out, sizeof out, &length, in.message, 20) != 0 ||
                        elgamal_sealer_final(s, out, sizeof out, &length) != 0;
            elgamal_sealer_free(s);
        }
    }
    return wall_now() - t0;
}

// Performs n operations of the chain (in each of `threads` threads for the
// threaded rows) and returns the seconds taken: processor time, or
// wall-clock time for the threaded rows.
double run(Inputs &in, Op op, long n, unsigned threads = 1) {
    if (op == Op::decrypt_threads) return run_threads(in, threads, n);
    if (op == Op::encrypt_workers || op == Op::encrypt_pre_workers || op == Op::seal20_workers)
        return run_workers(in, op, threads, n);
    const double t0 = cpu_now();
    switch (op) {
    case Op::sqr:
        for (long i = 0; i < n; ++i) qform_square(&in.s, &in.s);
        break;
    case Op::comp:
        for (long i = 0; i < n; ++i) qform_compose(&in.s, &in.s, &in.g);
        break;
    case Op::compfull:
        for (long i = 0; i < n; ++i) qform_compose(&in.s, &in.s, &in.h);
        break;
    case Op::pow:
        for (long i = 0; i < n; ++i) qform_pow(&in.tmp, &in.g, in.e);
        break;
    case Op::encrypt:
        for (long i = 0; i < n; ++i) failures += elgamal_encrypt(&in.pub, in.message, &in.enc) != 0;
        break;
    case Op::encrypt_pre:
        for (long i = 0; i < n; ++i)
            failures += elgamal_encrypt_precomp(in.pre, in.message, &in.enc) != 0;
        break;
    case Op::decrypt:
        for (long i = 0; i < n; ++i) failures += elgamal_decrypt(&in.pub, &in.priv, &in.enc, in.message);
        break;
    case Op::decrypt_threads:
    case Op::encrypt_workers:
    case Op::encrypt_pre_workers:
    case Op::seal20_workers:
        break;
    case Op::floor:
        for (long i = 0; i < n; ++i) in.floor.run_once();
        break;
    }
    return cpu_now() - t0;
}

struct Timing {
    double median, lo, hi;
    long iters;
};

// n doubles until one run takes min_time/8, is scaled to about 1.1·min_time,
// then reps repetitions of n operations: microseconds per operation.
Timing bench(Inputs &in, Op op, unsigned threads) {
    long n = 1;
    double t = run(in, op, n, threads);
    while (t < min_time / 8) {
        n *= 2;
        t = run(in, op, n, threads);
    }
    if (t < min_time) n = std::max(n, static_cast<long>(static_cast<double>(n) * 1.1 * min_time / t) + 1);
    std::vector<double> us;
    const bool per_thread = op == Op::decrypt_threads;
    const double count = static_cast<double>(n) * (per_thread ? threads : 1);
    for (int r = 0; r < reps; ++r) us.push_back(1e6 * run(in, op, n, threads) / count);
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us.front(), us.back(), n};
}

// The median over reps of (time of n squarings) / (time of n floors),
// each pair run in turn on the chain of squarings from h.
double floor_ratio(Inputs &in, long n) {
    std::vector<double> r;
    copy(&in.s, &in.h);
    for (int i = 0; i < reps; ++i) {
        const double sq = run(in, Op::sqr, n);
        r.push_back(sq / run(in, Op::floor, n));
    }
    std::sort(r.begin(), r.end());
    return r[r.size() / 2];
}

// The key (D, c = g, a = h = g^e), x = e, its precomputed table, and a
// ciphertext to decrypt; false when the table refuses the key.
bool make_key(Inputs &in) {
    mpz_set(in.pub.D, in.D);
    copy(&in.pub.c, &in.g);
    copy(&in.pub.a, &in.h);
    mpz_set(in.priv.a, in.e);
    elgamal_precomp_free(in.pre);
    in.pre = elgamal_precomp_new(&in.pub);
    for (kolvane_context *&ctx : in.contexts) {
        kolvane_context_free(ctx);
        if (kolvane_context_new(&ctx, static_cast<uint32_t>(mpz_sizeinbase(in.D, 2))) != 0) return false;
    }
    kolvane_context_free(in.paired);
    if (kolvane_context_new(&in.paired, static_cast<uint32_t>(mpz_sizeinbase(in.D, 2))) != 0 ||
        kolvane_context_set_workers(in.paired, 2) != 0)
        return false;
    return in.pre != nullptr && elgamal_encrypt(&in.pub, in.message, &in.enc) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    read_params();
    std::printf("INFO kolvane (NUCOMP/NUDUPL, signed-digit powering; regular window and comb "
                "for ElGamal), GMP %s\n", gmp_version);
    Inputs in;
    const bool checks = !std::getenv("PEERS_NOCHECK") || !*std::getenv("PEERS_NOCHECK");
    for (long bits : {512L, 1024L, 2048L, 3072L}) {
        if (!size_wanted(bits)) continue;
        read_field(in.D, dir, "discs.txt", bits, 1);
        read_field(in.g.a, dir, "forms.txt", bits, 1);
        read_field(in.g.b, dir, "forms.txt", bits, 2);
        read_field(in.e, dir, "exps.txt", bits, 1);
        disc_set_current(in.D);
        if (!ok_reduced(in, &in.g)) {
            std::printf("ERROR %ld: g not a reduced form of D\n", bits);
            return 1;
        }
        qform_pow(&in.h, &in.g, in.e);
        if (checks) run_checks(in, bits);
        if (!make_key(in)) {
            std::printf("ERROR %ld: the key (D, g, g^e) is refused\n", bits);
            return 1;
        }

        const struct { const char *op, *fn; Op id; unsigned threads; } rows[] = {
            {"sqr", "qform_square", Op::sqr, 1},
            {"comp", "qform_compose(s,g)", Op::comp, 1},
            {"compfull", "qform_compose(s,h)", Op::compfull, 1},
            {"pow", "qform_pow(g,e)", Op::pow, 1},
            {"encrypt", "elgamal_encrypt", Op::encrypt, 1},
            {"encrypt_pre", "elgamal_encrypt_precomp", Op::encrypt_pre, 1},
            {"encrypt_w1", "kolvane_elgamal_encrypt(1_worker)", Op::encrypt_workers, 1},
            {"encrypt_w2", "kolvane_elgamal_encrypt(2_workers)", Op::encrypt_workers, 2},
            {"encrypt_pre_w1", "kolvane_elgamal_encrypt_precomp(1_worker)", Op::encrypt_pre_workers, 1},
            {"encrypt_pre_w2", "kolvane_elgamal_encrypt_precomp(2_workers)", Op::encrypt_pre_workers, 2},
            {"seal20_w1", "kolvane_elgamal_sealer_new+final(20_bytes,1_worker)", Op::seal20_workers, 1},
            {"seal20_w2", "kolvane_elgamal_sealer_new+final(20_bytes,2_workers)", Op::seal20_workers, 2},
            {"decrypt", "elgamal_decrypt", Op::decrypt, 1},
            {"decrypt_t1", "kolvane_elgamal_decrypt(1_thread)", Op::decrypt_threads, 1},
            {"decrypt_t4", "kolvane_elgamal_decrypt(4_threads)", Op::decrypt_threads, 4},
            {"decrypt_t8", "kolvane_elgamal_decrypt(8_threads)", Op::decrypt_threads, max_threads},
            {"floor", "gmp_floor_of_sqr", Op::floor, 1},
        };
        in.floor.prepare(&in.h, in.D);
        for (const auto &row : rows) {
            if (!row_wanted(row.op)) continue;
            copy(&in.s, &in.h);  // every chain starts from the same full-size form
            const Timing t = bench(in, row.id, row.threads);
            std::printf("RESULT OURS %ld %s %s %.3f iters=%ld min=%.3f max=%.3f\n", bits, row.op,
                        row.fn, t.median, t.iters, t.lo, t.hi);
            if (row.id == Op::floor) std::printf("RATIO %ld sqr/floor %.3f\n", bits, floor_ratio(in, t.iters));
            std::fflush(stdout);
        }
    }
    return failures ? 1 : 0;
}
