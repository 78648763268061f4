// The C++ interface (kolvane/kolvane.hpp) against the C functions it wraps:
// the stored keys read and written to the same texts, sealed streams of the
// lengths around a chunk crossing between the two in both directions, every
// damaged stream refused with the C code and message, and the forms' known
// answers of the arithmetic's tables.  Its compile-time promises (handles
// not copyable, results not discarded) are checked by cxx_compile_check.sh.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "contexts.h"
#include "file_support.h"
#include "form_tables.h"
#include "kolvane/kolvane.hpp"
#include "records.h"

namespace {

using Bytes = std::vector<std::byte>;
constexpr size_t chunk = KOLVANE_SEAL_CHUNK;
const std::string data_dir = KOLVANE_TEST_DATA;

Bytes pattern(size_t n, unsigned seed = 1) {
    Bytes p(n);
    uint32_t x = seed;
    for (auto &byte : p) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<std::byte>(x >> 24);
    }
    return p;
}

const uint8_t *u8(const Bytes &b) { return reinterpret_cast<const uint8_t *>(b.data()); }

// The C records of the stored keys.
const test::KeyPair &c_keys() {
    static test::KeyPair *k = [] {
        auto *p = new test::KeyPair;
        elgamal_pubk_load(&p->pub, (data_dir + "/kat.pub").c_str());
        elgamal_privk_load(&p->priv, (data_dir + "/kat.priv").c_str());
        return p;
    }();
    return *k;
}

bool same_record(const elgamal_pubk &x, const elgamal_pubk &y) {
    return mpz_cmp(x.D, y.D) == 0 && mpz_cmp(x.c.a, y.c.a) == 0 && mpz_cmp(x.c.b, y.c.b) == 0 &&
           mpz_cmp(x.a.a, y.a.a) == 0 && mpz_cmp(x.a.b, y.a.b) == 0;
}

// The C one-shot functions, in a context of their own.
struct COpened {
    int status;
    Bytes text;
    std::string message;
};
COpened c_open(const elgamal_pubk &pub, const elgamal_privk &priv, const Bytes &c) {
    test::Context ctx(0);
    Bytes out(KOLVANE_OPENED_SIZE(c.size()));
    size_t length = 0;
    COpened r{kolvane_elgamal_open_buffer(ctx, reinterpret_cast<uint8_t *>(out.data()), out.size(), &length, u8(c),
                                          c.size(), &pub, &priv),
              {}, kolvane_context_error_message(ctx)};
    out.resize(length);
    r.text = out;
    return r;
}
Bytes c_seal(const elgamal_pubk &pub, const Bytes &m) {
    Bytes out(KOLVANE_SEALED_SIZE(m.size()));
    size_t length = 0;
    EXPECT_EQ(elgamal_seal_buffer(reinterpret_cast<uint8_t *>(out.data()), out.size(), &length, u8(m), m.size(), &pub),
              0);
    out.resize(length);
    return out;
}

void append(Bytes &to, const Bytes &from) { to.insert(to.end(), from.begin(), from.end()); }

// The C++ opener fed in pieces.
Bytes open_in_pieces(kolvane::context &ctx, const kolvane::key_pair &k, const Bytes &c, size_t piece) {
    kolvane::opener o(ctx, k);
    Bytes out;
    for (size_t at = 0; at < c.size(); at += piece)
        append(out, o.update(std::span(c).subspan(at, std::min(piece, c.size() - at))));
    append(out, o.final());
    return out;
}

}  // namespace

