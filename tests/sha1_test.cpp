#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "digest.h"
#include "kolvane/sha1.h"

using test::Bytes;
using test::Digest;
using test::sha1_of;

namespace {

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

Digest from_hex(const char *hex) {
    Digest d{};
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    return d;
}

// OpenSSL's SHA-1: an independent reference.
Digest openssl_sha1(const Bytes &m) {
    Digest d{};
    unsigned int n = 0;
    EXPECT_EQ(EVP_Digest(m.data(), m.size(), d.data(), &n, EVP_sha1(), nullptr), 1);
    EXPECT_EQ(n, 20u);
    return d;
}

Bytes random_bytes(std::mt19937_64 &rng, size_t n) {
    Bytes m(n);
    for (auto &b : m) b = static_cast<uint8_t>(rng());
    return m;
}

// The digest of m fed in pieces of random sizes up to max_piece, empty
// pieces included (each with a null pointer every other time).
Digest sha1_in_pieces(const Bytes &m, std::mt19937_64 &rng, size_t max_piece) {
    sha1_context ctx;
    Digest d{};
    EXPECT_EQ(sha1_reset(&ctx), 0);
    size_t at = 0;
    bool null_empty = false;
    while (at < m.size()) {
        const size_t n = std::min<size_t>(rng() % (max_piece + 1), m.size() - at);
        if (n == 0) null_empty = !null_empty;
        EXPECT_EQ(sha1_input(&ctx, n == 0 && null_empty ? nullptr : m.data() + at, n), 0);
        at += n;
    }
    EXPECT_EQ(sha1_result(&ctx, d.data()), 0);
    return d;
}

}  // namespace

TEST(Sha1, StandardMessages) {
    struct Case {
        std::string message;
        size_t repeat;
        const char *digest;
    };
    const Case cases[] = {
        {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case &c : cases) {
        std::string m;
        for (size_t i = 0; i < c.repeat; ++i) m += c.message;
        EXPECT_EQ(sha1_of(bytes_of(m)), from_hex(c.digest)) << c.message << " x" << c.repeat;
    }
}

// 55 bytes finish in one block, 56 and 63 need a second, 64 is compressed
// during input and finished in a fresh block; 119 = 64 + 55, 120 = 64 + 56.
TEST(Sha1, LengthsAroundTheBlockBoundaries) {
    std::mt19937_64 rng(1);
    for (size_t n : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 1000000}) {
        const Bytes m = random_bytes(rng, n);
        EXPECT_EQ(sha1_of(m), openssl_sha1(m)) << "length " << n;
    }
}

TEST(Sha1, PiecewiseEqualsOneCall) {
    std::mt19937_64 rng(2);
    for (size_t max_piece : {1, 3, 64, 65, 200}) {
        const Bytes m = random_bytes(rng, 3000 + rng() % 200);
        EXPECT_EQ(sha1_in_pieces(m, rng, max_piece), sha1_of(m)) << "pieces up to " << max_piece;
    }
}

TEST(Sha1, RandomMessagesAgreeWithOpenSsl) {
    std::mt19937_64 rng(3);
    for (int i = 0; i < 600; ++i) {
        const Bytes m = random_bytes(rng, rng() % 1500);
        EXPECT_EQ(sha1_in_pieces(m, rng, 1 + rng() % 150), openssl_sha1(m)) << "length " << m.size();
    }
    const Bytes big = random_bytes(rng, 8 << 20);
    EXPECT_EQ(sha1_in_pieces(big, rng, 1 << 16), openssl_sha1(big));
}

// After a result the block and the bit count are cleared, and the digest is
// read from the final chaining value, H0 first, most significant byte first.
TEST(Sha1, ResultClearsTheBlockAndKeepsTheFinalHash) {
    sha1_context ctx;
    const Bytes m = bytes_of("abc");
    ASSERT_EQ(sha1_reset(&ctx), 0);
    ASSERT_EQ(sha1_input(&ctx, m.data(), m.size()), 0);
    Digest d{};
    ASSERT_EQ(sha1_result(&ctx, d.data()), 0);
    for (uint8_t b : ctx.block) EXPECT_EQ(b, 0);
    EXPECT_EQ(ctx.bit_count_low, 0u);
    EXPECT_EQ(ctx.bit_count_high, 0u);
    EXPECT_EQ(ctx.block_used, 0);
    EXPECT_EQ(ctx.finished, 1);
    const uint32_t expected[5] = {0xa9993e36, 0x4706816a, 0xba3e2571, 0x7850c26c, 0x9cd0d89d};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ctx.chaining_value[i], expected[i]);
}

