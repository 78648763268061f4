// Fixed-against-random timing classes, in the manner of dudect: for each
// pair of classes, calls of the two are interleaved in a random order on
// one pinned core, each call timed alone, and Welch's t of the two sets of
// times printed as
//   CLASS <name> <t> <N>            all samples
//   CLASS <name>/cropped <t> <N>    samples below the pooled 90th percentile
// (N per class).  |t| above about 5 says the classes differ in time.
//
//   leakage [--bits B] [--samples N] [--cpu C] [--classes a,b,...] [--dir D]
//
// Classes (fixed / random):
//   null      decryption of fresh g / the same, each class in a context of
//             its own (as xtop, xtop31 and xshort, whose keys differ): the
//             level that the contexts' places in memory alone give
//   g31       decryption of g = the smallest prime form, (3, 1) or its like /
//             of the g of fresh encryptions
//   xtop      x with bits 2 to 9 from the top inverted / x (random g)
//   xtop31    the same, both decrypting g = the smallest prime form
//   xshort    x = 2^8 + 1 / a full-length x, each read from a key file of
//             its own (random g)
//   header    opening one sealed message again and again / fresh ones
//   kplain    encryption's two powers with k = 2 / with random k
//   kpre      precomputed encryption's two combs with k = 2 / random k
//   kplain_typical, kpre_typical   the same with one full-length k drawn
//             once / random k: the fixed class gains only by repeating
//   kplain_2_typical, kpre_2_typical   k = 2 / that one typical k: both
//             repeated, so that only the value of k can tell them apart
// The classes of two keys run each in a context of its own, so that a
// key's tables stay built; those of one key share one.  Not a test: the suite runs it with a tiny N to see that it runs.
#include <fcntl.h>
#include <gmp.h>
#include <sched.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "classgroup/context.h"
#include "classgroup/regular.h"
#include "elgamal/precomp.h"
#include "kolvane/elgamal.h"
#include "kolvane/seal.h"

namespace {

struct Options {
    int bits = 1024;
    long samples = 20000;
    int cpu = -1;
    std::string classes = "null,g31,xtop,xtop31,xshort,header,kplain,kpre,kplain_typical,kpre_typical,kplain_2_typical,kpre_2_typical";
    std::string dir = "/tmp";
};

double now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC_RAW, &t);
    return 1e9 * static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec);
}

double welch_t(const std::vector<double> &a, const std::vector<double> &b) {
    const auto moments = [](const std::vector<double> &x, double *mean, double *var) {
        double s = 0;
        for (double v : x) s += v;
        *mean = s / static_cast<double>(x.size());
        double q = 0;
        for (double v : x) q += (v - *mean) * (v - *mean);
        *var = q / static_cast<double>(x.size() - 1);
    };
    double ma, va, mb, vb;
    moments(a, &ma, &va);
    moments(b, &mb, &vb);
    return (ma - mb) / std::sqrt(va / static_cast<double>(a.size()) + vb / static_cast<double>(b.size()));
}

// Runs fixed(i) and random(i) n times each in a shuffled order and prints
// the two CLASS lines.  prepare(c, i), untimed, readies call i of class c.
void measure(const char *name, long n, std::mt19937_64 &order,
             const std::function<void(int, long)> &prepare, const std::function<void(int, long)> &call) {
    std::vector<int> schedule(2 * static_cast<size_t>(n));
    for (size_t i = 0; i < schedule.size(); ++i) schedule[i] = static_cast<int>(i & 1);
    std::shuffle(schedule.begin(), schedule.end(), order);
    std::vector<double> times[2];
    long count[2] = {0, 0};
    // A few calls of each first, untimed: tables, caches and allocations.
    for (int c = 0; c < 2; ++c)
        for (long i = 0; i < 3; ++i) {
            prepare(c, i);
            call(c, i);
        }
    for (int c : schedule) {
        const long i = count[c]++;
        prepare(c, i);
        const double t0 = now_ns();
        call(c, i);
        times[c].push_back(now_ns() - t0);
    }
    std::printf("CLASS %s %.2f %ld\n", name, welch_t(times[0], times[1]), n);
    std::vector<double> pooled(times[0]);
    pooled.insert(pooled.end(), times[1].begin(), times[1].end());
    std::nth_element(pooled.begin(), pooled.begin() + static_cast<long>(pooled.size() * 9 / 10), pooled.end());
    const double limit = pooled[pooled.size() * 9 / 10];
    std::vector<double> cropped[2];
    for (int c = 0; c < 2; ++c)
        for (double v : times[c])
            if (v < limit) cropped[c].push_back(v);
    if (cropped[0].size() > 2 && cropped[1].size() > 2)
        std::printf("CLASS %s/cropped %.2f %ld\n", name, welch_t(cropped[0], cropped[1]), n);
    const auto mean = [](const std::vector<double> &x) {
        double sum = 0;
        for (double v : x) sum += v;
        return sum / static_cast<double>(x.size());
    };
    std::printf("# %s: mean %.0f ns fixed, %.0f ns random\n", name, mean(times[0]), mean(times[1]));
    std::fflush(stdout);
}

