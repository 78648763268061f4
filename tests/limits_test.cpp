// The limits of the operations that check their inputs: the sizes of
// discriminant and key generation, the keys that encryption takes and the
// forms that decryption takes.  A refusal returns its code, records its
// message, draws nothing from rand_state and leaves every output as it was.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <vector>

#include "bounds.h"
#include "classgroup/internal.h"
#include "kolvane/elgamal.h"
#include "records.h"

using test::bits_of;
using test::disc_of_bits;
using test::Enc;
using test::Form;
using test::KeyPair;
using test::max_bits;
using test::power_of_two;

namespace {

using Message = std::array<uint8_t, 20>;

const std::string size_message = "Cannot generate a discriminant of this size!";
const std::string key_message = "Cannot encrypt under a malformed key!";

// A copy of rand_state taken at construction: drawn() tells whether the
// library drew from it since, by comparing the next draw of both.
class DrawWatch {
  public:
    bool drawn() {
        mpz_class mine, theirs;
        mpz_urandomb(mine.get_mpz_t(), copy_.s, 128);
        mpz_urandomb(theirs.get_mpz_t(), rand_state, 128);
        return mine != theirs;
    }

  private:
    test::StateCopy copy_;
};

// --- Sizes ---------------------------------------------------------------------

using generator = int (*)(mpz_t, uint32_t);

struct SizeLimits {
    const char *name;
    generator generate;
    uint32_t lowest, highest;
};

const SizeLimits generators[] = {
    {"disc_generate_pq", disc_generate_pq, 5, 16384},
    {"disc_generate_prime", disc_generate_prime, 1, 16384},
};

TEST(Sizes, RefusedBelowAndAboveWithoutDrawingOrWriting) {
    for (const SizeLimits &g : generators) {
        for (const uint32_t bits : {0u, g.lowest - 1, g.highest + 1, g.highest + 2,
                                    uint32_t{INT32_MAX} + 1, UINT32_MAX}) {
            SCOPED_TRACE(::testing::Message() << g.name << " " << bits);
            mpz_class D = -999;
            DrawWatch watch;
            EXPECT_EQ(g.generate(D.get_mpz_t(), bits), KOLVANE_ERR_SIZE);
            EXPECT_EQ(kolvane_error_message(), size_message);
            EXPECT_EQ(D, -999);
            EXPECT_FALSE(watch.drawn());
        }
    }
}

TEST(Sizes, AcceptedFromTheLowest) {
    for (const SizeLimits &g : generators) {
        for (const uint32_t bits : {g.lowest, g.lowest + 1}) {
            SCOPED_TRACE(::testing::Message() << g.name << " " << bits);
            mpz_class D = -999;
            DrawWatch watch;
            EXPECT_EQ(g.generate(D.get_mpz_t(), bits), 0);
            EXPECT_TRUE(watch.drawn());
            EXPECT_LT(D, 0);
            EXPECT_NE(D, -999);
        }
    }
}

// The highest request of both generators is the tool's 16384 bits, whose
// |D| stays far within the bound on keys from outside: from the extreme
// candidates of each search (for D = -p*q the primes lie in [2^(b+1) + 1,
// 2^(b+1) + 2^b - 1], b = ceil(bits/2); for D = -p, p lies in
// [2^(bits+1) + 3, 2^(bits+1) + 2^bits - 1]), at most 16388 and 16386 bits.
// (A search at that size takes about a minute, so it is not run here.)
TEST(Sizes, HighestRequestsAreTheToolsAndWithinTheBound) {
    EXPECT_EQ(kolvane::max_pq_request, 16384u);
    EXPECT_EQ(kolvane::max_prime_request, 16384u);
    const unsigned b = (16384 + 1) / 2;
    const mpz_class highest = power_of_two(b + 1) + power_of_two(b) - 1;
    EXPECT_EQ(bits_of(highest * (highest - 2)), 16388u);
    EXPECT_EQ(bits_of(power_of_two(16385) + power_of_two(16384) - 1), 16386u);
    EXPECT_LT(16388u, max_bits);
}

TEST(Sizes, CurrentVariantsRefuseWithoutChangingTheDiscriminants) {
    ASSERT_EQ(disc_generate_current_pq(5), 0);
    const mpz_class generated(generated_disc);
    test::set_disc(-23);
    const struct {
        int (*generate)(uint32_t);
        uint32_t bits;
    } cases[] = {{disc_generate_current_pq, 4},    {disc_generate_current_pq, 16385},
                 {disc_generate_current_prime, 0}, {disc_generate_current_prime, 16385}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        DrawWatch watch;
        EXPECT_EQ(c.generate(c.bits), KOLVANE_ERR_SIZE);
        EXPECT_EQ(kolvane_error_message(), size_message);
        EXPECT_EQ(mpz_class(generated_disc), generated);
        EXPECT_EQ(test::current_discriminant(), -23);
        EXPECT_FALSE(watch.drawn());
    }
    EXPECT_EQ(disc_generate_current_prime(1), 0);
    EXPECT_EQ(mpz_class(generated_disc), -7);
    EXPECT_EQ(test::current_discriminant(), -7);
}

TEST(Sizes, KeyGenerationRefusesWithoutDrawingOrWriting) {
    for (const int32_t bits : {INT32_MIN, -1, 0, 4, 16385, 32765, INT32_MAX}) {
        SCOPED_TRACE(bits);
        KeyPair k;
        mpz_set_si(k.pub.D, -999);
        mpz_set_si(k.pub.c.a, 3);
        mpz_set_si(k.pub.a.b, 5);
        mpz_set_si(k.priv.a, 7);
        DrawWatch watch;
        EXPECT_EQ(elgamal_keygen(bits, &k.pub, &k.priv), KOLVANE_ERR_SIZE);
        EXPECT_EQ(kolvane_error_message(), size_message);
        EXPECT_FALSE(watch.drawn());
        EXPECT_EQ(k.D(), -999);
        EXPECT_EQ(k.c(), Form(3, 0));
        EXPECT_EQ(k.a(), Form(0, 5));
        EXPECT_EQ(k.x(), 7);
    }
    KeyPair k;
    EXPECT_EQ(elgamal_keygen(5, &k.pub, &k.priv), 0);
    EXPECT_TRUE(k.D() == -323 || k.D() == -391) << k.D();
}

// --- Encryption's key check ------------------------------------------------------

Message pattern(uint8_t seed) {
    Message m;
    for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(seed + 37 * i);
    return m;
}

void set_key(KeyPair &k, const mpz_class &D, const Form &c, const Form &a) {
    mpz_set(k.pub.D, D.get_mpz_t());
    mpz_set(k.pub.c.a, c.f.a);
    mpz_set(k.pub.c.b, c.f.b);
    mpz_set(k.pub.a.a, a.f.a);
    mpz_set(k.pub.a.b, a.f.b);
}

struct KeyCase {
    const char *what;
    mpz_class D;
    Form c, a;
};

TEST(Encryption, MalformedKeysAreRefusedWithoutDrawingOrWriting) {
    KeyPair good;
    ASSERT_EQ(elgamal_keygen(160, &good.pub, &good.priv), 0);
    const mpz_class D = good.D();
    const unsigned n = bits_of(D);
    const Form c = good.c(), a = good.a(), unit(1, 1);
    std::vector<KeyCase> cases = {
        {"D = 0, as initialised", 0, Form(0, 0), Form(0, 0)},
        {"positive D", 23, unit, unit},
        {"D = 2 (mod 4)", -22, unit, unit},
        {"D = 3 (mod 4)", -21, unit, unit},
        {"D of one bit more than the bound", disc_of_bits(max_bits + 1), unit, unit},
        {"c with a = 0", D, Form(0, c.b()), a},
        {"c with negative a", D, Form(-c.a(), c.b()), a},
        {"c with b of the wrong parity", D, Form(c.a(), c.b() + 1), a},
        {"c not primitive", -207, Form(3, 3), unit},  // (3, 3, 18) of -23 * 9
        {"a with a = 0", D, c, Form(0, a.b())},
        {"a with b of the wrong parity", D, c, Form(a.a(), a.b() + 1)},
        {"a not primitive", -207, unit, Form(3, 3)},
        {"c with b of one bit more than |D|", D, test::translated_to_b_of_bits(c, n + 1), a},
        {"a with a of one bit more than |D|", D, c, test::equivalent_with_a_of_bits(a, D, n + 1)},
    };
    const test::WeakKeys weak;
    for (const auto &w : weak.cases) cases.push_back({w.what, weak.D, w.c, w.a});
    const Message m = pattern(3);
    for (const KeyCase &cs : cases) {
        SCOPED_TRACE(cs.what);
        KeyPair k;
        set_key(k, cs.D, cs.c, cs.a);
        Enc e;
        mpz_set_si(e.r.g.a, 31);
        mpz_set_si(e.r.g.b, -37);
        std::memset(e.r.C, 0x5A, 20);
        test::set_disc(-23);
        const auto before = kolvane::counters;
        DrawWatch watch;
        EXPECT_EQ(elgamal_encrypt(&k.pub, m.data(), &e.r), KOLVANE_ERR_KEY);
        EXPECT_EQ(kolvane_error_message(), key_message);
        EXPECT_FALSE(watch.drawn());
        EXPECT_EQ(e.g(), Form(31, -37));
        for (int i = 0; i < 20; ++i) EXPECT_EQ(e.r.C[i], 0x5A) << "byte " << i;
        EXPECT_EQ(test::current_discriminant(), -23);
        EXPECT_EQ(kolvane::counters.square_calls, before.square_calls);
    }
}

Message decrypt(const KeyPair &k, const Enc &e) {
    Message m{};
    EXPECT_EQ(elgamal_decrypt(&k.pub, &k.priv, &e.r, m.data()), 0);
    return m;
}

// The key that the weak keys spoil encrypts and decrypts.
TEST(Encryption, KeyBesideTheWeakOnesIsTaken) {
    const test::WeakKeys weak;
    KeyPair k;
    set_key(k, weak.D, weak.c, weak.a);
    mpz_set_ui(k.priv.a, 5);
    const Message m = pattern(9);
    Enc e;
    ASSERT_EQ(elgamal_encrypt(&k.pub, m.data(), &e.r), 0);
    Message back{};
    ASSERT_EQ(elgamal_decrypt(&k.pub, &k.priv, &e.r, back.data()), 0);
    EXPECT_EQ(back, m);
}

// Unreduced forms of the key's classes with a coefficient of exactly the
// bits of |D| are within the bound: encryption under them decrypts.
TEST(Encryption, UnreducedKeyFormsAtTheBoundAreAccepted) {
    KeyPair good;
    ASSERT_EQ(elgamal_keygen(160, &good.pub, &good.priv), 0);
    const mpz_class D = good.D();
    const unsigned n = bits_of(D);
    KeyPair k;
    set_key(k, D, test::translated_to_b_of_bits(good.c(), n),
            test::equivalent_with_a_of_bits(good.a(), D, n));
    mpz_set(k.priv.a, good.priv.a);
    const Message m = pattern(5);
    Enc e;
    ASSERT_EQ(elgamal_encrypt(&k.pub, m.data(), &e.r), 0);
    EXPECT_EQ(decrypt(good, e), m);
    EXPECT_EQ(test::current_discriminant(), D);
}

// --- Decryption's bounds -----------------------------------------------------------

// g equivalent to the ciphertext's, with a or b of exactly the bits of |D|,
// decrypts to the message; one bit more is refused before any
// exponentiation, the message untouched.
TEST(Decryption, FormsAtTheBoundDecryptAndBeyondAreRefused) {
    KeyPair k;
    ASSERT_EQ(elgamal_keygen(256, &k.pub, &k.priv), 0);
    const mpz_class D = k.D();
    const unsigned n = bits_of(D);
    const Message m = pattern(7);
    Enc e;
    ASSERT_EQ(elgamal_encrypt(&k.pub, m.data(), &e.r), 0);
    const Form g = e.g();
    const struct {
        const char *what;
        Form g;
        bool accepted;
    } cases[] = {
        {"b of |D|'s bits", test::translated_to_b_of_bits(g, n), true},
        {"b of one bit more", test::translated_to_b_of_bits(g, n + 1), false},
        {"a of |D|'s bits", test::equivalent_with_a_of_bits(g, D, n), true},
        {"a of one bit more", test::equivalent_with_a_of_bits(g, D, n + 1), false},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        Enc v;
        mpz_set(v.r.g.a, cs.g.f.a);
        mpz_set(v.r.g.b, cs.g.f.b);
        std::memcpy(v.r.C, e.r.C, 20);
        Message out;
        out.fill(0xA5);
        const auto before = kolvane::counters;
        const int status = elgamal_decrypt(&k.pub, &k.priv, &v.r, out.data());
        if (cs.accepted) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(out, m);
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out, [] { Message u; u.fill(0xA5); return u; }());
        EXPECT_EQ(kolvane::counters.square_calls, before.square_calls);
        EXPECT_EQ(kolvane::counters.compose_calls, before.compose_calls);
    }
}