// A count of 2^64 bits sets the sticky error 1 on the byte that reaches it:
// that byte is stored (and compressed when it fills the block), the call
// stops there and returns 0, and the error shows from the next call on.
TEST(Sha1, LengthOverflowStopsAfterTheByteThatReachesIt) {
    struct Case {
        int16_t used_before;  // bytes already in the block
        int16_t used_after;   // after the call
        bool compressed;      // the overflowing byte filled the block
    };
    const Case cases[] = {{0, 2, false}, {10, 12, false}, {62, 0, true}};
    const Bytes m = bytes_of("abcdefgh");
    for (const Case &c : cases) {
        sha1_context ctx;
        ASSERT_EQ(sha1_reset(&ctx), 0);
        ctx.block_used = c.used_before;
        ctx.bit_count_high = 0xFFFFFFFF;
        ctx.bit_count_low = 0xFFFFFFF0;  // two bytes short of 2^64 bits
        const uint32_t h0 = ctx.chaining_value[0];
        EXPECT_EQ(sha1_input(&ctx, m.data(), m.size()), 0);
        EXPECT_EQ(ctx.error, 1);
        EXPECT_EQ(ctx.block_used, c.used_after);
        EXPECT_EQ(ctx.block[(c.used_before + 1) % 64], 'b');
        EXPECT_EQ(ctx.chaining_value[0] != h0, c.compressed);
        EXPECT_EQ(ctx.bit_count_low, 0u);
        EXPECT_EQ(ctx.bit_count_high, 0u);
        Digest d{};
        EXPECT_EQ(sha1_input(&ctx, m.data(), 1), 1);
        EXPECT_EQ(sha1_result(&ctx, d.data()), 1);
        EXPECT_EQ(d, Digest{});
    }
}

namespace {

enum class State { Open, Finished, Failed1, Failed3 };

const char *name(State s) {
    switch (s) {
    case State::Open: return "Open";
    case State::Finished: return "Finished";
    case State::Failed1: return "Failed(1)";
    case State::Failed3: return "Failed(3)";
    }
    return "?";
}

// Every context in the table holds the message "abc" (for Failed(1), the
// bytes up to the overflow) before its operation.
void enter(sha1_context &ctx, State s) {
    const Bytes abc = bytes_of("abc");
    Digest d{};
    memset(&ctx, 0x5A, sizeof ctx);
    ASSERT_EQ(sha1_reset(&ctx), 0);
    if (s == State::Failed1) {
        ctx.bit_count_high = 0xFFFFFFFF;
        ctx.bit_count_low = 0xFFFFFFF0;
    }
    ASSERT_EQ(sha1_input(&ctx, abc.data(), abc.size()), 0);
    if (s == State::Finished || s == State::Failed3) {
        ASSERT_EQ(sha1_result(&ctx, d.data()), 0);
    }
    if (s == State::Failed3) {
        ASSERT_EQ(sha1_input(&ctx, abc.data(), 1), 3);
    }
}

bool same(const sha1_context &x, const sha1_context &y) {
    return memcmp(x.chaining_value, y.chaining_value, sizeof x.chaining_value) == 0 &&
           x.bit_count_low == y.bit_count_low && x.bit_count_high == y.bit_count_high &&
           x.block_used == y.block_used && memcmp(x.block, y.block, sizeof x.block) == 0 &&
           x.finished == y.finished && x.error == y.error;
}

enum class Op {
    Input,           // 1 byte "d"
    InputEmpty,      // length 0, valid pointers
    InputEmptyNull,  // (null, null, 0)
    InputNullCtx,    // (null, bytes, 5)
    InputNullBytes,  // (ctx, null, 5)
    Result,
    ResultNullDigest,
    ResultNullCtx,
    Reset,
    ResetNull,
};

int apply(Op op, sha1_context *ctx, uint8_t *digest) {
    static const uint8_t d5[5] = {'d', 'e', 'f', 'g', 'h'};
    switch (op) {
    case Op::Input: return sha1_input(ctx, d5, 1);
    case Op::InputEmpty: return sha1_input(ctx, d5, 0);
    case Op::InputEmptyNull: return sha1_input(nullptr, nullptr, 0);
    case Op::InputNullCtx: return sha1_input(nullptr, d5, 5);
    case Op::InputNullBytes: return sha1_input(ctx, nullptr, 5);
    case Op::Result: return sha1_result(ctx, digest);
    case Op::ResultNullDigest: return sha1_result(ctx, nullptr);
    case Op::ResultNullCtx: return sha1_result(nullptr, digest);
    case Op::Reset: return sha1_reset(ctx);
    case Op::ResetNull: return sha1_reset(nullptr);
    }
    return -1;
}

}  // namespace

