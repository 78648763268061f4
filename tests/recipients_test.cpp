// Sealing to several recipients: each opens, a key not among them is told
// so, the header's stanzas cannot be added, dropped, swapped or changed
// unseen, the limit on recipients, one recipient's stream is version 1,
// and the known-answer stream of two recipients opens with either key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_support.h"
#include "kolvane/elgamal.h"
#include "records.h"

using test::KeyPair;

namespace {

using Bytes = std::vector<uint8_t>;
const std::string data_dir = KOLVANE_TEST_DATA;

Bytes pattern(size_t n) {
    Bytes p(n);
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>((i * 31 + 7) % 251);
    return p;
}

// A and B of 512 bits (the stored pairs), C of 1280 bits (a longer g than
// A's and B's keys allow: their openers skip its stanza), E outside.
struct Keys {
    KeyPair a, b, c, e;
    Keys() {
        elgamal_pubk_load(&a.pub, (data_dir + "/kat.pub").c_str());
        elgamal_privk_load(&a.priv, (data_dir + "/kat.priv").c_str());
        elgamal_pubk_load(&b.pub, (data_dir + "/kat-b.pub").c_str());
        elgamal_privk_load(&b.priv, (data_dir + "/kat-b.priv").c_str());
        EXPECT_EQ(elgamal_keygen(1280, &c.pub, &c.priv), 0);
        EXPECT_EQ(elgamal_keygen(512, &e.pub, &e.priv), 0);
    }
};

const Keys &keys() {
    static Keys *k = new Keys;
    return *k;
}

Bytes seal_to(const std::vector<const KeyPair *> &to, const Bytes &m) {
    std::vector<const elgamal_pubk *> records;
    for (const KeyPair *k : to) records.push_back(&k->pub);
    Bytes out(KOLVANE_SEAL_MULTI_HEADER_MAX(to.size()));
    size_t length = 0;
    elgamal_sealer *s = nullptr;
    EXPECT_EQ(elgamal_sealer_new_multi(&s, out.data(), out.size(), &length, records.data(), records.size()), 0)
        << kolvane_error_message();
    out.resize(length);
    Bytes chunk(KOLVANE_SEAL_UPDATE_MAX(m.size()) + KOLVANE_SEAL_FINAL_MAX);
    EXPECT_EQ(elgamal_sealer_update(s, chunk.data(), chunk.size(), &length, m.data(), m.size()), 0);
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<long>(length));
    EXPECT_EQ(elgamal_sealer_final(s, chunk.data(), chunk.size(), &length), 0);
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<long>(length));
    elgamal_sealer_free(s);
    return out;
}

struct Opened {
    int status;
    Bytes text;  // what the opener released, the failure's included
    std::string message;
};

// Opens c with k, fed in pieces of `piece` bytes.
Opened open_with(const KeyPair &k, const Bytes &c, size_t piece = SIZE_MAX) {
    Opened r{0, {}, ""};
    elgamal_opener *o = nullptr;
    EXPECT_EQ(elgamal_opener_new(&o, &k.pub, &k.priv), 0);
    Bytes out(KOLVANE_OPEN_UPDATE_MAX(c.size()) + KOLVANE_OPEN_FINAL_MAX);
    size_t at = 0, length = 0;
    while (r.status == 0 && at < c.size()) {
        const size_t n = std::min(piece, c.size() - at);
        r.status = elgamal_opener_update(o, out.data(), out.size(), &length, c.data() + at, n);
        r.text.insert(r.text.end(), out.begin(), out.begin() + static_cast<long>(length));
        at += n;
    }
    if (r.status == 0) {
        r.status = elgamal_opener_final(o, out.data(), out.size(), &length);
        r.text.insert(r.text.end(), out.begin(), out.begin() + static_cast<long>(length));
    }
    if (r.status) r.message = kolvane_error_message();
    elgamal_opener_free(o);
    return r;
}

// The header's lines (line feeds kept) and the chunks after them.
struct Split {
    std::vector<std::string> lines;
    Bytes rest;
};

Split split(const Bytes &c) {
    Split s;
    size_t at = 0;
    for (;;) {
        size_t end = at;
        while (c[end] != '\n') ++end;
        s.lines.emplace_back(c.begin() + static_cast<long>(at), c.begin() + static_cast<long>(end + 1));
        at = end + 1;
        if (s.lines.back().compare(0, 3, "s: ") == 0) break;
    }
    s.rest.assign(c.begin() + static_cast<long>(at), c.end());
    return s;
}