// The stored keys through the C++ readers are the C readers' records, and
// write the same texts and fingerprint.
TEST(CxxKeys, ReadAndWrittenAsTheCFunctionsDo) {
    kolvane::context ctx;
    const test::KeyPair &c = c_keys();
    const kolvane::public_key pub = kolvane::public_key::read_file(ctx, data_dir + "/kat.pub");
    EXPECT_TRUE(same_record(pub.get(), c.pub));
    const std::string text = test::read_file(data_dir + "/kat.pub");
    EXPECT_EQ(kolvane::public_key::read_buffer(ctx, text), pub);

    char c_text[4096];
    size_t length = 0;
    ASSERT_EQ(elgamal_pubk_write_buffer(c_text, sizeof c_text, &length, &c.pub), 0);
    EXPECT_EQ(pub.to_text(ctx), std::string(c_text, length));
    char fingerprint[KOLVANE_FINGERPRINT_SIZE];
    ASSERT_EQ(elgamal_pubk_fingerprint(fingerprint, sizeof fingerprint, &c.pub), 0);
    EXPECT_EQ(pub.fingerprint(ctx), fingerprint);
    uint8_t digest[32];
    elgamal_pubk_digest(digest, &c.pub);
    EXPECT_EQ(std::memcmp(pub.digest().data(), digest, 32), 0);

    const kolvane::key_pair pair = kolvane::key_pair::read_files(ctx, data_dir + "/kat.pub", data_dir + "/kat.priv");
    EXPECT_EQ(pair.public_key(), pub);
    EXPECT_EQ(mpz_cmp(pair.private_key()->a, c.priv.a), 0);
    ASSERT_EQ(elgamal_privk_write_buffer(c_text, sizeof c_text, &length, &c.priv), 0);
    EXPECT_EQ(std::string(pair.private_text(ctx)), std::string(c_text, length));
    const kolvane::key_pair from_text =
        kolvane::key_pair::read_buffers(ctx, text, test::read_file(data_dir + "/kat.priv"));
    EXPECT_EQ(mpz_cmp(from_text.private_key()->a, c.priv.a), 0);
    // The writers' texts are made in one call each: no failure recorded.
    EXPECT_STREQ(kolvane_context_error_message(ctx.get()), "");

    // A copy is a value of its own; a move leaves the moved-to key whole.
    kolvane::public_key copy = pub;
    EXPECT_EQ(copy, pub);
    kolvane::public_key moved = std::move(copy);
    EXPECT_EQ(moved, pub);
    copy = moved;
    EXPECT_EQ(copy, pub);
}

// A generated pair written by the C++ writer reads back through both C++
// readers and the C readers; with the public key in the private file it
// reads from that file alone.
TEST(CxxKeys, GeneratedPairWrittenAndReadBack) {
    kolvane::context ctx;
    test::TempDir dir;
    const kolvane::key_pair k = kolvane::key_pair::generate(ctx, 256);
    k.write_files(ctx, dir.file("k.pub"), dir.file("k.priv"), KOLVANE_PAIR_PUBLIC_IN_PRIVATE);
    const kolvane::key_pair back = kolvane::key_pair::read_files(ctx, dir.file("k.pub"), dir.file("k.priv"));
    EXPECT_EQ(back.public_key(), k.public_key());
    EXPECT_EQ(mpz_cmp(back.private_key()->a, k.private_key()->a), 0);
    EXPECT_EQ(kolvane::key_pair::read_file(ctx, dir.file("k.priv")).public_key(), k.public_key());
    test::Pubk c_pub;
    ASSERT_EQ(elgamal_pubk_read(&c_pub.r, dir.file("k.pub").c_str()), 0);
    EXPECT_TRUE(same_record(c_pub.r, k.public_key().get()));
    k.public_key().write_file(ctx, dir.file("again.pub"));
    EXPECT_EQ(test::read_file(dir.file("again.pub")), test::read_file(dir.file("k.pub")));
}