// Each state and each operation, with null pointers and the sticky codes.
// After the operation the context is driven on to show the state it is in:
// an Open context completes "<held>xyz" correctly, a Finished one gives its
// digest again, a Failed(e) one answers e to input and result and writes
// nothing.
TEST(Sha1, StateTable) {
    struct Row {
        State from;
        Op op;
        int code;
        State to;
        bool unchanged;    // the context is bit for bit the same
        const char *held;  // Open afterwards: the message held so far
        bool writes_abc;   // the operation writes the digest of "abc"
    };
    using enum State;
    using enum Op;
    const Row rows[] = {
        {Open, Input, 0, Open, false, "abcd", false},
        {Open, InputEmpty, 0, Open, true, "abc", false},
        {Open, InputEmptyNull, 0, Open, true, "abc", false},
        {Open, InputNullCtx, 1, Open, true, "abc", false},
        {Open, InputNullBytes, 1, Open, true, "abc", false},
        {Open, Result, 0, Finished, false, nullptr, true},
        {Open, ResultNullDigest, 1, Open, true, "abc", false},
        {Open, ResultNullCtx, 1, Open, true, "abc", false},
        {Open, Reset, 0, Open, false, "", false},
        {Open, ResetNull, 1, Open, true, "abc", false},

        {Finished, Input, 3, Failed3, false, nullptr, false},
        {Finished, InputEmpty, 0, Finished, true, nullptr, false},
        {Finished, InputEmptyNull, 0, Finished, true, nullptr, false},
        {Finished, InputNullCtx, 1, Finished, true, nullptr, false},
        {Finished, InputNullBytes, 1, Finished, true, nullptr, false},
        {Finished, Result, 0, Finished, true, nullptr, true},
        {Finished, ResultNullDigest, 1, Finished, true, nullptr, false},
        {Finished, ResultNullCtx, 1, Finished, true, nullptr, false},
        {Finished, Reset, 0, Open, false, "", false},
        {Finished, ResetNull, 1, Finished, true, nullptr, false},

        {Failed1, Input, 1, Failed1, true, nullptr, false},
        {Failed1, InputEmpty, 0, Failed1, true, nullptr, false},
        {Failed1, InputEmptyNull, 0, Failed1, true, nullptr, false},
        {Failed1, InputNullCtx, 1, Failed1, true, nullptr, false},
        {Failed1, InputNullBytes, 1, Failed1, true, nullptr, false},
        {Failed1, Result, 1, Failed1, true, nullptr, false},
        {Failed1, ResultNullDigest, 1, Failed1, true, nullptr, false},
        {Failed1, ResultNullCtx, 1, Failed1, true, nullptr, false},
        {Failed1, Reset, 0, Open, false, "", false},
        {Failed1, ResetNull, 1, Failed1, true, nullptr, false},

        {Failed3, Input, 3, Failed3, true, nullptr, false},
        {Failed3, InputEmpty, 0, Failed3, true, nullptr, false},
        {Failed3, InputEmptyNull, 0, Failed3, true, nullptr, false},
        {Failed3, InputNullCtx, 1, Failed3, true, nullptr, false},
        {Failed3, InputNullBytes, 1, Failed3, true, nullptr, false},
        {Failed3, Result, 3, Failed3, true, nullptr, false},
        {Failed3, ResultNullDigest, 1, Failed3, true, nullptr, false},
        {Failed3, ResultNullCtx, 1, Failed3, true, nullptr, false},
        {Failed3, Reset, 0, Open, false, "", false},
        {Failed3, ResetNull, 1, Failed3, true, nullptr, false},
    };
    const Digest abc = from_hex("a9993e364706816aba3e25717850c26c9cd0d89d");
    const Digest untouched = [] { Digest d; d.fill(0xEE); return d; }();
    int index = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "row " << index++ << ": " << name(r.from) << " op "
                                        << static_cast<int>(r.op));
        sha1_context ctx, before;
        enter(ctx, r.from);
        before = ctx;
        Digest d = untouched;
        EXPECT_EQ(apply(r.op, &ctx, d.data()), r.code);
        EXPECT_EQ(same(ctx, before), r.unchanged);
        EXPECT_EQ(d, r.writes_abc ? abc : untouched);

        const int sticky = r.to == Failed1 ? 1 : r.to == Failed3 ? 3 : 0;
        EXPECT_EQ(ctx.error, sticky);
        EXPECT_EQ(ctx.finished, r.to == Finished || r.to == Failed3 ? 1 : 0);
        const Bytes xyz = bytes_of("xyz");
        d = untouched;
        switch (r.to) {
        case Open:
            ASSERT_NE(r.held, nullptr);
            EXPECT_EQ(sha1_input(&ctx, xyz.data(), xyz.size()), 0);
            EXPECT_EQ(sha1_result(&ctx, d.data()), 0);
            EXPECT_EQ(d, openssl_sha1(bytes_of(std::string(r.held) + "xyz")));
            break;
        case Finished:
            EXPECT_EQ(sha1_result(&ctx, d.data()), 0);
            EXPECT_EQ(d, abc);
            break;
        case Failed1:
        case Failed3:
            EXPECT_EQ(sha1_input(&ctx, xyz.data(), xyz.size()), sticky);
            EXPECT_EQ(sha1_result(&ctx, d.data()), sticky);
            EXPECT_EQ(d, untouched);
            break;
        }
    }
}