// A private exponent of as many bits as |D| decrypts (it is processed at its
// own length); one bit more is refused before any exponentiation, the
// message untouched.  Negative exponents are bounded by their magnitude.
TEST(Decryption, PrivateExponentBoundedByTheBitsOfD) {
    KeyPair k;
    ASSERT_EQ(elgamal_keygen(256, &k.pub, &k.priv), 0);
    const unsigned n = bits_of(k.D());
    const Message m = pattern(8);
    Enc e;
    ASSERT_EQ(elgamal_encrypt(&k.pub, m.data(), &e.r), 0);
    // x + t·(the order of g) would be the same key; without the order, the
    // exponents are checked against qform_pow's g^x instead.
    for (const mpz_class &x : {mpz_class(power_of_two(n) - 1), mpz_class(1 - power_of_two(n)), power_of_two(n),
                               mpz_class(-power_of_two(n))}) {
        SCOPED_TRACE(x);
        KeyPair wrong;  // the key of x, its a made from it
        test::set_pubk_of(&wrong.pub, k.D(), x);
        mpz_set(wrong.priv.a, x.get_mpz_t());
        Message out;
        out.fill(0xA5);
        const auto before = kolvane::counters;
        const int status = elgamal_decrypt(&wrong.pub, &wrong.priv, &e.r, out.data());
        if (bits_of(x) <= n) {
            EXPECT_EQ(status, 0);
            Form S;
            qform_pow(&S, &e.r.g, x.get_mpz_t());
            sha1_context ctx;
            Message mask;
            EXPECT_EQ(hash_reset(&ctx), 0);
            hash_qform(&ctx, &S);
            EXPECT_EQ(hash_result(&ctx, mask.data()), 0);
            for (int i = 0; i < 20; ++i) EXPECT_EQ(out[i], mask[i] ^ e.r.C[i]) << "byte " << i;
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out, [] { Message u; u.fill(0xA5); return u; }());
        EXPECT_EQ(kolvane::counters.square_calls, before.square_calls);
    }
}