// A context of its own for each class, prepared for the key's size.
struct Ctx {
    kolvane_context *ctx = nullptr;
    explicit Ctx(int bits) {
        if (kolvane_context_new(&ctx, static_cast<uint32_t>(bits + 8)) != 0) std::abort();
    }
    ~Ctx() { kolvane_context_free(ctx); }
};

struct Key {
    elgamal_pubk pub;
    elgamal_privk priv;
    Key() {
        elgamal_pubk_init(&pub);
        elgamal_privk_init(&priv);
    }
    ~Key() {
        elgamal_pubk_clear(&pub);
        elgamal_privk_clear(&priv);
    }
    // The key of the exponent x under this one's D and c.
    void set_exponent_of(const Key &base, const mpz_t x) {
        mpz_set(pub.D, base.pub.D);
        mpz_set(pub.c.a, base.pub.c.a);
        mpz_set(pub.c.b, base.pub.c.b);
        disc_set_current(base.pub.D);
        qform_pow(&pub.a, &pub.c, x);
        mpz_set(priv.a, x);
    }
};

void fail(const char *what) {
    std::fprintf(stderr, "leakage: %s\n", what);
    std::exit(1);
}

// count ciphertexts of fresh encryptions under k.
std::vector<elgamal_enc> fresh_ciphertexts(const Key &k, size_t count) {
    std::vector<elgamal_enc> out(count);
    const uint8_t m[20] = {0x42};
    for (elgamal_enc &e : out) {
        elgamal_enc_init(&e);
        if (elgamal_encrypt(&k.pub, m, &e) != 0) fail("encryption failed");
    }
    return out;
}

// The smallest prime form of D other than those of primes dividing it: a
// = 3 when (D/3) = 1, else the next such prime.
void smallest_prime_form(qform *f, const mpz_t D) {
    for (unsigned long p = 3;; p += 2) {
        mpz_t q;
        mpz_init_set_ui(q, p);
        const bool prime = mpz_probab_prime_p(q, 20) != 0, divides = mpz_divisible_ui_p(D, p) != 0;
        mpz_clear(q);
        if (!prime || divides) continue;
        const unsigned long m = 4 * p, d = mpz_fdiv_ui(D, m);
        for (unsigned long b = 2 - d % 2; b < 2 * p; b += 2)
            if ((b * b) % m == d) {
                mpz_set_ui(f->a, p);
                mpz_set_ui(f->b, b);
                return;
            }
    }
}

// A sealed message of 64 bytes under k, as it would arrive.
std::vector<uint8_t> sealed_message(const Key &k) {
    const int in = memfd_create("plain", MFD_CLOEXEC), out = memfd_create("sealed", MFD_CLOEXEC);
    uint8_t text[64];
    for (size_t i = 0; i < sizeof text; ++i) text[i] = static_cast<uint8_t>(i);
    if (in < 0 || out < 0 || write(in, text, sizeof text) != static_cast<ssize_t>(sizeof text)) fail("memfd");
    lseek(in, 0, SEEK_SET);
    if (elgamal_seal_fd(&k.pub, in, out) != 0) fail("sealing failed");
    const off_t size = lseek(out, 0, SEEK_END);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (pread(out, bytes.data(), bytes.size(), 0) != size) fail("reading back");
    close(in);
    close(out);
    return bytes;
}

