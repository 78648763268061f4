#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "classgroup/internal.h"
#include "digest.h"
#include "kolvane/elgamal.h"
#include "records.h"
#include "support.h"

using test::Bytes;
using test::Digest;
using test::Enc;
using test::Form;
using test::KeyPair;
using test::sha1_of;

namespace {

using Message = std::array<uint8_t, 20>;

// The digest of the forms fed one after another by hash_qform.
Digest hash_of(const std::vector<Form> &forms) {
    sha1_context ctx;
    Digest d{};
    EXPECT_EQ(hash_reset(&ctx), 0);
    for (const Form &f : forms) hash_qform(&ctx, &f);
    EXPECT_EQ(hash_result(&ctx, d.data()), 0);
    return d;
}

Bytes from_hex(const std::string &hex) {
    std::string digits;
    for (char ch : hex)
        if (!isspace(static_cast<unsigned char>(ch))) digits += ch;
    Bytes out;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

void append_le32(Bytes &out, uint32_t w) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

// The hashing layout of x, built by plain arithmetic on 32-bit words.
void append_layout(Bytes &out, const mpz_class &x) {
    std::vector<uint32_t> words;
    for (mpz_class m = abs(x); m != 0; m >>= 32) words.push_back(mpz_class(m % 4294967296UL).get_ui());
    const int32_t n = static_cast<int32_t>(words.size());
    append_le32(out, static_cast<uint32_t>(x < 0 ? -n : n));
    for (uint32_t w : words) append_le32(out, w);
}

Bytes layout_of(const Form &f) {
    Bytes out;
    append_layout(out, f.a());
    append_layout(out, f.b());
    return out;
}

// A key pair built in the test: D from disc_generate_pq, the generator a
// power of a prime form (p, b) found by brute force, x random, a = c^x.
// The test's own random numbers, apart from the library's rand_state.
struct SeededRandom : gmp_randclass {
    SeededRandom() : gmp_randclass(gmp_randinit_mt) { seed(20240521UL); }
};

gmp_randclass &rng() {
    static SeededRandom r;
    return r;
}

// The reduced form of the smallest odd prime p that splits in D.
Form prime_form(const mpz_class &D) {
    for (unsigned long p = 3;; p += 2) {
        if (!mpz_probab_prime_p(mpz_class(p).get_mpz_t(), 20) || D % p == 0) continue;
        Form f = test::prime_form(D, p);
        if (f.a() == 0) continue;
        qform_reduce(&f, &f);
        return f;
    }
}

bool of_order_at_most_2(const qform &f, const mpz_class &D) {
    return test::of_order_at_most_2(mpz_class(f.a), mpz_class(f.b), D);
}

// The groups of small D are small: a power of the prime form, or its x-th
// power, is of order 1 or 2 in a few percent of them at 16 bits, and no key
// may have such a c or a (encryption refuses it).  So c and x are drawn
// again, as key generation draws them, and D too if a few draws fail.
void make_key(KeyPair &k, uint32_t bits) {
    for (;;) {
        EXPECT_EQ(disc_generate_pq(k.pub.D, bits), 0);
        test::set_disc(k.D());
        const Form base = prime_form(k.D());
        for (int tries = 0; tries < 16; ++tries) {
            const mpz_class r = rng().get_z_bits(32) + 1;
            qform_pow(&k.pub.c, &base, r.get_mpz_t());
            const mpz_class x = rng().get_z_bits(bits / 2) + 2;
            mpz_set(k.priv.a, x.get_mpz_t());
            qform_pow(&k.pub.a, &k.pub.c, k.priv.a);
            if (!of_order_at_most_2(k.pub.c, k.D()) && !of_order_at_most_2(k.pub.a, k.D())) return;
        }
    }
}

// Makes a discriminant other than the key's current.
void make_other_current(const KeyPair &k) {
    const mpz_class other = k.D() * 9;
    test::set_disc(other);
    ASSERT_EQ(test::current_discriminant(), other);
}

Message decrypt(const KeyPair &k, const Enc &c) {
    Message m{};
    EXPECT_EQ(elgamal_decrypt(&k.pub, &k.priv, &c.r, m.data()), 0);
    return m;
}

Message pattern(uint8_t seed) {
    Message m;
    for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(seed + 37 * i);
    return m;
}

// A key of `bits` bits made in the test, and the encryption c of the
// message m = pattern(seed) under it.
struct Encrypted {
    KeyPair k;
    Message m;
    Enc c;
    Encrypted(uint32_t bits, uint8_t seed) : m(pattern(seed)) {
        make_key(k, bits);
        EXPECT_EQ(elgamal_encrypt(&k.pub, m.data(), &c.r), 0);
    }
};

}  // namespace

// The layout byte for byte: signed size words of 32-bit words, magnitudes
// least significant word and byte first, zero as its size word alone.
TEST(HashQform, LayoutByteForByte) {
    struct Case {
        const char *a, *b, *bytes;
    };
    const Case cases[] = {
        {"1", "1", "01000000 01000000 01000000 01000000"},
        {"0x100000005", "-3", "02000000 05000000 01000000 FFFFFFFF 03000000"},
        {"0", "0", "00000000 00000000"},
        {"7", "5", "01000000 07000000 01000000 05000000"},
        {"7", "-5", "01000000 07000000 FFFFFFFF 05000000"},
        {"0x0102030405", "0", "02000000 05040302 01000000 00000000"},
        {"0xFFFFFFFF", "-1", "01000000 FFFFFFFF FFFFFFFF 01000000"},
        {"0x100000000", "0x100000001", "02000000 00000000 01000000 02000000 01000000 01000000"},
        {"0xFFFFFFFFFFFFFFFF", "1", "02000000 FFFFFFFF FFFFFFFF 01000000 01000000"},
        {"0x10000000000000001", "-0x10000000000000007",
         "03000000 01000000 00000000 01000000 FDFFFFFF 07000000 00000000 01000000"},
        {"-2", "0x80000000", "FFFFFFFF 02000000 01000000 00000080"},
    };
    std::vector<Form> all;
    Bytes concatenated;
    for (const Case &c : cases) {
        const Form f(mpz_class(c.a, 0), mpz_class(c.b, 0));
        const Bytes expected = from_hex(c.bytes);
        EXPECT_EQ(layout_of(f), expected) << f;  // the reference builder agrees
        EXPECT_EQ(hash_of({f}), sha1_of(expected)) << f;
        all.push_back(f);
        concatenated.insert(concatenated.end(), expected.begin(), expected.end());
    }
    // No separator and no overall length between forms.
    EXPECT_EQ(hash_of(all), sha1_of(concatenated));
}

// Integers of every word count up to 40, of both signs, with top words of
// every width: the layout of the reference builder.
TEST(HashQform, LayoutOfRandomIntegers) {
    for (unsigned long bits = 1; bits <= 1280; bits += 7) {
        mpz_class a = rng().get_z_bits(bits), b = rng().get_z_bits(bits + 3);
        mpz_setbit(a.get_mpz_t(), bits - 1);
        if (bits % 2) b = -b;
        const Form f(a, b);
        EXPECT_EQ(hash_of({f}), sha1_of(layout_of(f))) << f;
    }
}

// The facade returns SHA-1's codes unchanged and its digests.
TEST(HashQform, FacadeForwardsResultCodes) {
    const uint8_t abc[3] = {'a', 'b', 'c'};
    uint8_t d[20];
    EXPECT_EQ(hash_reset(nullptr), 1);
    EXPECT_EQ(hash_input(nullptr, abc, 3), 1);
    EXPECT_EQ(hash_input(nullptr, nullptr, 0), 0);
    EXPECT_EQ(hash_result(nullptr, d), 1);
    sha1_context ctx;
    EXPECT_EQ(hash_reset(&ctx), 0);
    EXPECT_EQ(hash_input(&ctx, abc, 3), 0);
    EXPECT_EQ(hash_result(&ctx, nullptr), 1);
    EXPECT_EQ(hash_result(&ctx, d), 0);
    EXPECT_EQ(std::to_array(d), sha1_of(Bytes(abc, abc + 3)));
    EXPECT_EQ(hash_input(&ctx, abc, 1), 3);
    EXPECT_EQ(hash_result(&ctx, d), 3);
}

// Round trips at several sizes; the mask is checked against SHA-1 of the
// reference layout of g^x, and g is a reduced form of D.
TEST(ElGamal, RoundTrips) {
    const Message messages[] = {Message{}, [] { Message m; m.fill(0xFF); return m; }(), pattern(1),
                                pattern(200)};
    for (uint32_t bits : {16u, 64u, 127u, 256u, 512u, 1024u}) {
        KeyPair k;
        make_key(k, bits);
        for (const Message &m : messages) {
            Enc c;
            EXPECT_EQ(elgamal_encrypt(&k.pub, m.data(), &c.r), 0);
            EXPECT_TRUE(test::is_reduced(c.g(), k.D())) << bits << " bits";
            EXPECT_EQ(decrypt(k, c), m) << bits << " bits";
            Form S;
            qform_pow(&S, &c.r.g, k.priv.a);
            const Digest mask = sha1_of(layout_of(S));
            for (size_t i = 0; i < 20; ++i) EXPECT_EQ(c.r.C[i] ^ mask[i], m[i]) << bits << " bits";
        }
    }
}

TEST(ElGamal, TwoEncryptionsDiffer) {
    KeyPair k;
    make_key(k, 256);
    const Message m = pattern(9);
    Enc c1, c2;
    EXPECT_EQ(elgamal_encrypt(&k.pub, m.data(), &c1.r), 0);
    EXPECT_EQ(elgamal_encrypt(&k.pub, m.data(), &c2.r), 0);
    EXPECT_FALSE(c1.g() == c2.g());
    EXPECT_NE(std::to_array(c1.r.C), std::to_array(c2.r.C));
    EXPECT_EQ(decrypt(k, c1), m);
    EXPECT_EQ(decrypt(k, c2), m);
}

// Both operations make the key's D current whatever was current before,
// and their results do not depend on it.
TEST(ElGamal, KeysDiscriminantBecomesCurrent) {
    KeyPair k;
    make_key(k, 200);
    const Message m = pattern(3);
    Enc c;
    make_other_current(k);
    EXPECT_EQ(elgamal_encrypt(&k.pub, m.data(), &c.r), 0);
    EXPECT_EQ(test::current_discriminant(), k.D());
    make_other_current(k);
    EXPECT_EQ(decrypt(k, c), m);
    EXPECT_EQ(test::current_discriminant(), k.D());
    // A refused ciphertext leaves the key's D current as well.
    make_other_current(k);
    mpz_set_ui(c.r.g.a, 0);
    Message out{};
    EXPECT_EQ(elgamal_decrypt(&k.pub, &k.priv, &c.r, out.data()), 1);
    EXPECT_EQ(test::current_discriminant(), k.D());
}

TEST(ElGamal, FlippingABitOfCFlipsTheSameBitOfTheMessage) {
    Encrypted e(128, 77);
    auto &[k, m, c] = e;
    for (int bit = 0; bit < 160; ++bit) {
        c.r.C[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        Message expected = m;
        expected[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_EQ(decrypt(k, c), expected) << "bit " << bit;
        c.r.C[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    }
}

// A private key that is not the public key's is refused, the message
// untouched, and so is it when the pair was checked before and one record
// changed since: the remembered pair is the records' content.
TEST(ElGamal, WrongPrivateKeyIsRefused) {
    Encrypted e(256, 5);
    auto &[k, m, c] = e;
    KeyPair other;
    const mpz_class wrong[] = {k.x() + 1, k.x() - 1, -k.x(), rng().get_z_bits(128) + 2};
    for (const mpz_class &x : wrong) {
        EXPECT_EQ(decrypt(k, c), m);  // the pair is remembered
        mpz_set(other.priv.a, x.get_mpz_t());
        Message out;
        out.fill(0xA5);
        EXPECT_EQ(elgamal_decrypt(&k.pub, &other.priv, &c.r, out.data()), 1) << "x = " << x;
        EXPECT_EQ(out, [] { Message u; u.fill(0xA5); return u; }()) << "x = " << x;
        const mpz_class own = k.x();
        mpz_set(k.priv.a, x.get_mpz_t());  // the same record, changed
        EXPECT_EQ(elgamal_decrypt(&k.pub, &k.priv, &c.r, out.data()), 1) << "x = " << x;
        mpz_set(k.priv.a, own.get_mpz_t());
    }
    // Another public key of the same D, a = c^2: refused with the right x.
    KeyPair changed;
    mpz_set(changed.pub.D, k.pub.D);
    mpz_set(changed.pub.c.a, k.pub.c.a);
    mpz_set(changed.pub.c.b, k.pub.c.b);
    test::set_disc(k.D());
    qform_square(&changed.pub.a, &k.pub.a);
    Message out{};
    EXPECT_EQ(elgamal_decrypt(&changed.pub, &k.priv, &c.r, out.data()), 1);
    // And the remembered pair's own public record, changed in place.
    EXPECT_EQ(decrypt(k, c), m);
    mpz_swap(k.pub.a.a, changed.pub.a.a);
    mpz_swap(k.pub.a.b, changed.pub.a.b);
    EXPECT_EQ(elgamal_decrypt(&k.pub, &k.priv, &c.r, out.data()), 1);
    mpz_swap(k.pub.a.a, changed.pub.a.a);
    mpz_swap(k.pub.a.b, changed.pub.a.b);
    EXPECT_EQ(decrypt(k, c), m);
}

// A stranger's public key in the group of D' = 1 - 2^(k+2), where c = (2, 1)
// has order k, with a = c^j, given with a real private key x: decryption
// and the opener refuse it (1, KOLVANE_ERR_KEY) without touching the
// message, alike for every j but j = x mod k.  That one passes the check
// a = c^x in the stranger's group: what the library can tell from the
// records alone, so the public key given with x must be x's own (kept with
// it, as the private file of keygen keeps it and elgamal_keypair_read
// reads it), or trusted.
TEST(ElGamal, StrangersGroupKeysRefused) {
    Encrypted e(256, 9);
    auto &[k, m, c] = e;
    const unsigned order = 251;  // |D'| of 253 bits: x, of 130, is within its bound
    const mpz_class D = 1 - (mpz_class(1) << (order + 2));
    test::set_disc(D);
    const Form base(2, 1);
    Form power;
    qform_pow(&power, &base, mpz_class(order).get_mpz_t());
    ASSERT_EQ(power, Form(1, 1));
    const unsigned x_mod = static_cast<unsigned>(mpz_fdiv_ui(k.priv.a, order));
    KeyPair stranger;
    mpz_set(stranger.pub.D, D.get_mpz_t());
    mpz_set(stranger.pub.c.a, base.f.a);
    mpz_set(stranger.pub.c.b, base.f.b);
    Enc under_stranger;
    mpz_set_ui(under_stranger.r.g.a, 2);  // a g of D': (2, 1)
    mpz_set_ui(under_stranger.r.g.b, 1);
    const Message untouched = [] { Message u; u.fill(0xA5); return u; }();
    for (unsigned j = 1; j < order; ++j) {
        test::set_disc(D);
        const mpz_class jj = j;
        qform_pow(&stranger.pub.a, &base, jj.get_mpz_t());
        Message out = untouched;
        const int status = elgamal_decrypt(&stranger.pub, &k.priv, &under_stranger.r, out.data());
        elgamal_opener *o = nullptr;
        const int opened = elgamal_opener_new(&o, &stranger.pub, &k.priv);
        elgamal_opener_free(o);
        if (j == x_mod) {
            EXPECT_EQ(status, 0) << "a = c^x holds in the stranger's group";
            EXPECT_EQ(opened, 0);
            continue;
        }
        EXPECT_EQ(status, 1) << j;
        EXPECT_EQ(out, untouched) << j;
        EXPECT_EQ(opened, KOLVANE_ERR_KEY) << j;
        EXPECT_STREQ(kolvane_error_message(), "Cannot open with a private key that is not the public key's!");
    }
    // The key pair's own decryption is unaffected.
    EXPECT_EQ(decrypt(k, c), m);
}

// A g that is an equivalent but unreduced form of the same class decrypts
// as the reduced one: the shared form is reduced before it is hashed.
TEST(ElGamal, UnreducedEquivalentGDecryptsAlike) {
    Encrypted e(256, 11);
    auto &[k, m, c] = e;
    const Form g = c.g();
    const mpz_class cg = test::third(g.a(), g.b(), k.D());
    const Form variants[] = {
        Form(g.a(), g.b() + 2 * g.a() * 12345),  // x -> x + 12345 y
        Form(cg, -g.b()),                        // (a, b, c) -> (c, -b, a)
    };
    for (const Form &v : variants) {
        mpz_set(c.r.g.a, v.f.a);
        mpz_set(c.r.g.b, v.f.b);
        EXPECT_EQ(decrypt(k, c), m) << v;
    }
}

// A g that is not a primitive positive definite form of the key's D is
// refused before any exponentiation: result 1, message untouched.
TEST(ElGamal, MalformedCiphertextIsRefused) {
    KeyPair k, other;
    make_key(k, 256);
    make_key(other, 256);
    Enc c;
    const Message m = pattern(13);
    EXPECT_EQ(elgamal_encrypt(&k.pub, m.data(), &c.r), 0);
    const Form g = c.g(), h(mpz_class(other.pub.c.a), mpz_class(other.pub.c.b));
    const mpz_class D = k.D();

    struct Case {
        const char *what;
        mpz_class D;
        Form g;
    };
    const Case cases[] = {
        {"zero a", D, Form(0, g.b())},
        {"zero a and b", D, Form(0, 0)},
        {"negative a", D, Form(-g.a(), g.b())},
        {"b of the wrong parity", D, Form(g.a(), g.b() + 1)},
        {"a | b^2 - D but not 4a", D, Form(1, 0)},
        {"a form of another discriminant", D, h},
        {"4a greater than b^2 - D", D, Form(g.b() * g.b() - D, g.b())},
        {"non-primitive: 3 times a form of D/9", D * 9, Form(3 * g.a(), 3 * g.b())},
        {"positive D", 5, Form(1, 1)},
        {"zero D", 0, Form(1, 0)},
    };
    // The pair is checked once and remembered, so the refusals below make
    // no group operation for a g of the key's D.
    EXPECT_EQ(decrypt(k, c), m);
    for (const Case &cs : cases) {
        KeyPair key;
        mpz_set(key.pub.D, cs.D.get_mpz_t());
        mpz_set(key.pub.c.a, k.pub.c.a);
        mpz_set(key.pub.c.b, k.pub.c.b);
        mpz_set(key.pub.a.a, k.pub.a.a);
        mpz_set(key.pub.a.b, k.pub.a.b);
        mpz_set(key.priv.a, k.priv.a);
        mpz_set(c.r.g.a, cs.g.f.a);
        mpz_set(c.r.g.b, cs.g.f.b);
        Message out;
        out.fill(0xA5);
        const auto before = kolvane::counters;
        EXPECT_EQ(elgamal_decrypt(&key.pub, &key.priv, &c.r, out.data()), 1) << cs.what;
        EXPECT_EQ(out, [] { Message u; u.fill(0xA5); return u; }()) << cs.what;
        EXPECT_EQ(kolvane::counters.compose_calls, before.compose_calls) << cs.what;
        EXPECT_EQ(kolvane::counters.square_calls, before.square_calls) << cs.what;
        EXPECT_EQ(test::current_discriminant(), cs.D) << cs.what;
    }
    // The untouched ciphertext still decrypts: the refusals are of the forms.
    mpz_set(c.r.g.a, g.f.a);
    mpz_set(c.r.g.b, g.f.b);
    EXPECT_EQ(decrypt(k, c), m);
}

namespace {

// A form of the principal class of D = 1 (mod 4) whose a and c share a
// small prime: the unit form (1, 1, c0) translated by t, its outer
// coefficients swapped, and translated again by s.
Form principal_with_common_factor_of_a_and_c(const mpz_class &D) {
    for (long t = 1;; ++t) {
        const mpz_class A = t * t + t + (1 - D) / 4, B = -(1 + 2 * t);
        for (long r : {3, 5, 7, 11, 13}) {
            if (A % r != 0 || B % r == 0) continue;
            long s = 0;
            while ((B * s + 1) % r != 0) ++s;  // then r | c = A s^2 + B s + 1
            return Form(A, B + 2 * A * s);
        }
    }
}

}  // namespace

// Primitive forms of which two coefficients share a prime are accepted:
// the content is the gcd of all three.  D = -p*q with p, q known here, and
// x even, so every form below (principal or of order 2) has g^x = (1, 1).
TEST(ElGamal, PrimitiveFormsWithCommonFactorsAreAccepted) {
    mpz_class p = rng().get_z_bits(100), q = rng().get_z_bits(100);
    do mpz_nextprime(p.get_mpz_t(), p.get_mpz_t()); while (p % 4 != 1);
    do mpz_nextprime(q.get_mpz_t(), q.get_mpz_t()); while (q % 4 != 3);
    const mpz_class D = -p * q;
    KeyPair k;
    const mpz_class x = 2 * rng().get_z_bits(60) + 2;
    test::set_pubk_of(&k.pub, D, x);
    mpz_set(k.priv.a, x.get_mpz_t());
    // Decryption takes only a pair whose a = c^x.
    test::set_disc(D);
    const Form base = prime_form(D);
    mpz_set(k.pub.c.a, base.f.a);
    mpz_set(k.pub.c.b, base.f.b);
    qform_pow(&k.pub.a, &k.pub.c, k.priv.a);
    ASSERT_FALSE(of_order_at_most_2(k.pub.c, D) || of_order_at_most_2(k.pub.a, D));
    const Form forms[] = {
        Form(1, 1),                                     // the unit
        Form(1, p),                                     // p | b, p | c
        Form(p, p),                                     // p | a, p | b
        Form(p, 3 * p),                                 // p | a, p | b, unreduced
        principal_with_common_factor_of_a_and_c(D),     // r | a, r | c
    };
    const Digest mask = sha1_of(from_hex("01000000 01000000 01000000 01000000"));
    Enc c;
    for (size_t i = 0; i < 20; ++i) c.r.C[i] = static_cast<uint8_t>(i);
    for (const Form &f : forms) {
        ASSERT_TRUE(test::is_primitive(f.a(), f.b(), D)) << f;
        ASSERT_EQ((f.b() * f.b() - D) % (4 * f.a()), 0) << f;
        mpz_set(c.r.g.a, f.f.a);
        mpz_set(c.r.g.b, f.f.b);
        Message expected;
        for (size_t i = 0; i < 20; ++i) expected[i] = static_cast<uint8_t>(i ^ mask[i]);
        EXPECT_EQ(decrypt(k, c), expected) << f;
    }
    const Form last = forms[4];
    EXPECT_GT(gcd(last.a(), test::third(last.a(), last.b(), D)), 1);
}

// The ephemeral exponent is k = (n secret bits) + 2, n = floor(bits of |D|
// / 2), the operation's only draw, and none from rand_state: with the
// secrets replayed, g = c^k for the k read off a copy of their source, the
// source has moved by exactly n bits and rand_state not at all.
TEST(ElGamal, EphemeralExponentIsHalfTheBitsOfDPlusTwo) {
    // |D| has 516 bits for about one key in 17: a seeded stream of
    // discriminants meets both lengths in the same rounds on every run.
    gmp_randseed_ui(rand_state, 1000);
    std::set<size_t> sizes;
    for (int round = 0; sizes.size() < 2 || round < 4; ++round) {
        ASSERT_LT(round, 40) << "no key with |D| of both parities of bit length";
        KeyPair k;
        make_key(k, 512);
        const size_t bits = mpz_sizeinbase(k.pub.D, 2);
        sizes.insert(bits);
        test::ReplayedSecrets secrets(1000 + static_cast<unsigned long>(round));
        const mpz_class kk = secrets.next_bits(bits / 2) + 2;
        gmp_randstate_t after_k;
        gmp_randinit_set(after_k, secrets.s);
        mpz_class skipped, expected_next;
        mpz_urandomb(skipped.get_mpz_t(), after_k, bits / 2);
        mpz_urandomb(expected_next.get_mpz_t(), after_k, 64);
        gmp_randclear(after_k);
        test::StateCopy public_state;
        Enc c;
        ASSERT_EQ(elgamal_encrypt(&k.pub, pattern(1).data(), &c.r), 0);
        Form g;
        qform_pow(&g, &k.pub.c, kk.get_mpz_t());
        EXPECT_EQ(c.g(), g) << bits << " bits";
        EXPECT_EQ(secrets.next_bits(64), expected_next) << bits << " bits";
        mpz_class ours, theirs;
        mpz_urandomb(ours.get_mpz_t(), rand_state, 64);
        mpz_urandomb(theirs.get_mpz_t(), public_state.s, 64);
        EXPECT_EQ(ours, theirs) << "encryption drew from rand_state";
    }
    EXPECT_EQ(sizes, (std::set<size_t>{515, 516}));
}