// The unit form (1, 1) of a D at the bound decrypts (its powers are the unit
// form); beyond the bound the same ciphertext is refused.
TEST(Decryption, DiscriminantAtTheBoundAndBeyond) {
    KeyPair k;
    mpz_set_ui(k.priv.a, 2);
    Enc e;
    mpz_set_ui(e.r.g.a, 1);
    mpz_set_ui(e.r.g.b, 1);
    for (int i = 0; i < 20; ++i) e.r.C[i] = static_cast<uint8_t>(i);
    sha1_context ctx;
    Message mask;
    EXPECT_EQ(hash_reset(&ctx), 0);
    hash_qform(&ctx, &e.r.g);
    EXPECT_EQ(hash_result(&ctx, mask.data()), 0);

    const mpz_class largest = disc_of_bits(max_bits);
    test::set_pubk_of(&k.pub, largest, 2);
    Message out{};
    ASSERT_EQ(elgamal_decrypt(&k.pub, &k.priv, &e.r, out.data()), 0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(out[i], mask[i] ^ i) << "byte " << i;

    const mpz_class beyond = disc_of_bits(max_bits + 1);
    mpz_set(k.pub.D, beyond.get_mpz_t());
    out.fill(0xA5);
    EXPECT_EQ(elgamal_decrypt(&k.pub, &k.priv, &e.r, out.data()), 1);
    EXPECT_EQ(out, [] { Message u; u.fill(0xA5); return u; }());
}

}  // namespace