void open_sealed(kolvane_context *ctx, const Key &k, const std::vector<uint8_t> &sealed) {
    static std::vector<uint8_t> out(KOLVANE_OPEN_UPDATE_MAX(1u << 16));
    elgamal_opener *o = nullptr;
    if (kolvane_elgamal_opener_new(ctx, &o, &k.pub, &k.priv) != 0) fail("opener");
    size_t length = 0;
    if (elgamal_opener_update(o, out.data(), out.size(), &length, sealed.data(), sealed.size()) != 0 ||
        elgamal_opener_final(o, out.data(), out.size(), &length) != 0)
        fail("opening failed");
    elgamal_opener_free(o);
}

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--bits") opt.bits = std::atoi(v.c_str());
        else if (a == "--samples") opt.samples = std::atol(v.c_str());
        else if (a == "--cpu") opt.cpu = std::atoi(v.c_str());
        else if (a == "--classes") opt.classes = v;
        else if (a == "--dir") opt.dir = v;
        else fail("usage: leakage [--bits B] [--samples N] [--cpu C] [--classes a,b] [--dir D]");
    }
    if (opt.samples < 3) fail("--samples must be at least 3");
    cpu_set_t set;
    CPU_ZERO(&set);
    if (opt.cpu < 0) {
        // The last CPU this process may use.
        cpu_set_t allowed;
        sched_getaffinity(0, sizeof allowed, &allowed);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &allowed)) opt.cpu = c;
    }
    CPU_SET(opt.cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) fail("cannot pin to the CPU");
    std::printf("# leakage: %d-bit key, %ld samples per class, CPU %d\n", opt.bits, opt.samples, opt.cpu);

    Key k;
    if (elgamal_keygen(opt.bits, &k.pub, &k.priv) != 0) fail("key generation failed");
    const size_t pool = 256;
    std::vector<elgamal_enc> random_g = fresh_ciphertexts(k, pool);
    std::mt19937_64 order(std::random_device{}());
    const long n = opt.samples;
    uint8_t message[20];
    std::vector<std::string> listed;
    for (size_t at = 0; at <= opt.classes.size();) {
        const size_t comma = std::min(opt.classes.find(',', at), opt.classes.size());
        listed.push_back(opt.classes.substr(at, comma - at));
        at = comma + 1;
    }
    const auto wanted = [&](const char *name) {
        return std::find(listed.begin(), listed.end(), name) != listed.end();
    };

    if (wanted("null")) {
        // Both classes alike, each in a context of its own, as the classes
        // of two keys below: the level the contexts' placement alone gives.
        Ctx c0(opt.bits), c1(opt.bits);
        measure("null", n, order, [](int, long) {},
                [&](int c, long i) {
                    (void)!kolvane_elgamal_decrypt(c == 0 ? c0.ctx : c1.ctx, &k.pub, &k.priv,
                                                   &random_g[static_cast<size_t>(i) % pool], message);
                });
    }
    if (wanted("g31")) {
        Ctx c0(opt.bits);  // one key: one context for both classes
        Ctx &c1 = c0;
        elgamal_enc chosen;
        elgamal_enc_init(&chosen);
        smallest_prime_form(&chosen.g, k.pub.D);
        measure("g31", n, order, [](int, long) {},
                [&](int c, long i) {
                    const elgamal_enc *e = c == 0 ? &chosen : &random_g[static_cast<size_t>(i) % pool];
                    (void)!kolvane_elgamal_decrypt(c == 0 ? c0.ctx : c1.ctx, &k.pub, &k.priv, e, message);
                });
        elgamal_enc_clear(&chosen);
    }
    for (const char *name : {"xtop", "xtop31"}) {
        if (!wanted(name)) continue;
        const bool chosen_g = name[4] != '\0';
        Ctx c0(opt.bits), c1(opt.bits);
        Key flipped;
        mpz_t x;
        mpz_init_set(x, k.priv.a);
        const size_t top = mpz_sizeinbase(x, 2) - 1;
        for (size_t b = top - 9; b <= top - 2; ++b) mpz_combit(x, b);
        flipped.set_exponent_of(k, x);
        mpz_clear(x);
        elgamal_enc chosen;
        elgamal_enc_init(&chosen);
        smallest_prime_form(&chosen.g, k.pub.D);
        measure(name, n, order, [](int, long) {},
                [&](int c, long i) {
                    const Key &key = c == 0 ? flipped : k;
                    const elgamal_enc *e = chosen_g ? &chosen : &random_g[static_cast<size_t>(i) % pool];
                    (void)!kolvane_elgamal_decrypt(c == 0 ? c0.ctx : c1.ctx, &key.pub, &key.priv, e, message);
                });
        elgamal_enc_clear(&chosen);
    }
    if (wanted("xshort")) {
        // Both keys written to files and read back, as a program would.
        Ctx c0(opt.bits), c1(opt.bits);
        Key shortk, fullk, from_file[2];
        mpz_t x;
        mpz_init_set_ui(x, 257);
        shortk.set_exponent_of(k, x);
        mpz_clear(x);
        fullk.set_exponent_of(k, k.priv.a);
        const Key *made[2] = {&shortk, &fullk};
        for (int c = 0; c < 2; ++c) {
            char base_text[512];
            std::snprintf(base_text, sizeof base_text, "%s/leakage-key%ld-%d", opt.dir.c_str(),
                          static_cast<long>(getpid()), c);
            const std::string base = base_text;
            unlink((base + ".priv").c_str());
            unlink((base + ".pub").c_str());
            if (elgamal_privk_write(&made[c]->priv, (base + ".priv").c_str()) != 0 ||
                elgamal_pubk_write(&made[c]->pub, (base + ".pub").c_str()) != 0 ||
                elgamal_privk_read(&from_file[c].priv, (base + ".priv").c_str()) != 0 ||
                elgamal_pubk_read(&from_file[c].pub, (base + ".pub").c_str()) != 0)
                fail("key files");
            unlink((base + ".priv").c_str());
            unlink((base + ".pub").c_str());
        }
        measure("xshort", n, order, [](int, long) {},
                [&](int c, long i) {
                    (void)!kolvane_elgamal_decrypt(c == 0 ? c0.ctx : c1.ctx, &from_file[c].pub,
                                                   &from_file[c].priv, &random_g[static_cast<size_t>(i) % pool],
                                                   message);
                });
    }
    if (wanted("header")) {
        Ctx c0(opt.bits);
        Ctx &c1 = c0;
        const std::vector<uint8_t> fixed = sealed_message(k);
        std::vector<std::vector<uint8_t>> fresh(pool);
        for (auto &s : fresh) s = sealed_message(k);
        measure("header", n, order, [](int, long) {},
                [&](int c, long i) {
                    open_sealed(c == 0 ? c0.ctx : c1.ctx, k, c == 0 ? fixed : fresh[static_cast<size_t>(i) % pool]);
                });
    }
    // The encryption's powers with a chosen k, as encapsulate and
    // encapsulate_precomp make them (the draw and the hashing aside).
    const size_t kbits = kolvane::secret_exponent_bits(k.pub.D);
    mpz_t kk;
    mpz_init(kk);
    gmp_randstate_t draws;
    gmp_randinit_default(draws);
    gmp_randseed_ui(draws, static_cast<unsigned long>(order()));
    // k = 2, or (the "typical" classes) one k drawn once, of full length.
    mpz_t typical;
    mpz_init(typical);
    mpz_urandomb(typical, draws, kbits - 1);
    mpz_setbit(typical, kbits - 2);
    int mode = 0;  // 0: k = 2 / random, 1: typical / random, 2: k = 2 / typical
    const auto set_k = [&](int c) {
        if (c == 0) {
            if (mode == 1) mpz_set(kk, typical);
            else mpz_set_ui(kk, 2);
        } else if (mode == 2) {
            mpz_set(kk, typical);
        } else {
            mpz_urandomb(kk, draws, kbits - 1);
            mpz_add_ui(kk, kk, 2);
        }
    };
    qform g, S;
    mpz_inits(g.a, g.b, S.a, S.b, nullptr);
    const char *plain_names[] = {"kplain", "kplain_typical", "kplain_2_typical"};
    for (mode = 0; mode < 3; ++mode) {
        const char *name = plain_names[mode];
        if (!wanted(name)) continue;
        Ctx c0(opt.bits), c1(opt.bits);
        for (kolvane_context *x : {c0.ctx, c1.ctx}) kolvane::set_current_disc(x, k.pub.D);
        measure(name, n, order, [&](int c, long) { set_k(c); },
                [&](int c, long) {
                    kolvane_context *x = c == 0 ? c0.ctx : c1.ctx;
                    kolvane::qform_pow_regular(x, &x->group, &g, &k.pub.c, kk, kbits);
                    kolvane::qform_pow_regular(x, &x->group, &S, &k.pub.a, kk, kbits);
                });
    }
    const char *pre_names[] = {"kpre", "kpre_typical", "kpre_2_typical"};
    for (mode = 0; mode < 3; ++mode) {
        const char *name = pre_names[mode];
        if (!wanted(name)) continue;
        Ctx c0(opt.bits), c1(opt.bits);
        elgamal_precomp *t = elgamal_precomp_new(&k.pub);
        if (t == nullptr) fail("precomputed table");
        for (kolvane_context *x : {c0.ctx, c1.ctx}) kolvane::set_current_disc(x, k.pub.D);
        measure(name, n, order, [&](int c, long) { set_k(c); },
                [&](int c, long) {
                    kolvane_context *x = c == 0 ? c0.ctx : c1.ctx;
                    kolvane::comb_pow(x, &x->group, &g, &t->c, kk);
                    kolvane::comb_pow(x, &x->group, &S, &t->a, kk);
                });
        elgamal_precomp_free(t);
    }
    mpz_clears(g.a, g.b, S.a, S.b, kk, typical, nullptr);
    gmp_randclear(draws);
    for (elgamal_enc &e : random_g) elgamal_enc_clear(&e);
    return 0;
}