Bytes join(const std::vector<std::string> &lines, const Bytes &rest) {
    Bytes c;
    for (const std::string &l : lines) c.insert(c.end(), l.begin(), l.end());
    c.insert(c.end(), rest.begin(), rest.end());
    return c;
}

TEST(Recipients, EachOpensAndNoOtherKey) {
    const Keys &k = keys();
    for (const size_t n : {size_t{0}, size_t{1}, size_t{KOLVANE_SEAL_CHUNK + 5}}) {
        const Bytes m = pattern(n);
        for (const auto &to : std::vector<std::vector<const KeyPair *>>{{&k.a, &k.b}, {&k.c, &k.b, &k.a}}) {
            const Bytes c = seal_to(to, m);
            ASSERT_EQ(std::string(c.begin(), c.begin() + 28), "Structure elgamal_sealed v2\n");
            for (const KeyPair *r : to) {
                for (const size_t piece : {size_t{1}, size_t{7}, SIZE_MAX}) {
                    const Opened o = open_with(*r, c, piece);
                    EXPECT_EQ(o.status, 0) << o.message << " n " << n << " piece " << piece;
                    EXPECT_TRUE(o.text == m);
                }
            }
            const Opened other = open_with(k.e, c);
            EXPECT_EQ(other.status, KOLVANE_ERR_AUTH);
            EXPECT_EQ(other.message, "Cannot open sealed data: not sealed to this key!");
            EXPECT_TRUE(other.text.empty());
        }
    }
}

// One recipient through the multi form is version 1, which the openers
// of other keys refuse as before (authentication of its first chunk).
TEST(Recipients, OneRecipientIsVersionOne) {
    const Keys &k = keys();
    const Bytes c = seal_to({&k.a}, pattern(10));
    EXPECT_EQ(std::string(c.begin(), c.begin() + 28), "Structure elgamal_sealed v1\n");
    EXPECT_EQ(open_with(k.a, c).status, 0);
    EXPECT_EQ(open_with(k.b, c).status, KOLVANE_ERR_AUTH);
}

// A stream to A and B changed in its header: every opener of it refuses,
// and none releases a byte.
TEST(Recipients, StanzasCannotBeChangedUnseen) {
    const Keys &k = keys();
    const Bytes m = pattern(100);
    const Split ab = split(seal_to({&k.a, &k.b}, m));
    const Split ac = split(seal_to({&k.a, &k.c}, m));
    ASSERT_EQ(ab.lines.size(), 4u);
    // C's stanza is longer than any of A's could be: A's opener skips it.
    ASSERT_GT(ac.lines[2].size(), 2 * mpz_sizeinbase(k.a.pub.D, 10) + 114);
    const std::string &first = ab.lines[0], &sa = ab.lines[1], &sb = ab.lines[2], &s = ab.lines[3];
    std::string wrapped_changed = sb;
    wrapped_changed[wrapped_changed.size() - 2] = wrapped_changed[wrapped_changed.size() - 2] == '0' ? '1' : '0';
    std::string g_changed = sa;
    g_changed[15] = g_changed[15] == '1' ? '2' : '1';
    std::string id_changed = sb;
    id_changed[3] = id_changed[3] == '0' ? '1' : '0';
    const struct {
        const char *what;
        std::vector<std::string> lines;
        Bytes rest;
    } cases[] = {
        {"B dropped", {first, sa, s}, ab.rest},
        {"A dropped", {first, sb, s}, ab.rest},
        {"C added", {first, sa, sb, ac.lines[2], s}, ab.rest},
        {"swapped", {first, sb, sa, s}, ab.rest},
        {"A repeated", {first, sa, sa, s}, ab.rest},
        {"B's wrapped key changed", {first, sa, wrapped_changed, s}, ab.rest},
        {"A's g changed", {first, g_changed, sb, s}, ab.rest},
        {"B's id changed", {first, sa, id_changed, s}, ab.rest},
        {"B's stanza from another stream", {first, sa, ac.lines[1], s}, ab.rest},
        {"the other stream's chunks", {first, sa, sb, s}, ac.rest},
    };
    for (const auto &c : cases) {
        const Bytes changed = join(c.lines, c.rest);
        for (const KeyPair *r : {&k.a, &k.b, &k.c}) {
            const Opened o = open_with(*r, changed);
            EXPECT_TRUE(o.status == KOLVANE_ERR_AUTH || o.status == KOLVANE_ERR_FORMAT) << c.what << ": " << o.status;
            EXPECT_TRUE(o.text.empty()) << c.what;
        }
    }
    // The pieces put back together open: the cases differ by their change.
    EXPECT_TRUE(open_with(k.b, join(ab.lines, ab.rest)).text == m);
}