// Failures are kolvane::error with the C code in the kolvane category, the
// context's message and the errno behind it.
TEST(CxxKeys, FailuresCarryTheCodeMessageAndReason) {
    kolvane::context ctx;
    test::TempDir dir;
    try {
        (void)kolvane::public_key::read_file(ctx, dir.file("missing.pub"));
        ADD_FAILURE() << "no exception";
    } catch (const kolvane::error &e) {
        EXPECT_EQ(e.code(), kolvane::errc::open);
        EXPECT_EQ(e.code().value(), KOLVANE_ERR_OPEN);
        EXPECT_STREQ(e.code().category().name(), "kolvane");
        EXPECT_EQ(e.message(), "Cannot open file " + dir.file("missing.pub") + "!");
        EXPECT_EQ(e.reason(), ENOENT);
        EXPECT_EQ(e.reason_code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(e.what()).find(e.message()), std::string::npos);
    }
    // Two keys that are not one pair, from files and from texts.
    const kolvane::key_pair other = kolvane::key_pair::generate(ctx, 512);
    other.write_files(ctx, dir.file("o.pub"), dir.file("o.priv"));
    const std::string priv = dir.file("o.priv");
    struct Case {
        const char *what;
        std::function<void()> read;
        std::string message;
    } cases[] = {
        {"files", [&] { (void)kolvane::key_pair::read_files(ctx, data_dir + "/kat.pub", priv); },
         "Cannot load file " + priv + ": its keys do not match!"},
        {"texts",
         [&] {
             (void)kolvane::key_pair::read_buffers(ctx, test::read_file(data_dir + "/kat.pub"), test::read_file(priv));
         },
         "Cannot load a key pair whose keys do not match!"},
    };
    for (const Case &c : cases) {
        try {
            c.read();
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const kolvane::error &e) {
            EXPECT_EQ(e.code(), kolvane::errc::key) << c.what;
            EXPECT_EQ(e.message(), c.message) << c.what;
            EXPECT_EQ(e.reason(), 0) << c.what;
        }
    }
    try {
        (void)kolvane::public_key::read_buffer(ctx, "Structure elgamal_pubk\nD: -23\n");
        ADD_FAILURE() << "no exception";
    } catch (const kolvane::error &e) {
        EXPECT_EQ(e.code(), kolvane::errc::member);
        EXPECT_EQ(e.message(), "Cannot load member c!");
    }
    EXPECT_THROW((void)kolvane::context(KOLVANE_MAX_DISC_BITS + 1), kolvane::error);
    EXPECT_THROW((void)kolvane::key_pair::generate(ctx, 2), kolvane::error);
}

// Streams of the lengths around a chunk cross between the interfaces in
// both directions: the C++ one-shot and streaming sealers' output opens
// with the C one-shot opener, the C sealer's with the C++ opener, one-shot
// and in pieces.
TEST(CxxSeal, StreamsCrossBetweenTheInterfaces) {
    kolvane::context ctx;
    const test::KeyPair &c = c_keys();
    const kolvane::key_pair k = kolvane::key_pair::read_files(ctx, data_dir + "/kat.pub", data_dir + "/kat.priv");
    for (size_t n : {size_t{0}, size_t{1}, chunk - 1, chunk, chunk + 1, 3 * chunk + 5}) {
        const Bytes m = pattern(n, static_cast<unsigned>(n));
        const Bytes once = kolvane::seal(ctx, k.public_key(), m);
        EXPECT_EQ(c_open(c.pub, c.priv, once).text, m) << n;
        EXPECT_EQ(kolvane::open(ctx, k, once), m) << n;

        kolvane::sealer s(ctx, k.public_key());
        Bytes streamed = s.header();
        for (size_t at = 0; at < n; at += 5000) append(streamed, s.update(std::span(m).subspan(at, std::min<size_t>(5000, n - at))));
        append(streamed, s.final());
        const COpened r = c_open(c.pub, c.priv, streamed);
        EXPECT_EQ(r.status, 0) << n;
        EXPECT_EQ(r.text, m) << n;

        const Bytes from_c = c_seal(c.pub, m);
        EXPECT_EQ(kolvane::open(ctx, k, from_c), m) << n;
        for (size_t piece : {size_t{1000}, size_t{KOLVANE_SEAL_SEALED_CHUNK}})
            EXPECT_EQ(open_in_pieces(ctx, k, from_c, piece), m) << n << " " << piece;
    }
    // The stored stream.
    const std::string text = test::read_file(data_dir + "/kat.sealed");
    const Bytes kat(reinterpret_cast<const std::byte *>(text.data()), reinterpret_cast<const std::byte *>(text.data()) + text.size());
    EXPECT_EQ(kolvane::open(ctx, k, kat), c_open(c.pub, c.priv, kat).text);
    EXPECT_EQ(kolvane::open(ctx, k, kat).size(), chunk + 20);
}

