// The blinded power by a private exponent: the same reduced form as the
// unblinded regular power for every blinding exponent, a fresh one drawn
// by every decryption and opening, and the key's tables gone from memory
// once the context is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "classgroup/context.h"
#include "classgroup/regular.h"
#include "contexts.h"
#include "form_builders.h"
#include "mapped.h"
#include "elgamal/blind.h"
#include "elgamal/precomp.h"
#include "kolvane/seal.h"
#include "records.h"

using test::Form;
using test::KeyPair;

namespace {

gmp_randclass &rng() {
    static gmp_randclass r(gmp_randinit_default);
    static bool seeded = (r.seed(2901), true);
    (void)seeded;
    return r;
}

// The bases an attacker or an honest sender may bring: a ciphertext's g,
// the small prime forms (3, 1)-like, the unit form, an unreduced form of
// a's class and a's inverse.
std::vector<Form> bases_for(const KeyPair &k) {
    test::set_disc(k.D());
    std::vector<Form> out = test::small_prime_forms(k.D(), 2);
    out.emplace_back(1, 1);
    test::Enc e;
    const uint8_t m[20] = {7};
    EXPECT_EQ(elgamal_encrypt(&k.pub, m, &e.r), 0);
    out.emplace_back(mpz_class(e.r.g.a), mpz_class(e.r.g.b));
    const Form a = k.a();
    out.emplace_back(a.a(), a.b() + 2 * a.a());  // the class of a, unreduced
    Form inverse;
    qform_inverse(&inverse.f, &a.f);
    out.push_back(inverse);
    return out;
}

// Blinded against unblinded, for keys of several sizes (both parities of
// the bits of |D|), each base above, exponents from 0 to the key's own
// and r at the ends of its range, in the middle and drawn.
TEST(Blinding, SameFormAsTheUnblindedPowerForEveryR) {
    const test::Context ctx(11);
    const mpz_class top = (mpz_class(1) << kolvane::blinding_bits) - 1;
    for (const unsigned bits : {128u, 129u, 512u, 1024u}) {
        KeyPair k;
        ASSERT_EQ(elgamal_keygen(bits, &k.pub, &k.priv), 0);
        const std::vector<Form> bases = bases_for(k);
        const mpz_class x = k.x();
        // The last longer than the bound: it runs at its own length.
        const mpz_class exponents[] = {x, 1, 2, x >> (bits / 4), x ^ 1, (x << (bits / 2 - 8)) + 1};
        const mpz_class rs[] = {0, 1, top, top >> 1, rng().get_z_bits(kolvane::blinding_bits)};
        for (const Form &g : bases) {
            for (const mpz_class &e : exponents) {
                // The key of e, so that a = c^e.
                KeyPair ke;
                mpz_set(ke.pub.D, k.pub.D);
                mpz_set(ke.pub.c.a, k.pub.c.a);
                mpz_set(ke.pub.c.b, k.pub.c.b);
                test::set_disc(k.D());
                qform_pow(&ke.pub.a, &ke.pub.c, e.get_mpz_t());
                Form expected;
                kolvane::set_current_disc(ctx, k.pub.D);
                kolvane::qform_pow_regular(ctx, &ctx.ctx->group, &expected.f, &g.f, e.get_mpz_t(),
                                           kolvane::secret_exponent_bits(k.pub.D));
                Form plain;
                qform_pow(&plain.f, &g.f, e.get_mpz_t());
                ASSERT_EQ(expected, plain) << bits << " bits, g " << g << ", e " << e;
                for (const mpz_class &r : rs) {
                    Form got;
                    ASSERT_EQ(kolvane::blinded_power_with(ctx, &got.f, &g.f, ke.pub.D, &ke.pub.c,
                                                          &ke.pub.a, e.get_mpz_t(), r.get_mpz_t()),
                              0);
                    EXPECT_EQ(got, expected) << bits << " bits, g " << g << ", e " << e << ", r " << r;
                }
                Form drawn;
                ASSERT_EQ(kolvane::blinded_power(ctx, &drawn.f, &g.f, ke.pub.D, &ke.pub.c, &ke.pub.a,
                                                 e.get_mpz_t()),
                          0);
                EXPECT_EQ(drawn, expected) << bits << " bits, g " << g << ", e " << e;
                EXPECT_TRUE(kolvane::blinding_is_wiped(ctx));
            }
        }
    }
}

// A key whose c or a is of order 2 or less is refused before any table is
// built; so is one whose a is not a form of D.
TEST(Blinding, RefusesKeysTheReaderRefuses) {
    const test::Context ctx(12);
    test::WeakKeys weak;
    const mpz_class x = 5;
    for (const auto &bad : weak.cases) {
        Form r(7, 7);
        EXPECT_EQ(kolvane::blinded_power(ctx, &r.f, &weak.c.f, weak.D.get_mpz_t(), &bad.c.f, &bad.a.f,
                                         x.get_mpz_t()),
                  KOLVANE_ERR_KEY)
            << bad.what;
        EXPECT_EQ(r, Form(7, 7)) << bad.what;
    }
    Form r;
    EXPECT_EQ(kolvane::blinded_power(ctx, &r.f, &weak.c.f, weak.D.get_mpz_t(), &weak.c.f, &weak.a.f,
                                     x.get_mpz_t()),
              0);
    Form expected;
    test::set_disc(weak.D);
    qform_pow(&expected.f, &weak.c.f, x.get_mpz_t());
    EXPECT_EQ(r, expected);
}

// The pair check on the blinded base refuses an a that is c^x times a form
// of order 2, whatever r it draws (a plain comparison of the blinded c^x
// with a would take it for every odd r: half the draws), and takes a = c^x.
TEST(Blinding, PairCheckRefusesAKeyOffByAFormOfOrderTwo) {
    const test::Context ctx(12);
    test::WeakKeys weak;
    const mpz_class x = 5;
    const Form of_order_2 = weak.cases[3].c;  // (p, p)
    Form off;
    test::set_disc(weak.D);
    qform_compose(&off.f, &weak.a.f, &of_order_2.f);
    ASSERT_NE(off, weak.a);
    for (int draw = 0; draw < 40; ++draw) {
        bool same = true;
        ASSERT_EQ(kolvane::blinded_pair_check(ctx, &same, weak.D.get_mpz_t(), &weak.c.f, &off.f,
                                              x.get_mpz_t()),
                  0);
        EXPECT_FALSE(same) << "draw " << draw;
        ASSERT_EQ(kolvane::blinded_pair_check(ctx, &same, weak.D.get_mpz_t(), &weak.c.f, &weak.a.f,
                                              x.get_mpz_t()),
                  0);
        EXPECT_TRUE(same) << "draw " << draw;
    }
}

std::vector<mpz_class> *watched = nullptr;
void watch(const mpz_t r) { watched->emplace_back(r); }

struct Watching {
    std::vector<mpz_class> seen;
    Watching() {
        watched = &seen;
        kolvane::blind_watch = watch;
    }
    ~Watching() {
        kolvane::blind_watch = nullptr;
        watched = nullptr;
    }
};

// Two decryptions of one ciphertext, and two openings of one sealed
// message, each draw an r of their own (of at most blinding_bits bits) and
// give the same message.
TEST(Blinding, EveryDecryptionAndOpeningDrawsItsOwnR) {
    KeyPair k;
    ASSERT_EQ(elgamal_keygen(512, &k.pub, &k.priv), 0);
    test::Enc e;
    const uint8_t m[20] = {1, 2, 3, 4};
    ASSERT_EQ(elgamal_encrypt(&k.pub, m, &e.r), 0);
    Watching w;
    uint8_t first[20], second[20];
    ASSERT_EQ(elgamal_decrypt(&k.pub, &k.priv, &e.r, first), 0);
    ASSERT_EQ(elgamal_decrypt(&k.pub, &k.priv, &e.r, second), 0);
    EXPECT_EQ(std::memcmp(first, m, 20), 0);
    EXPECT_EQ(std::memcmp(second, m, 20), 0);

    const char text[] = "two openings";
    const int plain = memfd_create("plain", MFD_CLOEXEC), sealed = memfd_create("sealed", MFD_CLOEXEC);
    ASSERT_EQ(write(plain, text, sizeof text), static_cast<ssize_t>(sizeof text));
    ASSERT_EQ(lseek(plain, 0, SEEK_SET), 0);
    ASSERT_EQ(elgamal_seal_fd(&k.pub, plain, sealed), 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(lseek(sealed, 0, SEEK_SET), 0);
        const int out = memfd_create("opened", MFD_CLOEXEC);
        ASSERT_EQ(elgamal_open_fd(&k.pub, &k.priv, sealed, out), 0);
        char back[sizeof text] = {};
        EXPECT_EQ(pread(out, back, sizeof back, 0), static_cast<ssize_t>(sizeof text));
        EXPECT_EQ(std::memcmp(back, text, sizeof text), 0);
        close(out);
    }
    close(plain);
    close(sealed);
    ASSERT_EQ(w.seen.size(), 4u);
    for (size_t i = 0; i < w.seen.size(); ++i) {
        EXPECT_LE(mpz_sizeinbase(w.seen[i].get_mpz_t(), 2), kolvane::blinding_bits);
        for (size_t j = 0; j < i; ++j) EXPECT_NE(w.seen[i], w.seen[j]) << i << ", " << j;
    }
    EXPECT_TRUE(kolvane::blinding_is_wiped(kolvane::default_context()));
}

using test::Mapped;

// Whether the bytes occur in a writable private mapping other than skip,
// read through /proc/self/mem (so that memory a sanitizer poisoned reads
// too) a chunk at a time into skip, after the searched bytes.
bool in_memory(const unsigned char *bytes, size_t length, const Mapped &skip) {
    const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0) return true;  // cannot tell: fail the test
    std::ifstream maps("/proc/self/maps");
    constexpr size_t offset = 1024, overlap = 64;
    const size_t chunk = skip.size - offset - overlap;
    unsigned char *buffer = skip.bytes + offset;
    bool found = false;
    for (std::string line; !found && std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        if (perms.size() < 4 || perms[0] != 'r' || perms[1] != 'w' || perms[3] != 'p') continue;
        const uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        const uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        // A sanitizer's shadow memory; and the stack, where GMP's own
        // temporaries may hold a value for a while (the library does not
        // clear the stack: README, "Wiping").
        if (end - start >= (uintptr_t{256} << 20) || line.find("[stack]") != std::string::npos) continue;
        const uintptr_t own = reinterpret_cast<uintptr_t>(skip.bytes), own_end = own + skip.size;
        for (uintptr_t at = start; !found && at < end; at += chunk) {
            if (at >= own && at < own_end) at = own_end;  // mappings may merge with ours
            if (at >= end) break;
            size_t want = std::min<uintptr_t>(chunk + overlap, end - at);
            if (at < own && at + want > own) want = own - at;
            const ssize_t got = pread(mem, buffer, want, static_cast<off_t>(at));
            if (got > 0) found = memmem(buffer, static_cast<size_t>(got), bytes, length) != nullptr;
        }
    }
    close(mem);
    return found;
}