TEST(Recipients, TheLimit) {
    const Keys &k = keys();
    std::vector<const KeyPair *> many(KOLVANE_SEAL_MAX_RECIPIENTS, &k.b);
    many[40] = &k.a;
    const Bytes c = seal_to(many, pattern(3));
    EXPECT_EQ(open_with(k.a, c).status, 0);
    // One stanza more than the limit, added to the header: refused by its
    // count, before the stream's line.
    Split s = split(c);
    s.lines.insert(s.lines.begin() + 1, s.lines[1]);
    const Opened o = open_with(k.a, join(s.lines, s.rest));
    EXPECT_EQ(o.status, KOLVANE_ERR_FORMAT);
    EXPECT_EQ(o.message, "Cannot open sealed data: more recipients than allowed!");
    // The sealer refuses none and one more than the limit, before drawing.
    std::vector<const elgamal_pubk *> records(KOLVANE_SEAL_MAX_RECIPIENTS + 1, &k.a.pub);
    Bytes header(KOLVANE_SEAL_MULTI_HEADER_MAX(KOLVANE_SEAL_MAX_RECIPIENTS + 1));
    size_t length = 0;
    elgamal_sealer *sealer = nullptr;
    for (const size_t count : {size_t{0}, records.size()}) {
        EXPECT_EQ(elgamal_sealer_new_multi(&sealer, header.data(), header.size(), &length, records.data(), count),
                  KOLVANE_ERR_SIZE);
        EXPECT_EQ(sealer, nullptr);
    }
    EXPECT_EQ(elgamal_sealer_new_multi(&sealer, header.data(), KOLVANE_SEAL_MULTI_HEADER_MAX(2) - 1, &length,
                                       records.data(), 2),
              KOLVANE_ERR_SIZE);
    EXPECT_EQ(elgamal_seal_fd_multi(records.data(), records.size(), 0, 1), KOLVANE_ERR_SIZE);
}

// A key among the recipients that encryption refuses fails the sealing.
TEST(Recipients, AMalformedKeyFailsTheSealing) {
    const Keys &k = keys();
    test::Pubk bad;
    mpz_set(bad.r.D, k.a.pub.D);
    mpz_set_ui(bad.r.c.a, 1);
    mpz_set_ui(bad.r.c.b, 1);
    mpz_set(bad.r.a.a, k.a.pub.a.a);
    mpz_set(bad.r.a.b, k.a.pub.a.b);
    const elgamal_pubk *records[] = {&k.a.pub, &bad.r};
    Bytes header(KOLVANE_SEAL_MULTI_HEADER_MAX(2));
    size_t length = 0;
    elgamal_sealer *sealer = nullptr;
    EXPECT_EQ(elgamal_sealer_new_multi(&sealer, header.data(), header.size(), &length, records, 2), KOLVANE_ERR_KEY);
    EXPECT_EQ(sealer, nullptr);
}

// tests/data/kat2.sealed: sealed to kat.pub and kat-b.pub, the plaintext
// of kat.sealed.
TEST(Recipients, KnownAnswerOpensWithEitherKey) {
    const Keys &k = keys();
    const std::string text = test::read_file(data_dir + "/kat2.sealed");
    const Bytes c(text.begin(), text.end());
    const Bytes m = pattern(KOLVANE_SEAL_CHUNK + 20);
    for (const KeyPair *r : {&k.a, &k.b}) {
        const Opened o = open_with(*r, c, 1000);
        EXPECT_EQ(o.status, 0) << o.message;
        EXPECT_TRUE(o.text == m);
    }
    EXPECT_EQ(open_with(k.e, c).status, KOLVANE_ERR_AUTH);
    // Its header is the format's: two stanzas, then the stream's line.
    const Split s = split(c);
    ASSERT_EQ(s.lines.size(), 4u);
    EXPECT_EQ(s.lines[0], "Structure elgamal_sealed v2\n");
    EXPECT_EQ(s.lines[1].compare(0, 3, "k: "), 0);
    EXPECT_EQ(s.lines[2].compare(0, 3, "k: "), 0);
    EXPECT_EQ(s.lines[3].size(), 3 + 48 + 1u);
}

}  // namespace