// Every byte of a small stream changed, and the stream cut at every
// length: the C++ opener throws the code and message of the C one-shot
// opener, and the streaming one throws too.
TEST(CxxSeal, EveryDamageThrowsTheCFailure) {
    kolvane::context ctx;
    const test::KeyPair &c = c_keys();
    const kolvane::key_pair k = kolvane::key_pair::read_files(ctx, data_dir + "/kat.pub", data_dir + "/kat.priv");
    const Bytes m = pattern(40);
    const Bytes sealed = kolvane::seal(ctx, k.public_key(), m);
    auto expect_refused = [&](const Bytes &d, const std::string &what) {
        const COpened want = c_open(c.pub, c.priv, d);
        ASSERT_NE(want.status, 0) << what;
        try {
            (void)kolvane::open(ctx, k, d);
            ADD_FAILURE() << what << ": no exception";
        } catch (const kolvane::error &e) {
            EXPECT_EQ(e.code().value(), want.status) << what;
            EXPECT_EQ(e.message(), want.message) << what;
        }
        EXPECT_THROW((void)open_in_pieces(ctx, k, d, 7), kolvane::error) << what;
    };
    for (size_t i = 0; i < sealed.size(); ++i) {
        Bytes d = sealed;
        d[i] ^= std::byte{0x01};
        expect_refused(d, "byte " + std::to_string(i));
        expect_refused(Bytes(sealed.begin(), sealed.begin() + static_cast<long>(i)), "cut at " + std::to_string(i));
    }
    // Another key pair opens nothing; a finished sealer refuses more.
    const kolvane::key_pair other = kolvane::key_pair::generate(ctx, 512);
    EXPECT_THROW((void)kolvane::open(ctx, other, sealed), kolvane::error);
    kolvane::sealer s(ctx, k.public_key());
    (void)s.final();
    EXPECT_THROW((void)s.final(), kolvane::error);
}

// The forms' operators give the arithmetic's known answers, and the C
// functions' results.
TEST(CxxForms, KnownAnswersOfTheArithmeticTables) {
    kolvane::context ctx;
    auto z = [](long v) { return mpz_class(v); };
    for (const test::ComposeCase &c : test::compose_cases) {
        SCOPED_TRACE(testing::Message() << "D=" << c.D << " (" << c.a1 << "," << c.b1 << ")*(" << c.a2 << "," << c.b2 << ")");
        const kolvane::group g(ctx, z(c.D).get_mpz_t());
        const kolvane::form f1(g, z(c.a1).get_mpz_t(), z(c.b1).get_mpz_t());
        const kolvane::form f2(g, z(c.a2).get_mpz_t(), z(c.b2).get_mpz_t());
        const kolvane::form want(g, z(c.a).get_mpz_t(), z(c.b).get_mpz_t());
        EXPECT_EQ(f1 * f2, want);
        kolvane::form r = f1;
        r *= f2;
        EXPECT_EQ(r, want);
        test::Form c_result;
        kolvane_qform_compose(ctx.get(), g.get(), &c_result.f, &f1.get(), &f2.get());
        EXPECT_EQ(mpz_cmp(c_result.f.a, r.a()), 0);
        EXPECT_EQ(mpz_cmp(c_result.f.b, r.b()), 0);
        // The group laws on the result: its inverse cancels it, the unit
        // leaves it, and its powers agree with repeated composition.
        EXPECT_EQ(r * r.inverse(), kolvane::form::unit(g));
        EXPECT_EQ(r * kolvane::form::unit(g), r);
        EXPECT_EQ(r.pow(3), r * r * r);
        EXPECT_EQ(r.pow(-2), (r * r).inverse().reduced());
        EXPECT_EQ(kolvane::form(g, r.to_string()), r);
    }
    for (const test::SquareCase &c : test::square_cases) {
        SCOPED_TRACE(testing::Message() << "D=" << c.D << " (" << c.a << "," << c.b << ")^2");
        const kolvane::group g(ctx, z(c.D).get_mpz_t());
        const kolvane::form f(g, z(c.a).get_mpz_t(), z(c.b).get_mpz_t());
        const kolvane::form want(g, z(c.ra).get_mpz_t(), z(c.rb).get_mpz_t());
        EXPECT_EQ(f.square(), want);
        EXPECT_EQ(f.pow(2), want);
        EXPECT_EQ(f * f, want);
    }
}