// The combs of a key hold powers of its c and a; once the key is replaced
// in the context, and once the context is freed, no entry of them is left
// anywhere in writable memory (the comb's own storage, the forms it was
// built from).  The entry's limbs are kept in a mapping the search skips;
// a control search while the tables live shows that it finds them.
TEST(Blinding, TablesAreWipedWithTheirKey) {
    KeyPair k, other;
    ASSERT_EQ(elgamal_keygen(1024, &k.pub, &k.priv), 0);
    ASSERT_EQ(elgamal_keygen(512, &other.pub, &other.priv), 0);
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "key replaced" : "context freed");
        Mapped kept(1 << 20);
        size_t window = 0;
        {
            test::Context ctx(13, 1100);  // preallocated, as for secrets
            ASSERT_EQ(kolvane::prepare_blinding(ctx, &k.pub), 0);
            size_t stride = 0;
            const mp_limb_t *entry = kolvane::blind_table_limbs(ctx, &stride);
            ASSERT_NE(entry, nullptr);
            // Limbs 2 to 5 of entry 1's |a| (which follows the two signed
            // sizes): a released block's first 16 bytes are the allocator's.
            window = 4 * sizeof(mp_limb_t);
            std::memcpy(kept.bytes, entry + stride + 2 + 2, window);
            ASSERT_TRUE(in_memory(kept.bytes, window, kept)) << "the control search";
            if (replace) {
                ASSERT_EQ(kolvane::prepare_blinding(ctx, &other.pub), 0);
                EXPECT_FALSE(in_memory(kept.bytes, window, kept));
            }
        }
        EXPECT_FALSE(in_memory(kept.bytes, window, kept));
        explicit_bzero(kept.bytes, kept.size);
    }
}

}  // namespace