// Random forms of a key's group: pow by a large exponent is the C
// function's, and (f^e)^-1 = f^-e; a copy is independent of its original.
TEST(CxxForms, PowersAsTheCFunctionAndCopiesIndependent) {
    kolvane::context ctx = kolvane::context::seeded(std::as_bytes(std::span("cxx forms")));
    const kolvane::public_key pub = kolvane::public_key::read_file(ctx, data_dir + "/kat.pub");
    const kolvane::group g(ctx, pub);
    mpz_class e("123456789012345678901234567890123456789");
    for (int i = 0; i < 4; ++i) {
        const kolvane::form f = kolvane::form::random(g);
        const kolvane::form p = f.pow(e.get_mpz_t());
        test::Form c_result;
        kolvane_qform_pow(ctx.get(), g.get(), &c_result.f, &f.get(), e.get_mpz_t());
        EXPECT_EQ(mpz_cmp(c_result.f.a, p.a()), 0);
        EXPECT_EQ(mpz_cmp(c_result.f.b, p.b()), 0);
        mpz_class minus = -e;
        EXPECT_EQ(f.pow(minus.get_mpz_t()), p.inverse().reduced());
        EXPECT_EQ(p * f.pow(minus.get_mpz_t()), kolvane::form::unit(g));
        kolvane::form copy = f;
        copy *= f;
        EXPECT_NE(copy, f);
        EXPECT_EQ(copy, f.square());
        e = e * 7 + 1;
    }
}

// Pairs that are not primitive positive definite forms of the group's D
// are refused when made, so the unchecked arithmetic never sees them; so
// is a composition across groups.
TEST(CxxForms, PairsThatAreNoFormOfTheGroupRefused) {
    kolvane::context ctx;
    auto z = [](long v) { return mpz_class(v); };
    const kolvane::group g23(ctx, z(-23).get_mpz_t()), g16(ctx, z(-16).get_mpz_t()), g47(ctx, z(-47).get_mpz_t());
    const struct {
        const kolvane::group &g;
        long a, b;
        const char *what;
    } cases[] = {
        {g23, 2, 2, "4a does not divide b^2 - D"},
        {g23, 0, 1, "a = 0"},
        {g23, -2, 1, "a < 0"},
        {g16, 2, 0, "gcd(a, b, c) = 2"},
        {g23, 1L << 40, 1, "a of more bits than |D|"},
    };
    for (const auto &c : cases) {
        try {
            const kolvane::form f(c.g, z(c.a).get_mpz_t(), z(c.b).get_mpz_t());
            ADD_FAILURE() << c.what << ": made " << f.to_string();
        } catch (const kolvane::error &e) {
            EXPECT_EQ(e.code(), kolvane::errc::member) << c.what;
        }
    }
    EXPECT_THROW((void)kolvane::form(g23, "(2,"), kolvane::error);
    EXPECT_THROW((void)kolvane::form(g23, "(2,2)"), kolvane::error);
    const kolvane::form f(g23, "(2,1)"), h(g47, "(2,1)");
    EXPECT_THROW((void)(f * h), kolvane::error);
    EXPECT_NE(f, h);
    EXPECT_THROW((void)kolvane::group(ctx, z(-22).get_mpz_t()), kolvane::error);
}
