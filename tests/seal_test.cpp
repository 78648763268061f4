// Sealing: round trips through both interfaces at the lengths around a
// chunk, a table of damaged streams that must all be refused without a byte
// of plaintext that was not authenticated, the header's checks before any
// group operation, the known-answer stream, the key's digest against
// OpenSSL, and the descriptors' failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "classgroup/internal.h"
#include "elgamal/precomp.h"
#include "file_support.h"
#include "kolvane/elgamal.h"
#include "records.h"

using test::KeyPair;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t chunk = KOLVANE_SEAL_CHUNK;
constexpr size_t sealed_chunk = KOLVANE_SEAL_SEALED_CHUNK;

const std::string data_dir = KOLVANE_TEST_DATA;

// The known-answer stream's plaintext: a full chunk and 20 bytes.
Bytes kat_plaintext() {
    Bytes p(chunk + 20);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 31 + 7) % 251);
    return p;
}

Bytes pattern(size_t n, unsigned seed = 1) {
    Bytes p(n);
    uint32_t x = seed;
    for (auto &byte : p) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(x >> 24);
    }
    return p;
}

using test::kat_keys;

// A second key pair of the same size, for the wrong keys.
const KeyPair &other_keys() {
    static KeyPair *k = [] {
        auto *p = new KeyPair;
        EXPECT_EQ(elgamal_keygen(512, &p->pub, &p->priv), 0);
        return p;
    }();
    return *k;
}

// Seals m through the in-memory sealer, fed in pieces of `piece` bytes.
Bytes seal_bytes(const elgamal_pubk &pub, const Bytes &m, size_t piece = SIZE_MAX) {
    Bytes out(KOLVANE_SEAL_HEADER_MAX);
    size_t length = 0;
    elgamal_sealer *s = nullptr;
    EXPECT_EQ(elgamal_sealer_new(&s, out.data(), out.size(), &length, &pub), 0);
    out.resize(length);
    Bytes block(KOLVANE_SEAL_UPDATE_MAX(std::min(piece, m.size())));
    for (size_t at = 0; at < m.size(); at += piece) {
        const size_t n = std::min(piece, m.size() - at);
        EXPECT_EQ(elgamal_sealer_update(s, block.data(), block.size(), &length, m.data() + at, n), 0);
        out.insert(out.end(), block.begin(), block.begin() + static_cast<long>(length));
    }
    Bytes last(KOLVANE_SEAL_FINAL_MAX);
    EXPECT_EQ(elgamal_sealer_final(s, last.data(), last.size(), &length), 0);
    out.insert(out.end(), last.begin(), last.begin() + static_cast<long>(length));
    elgamal_sealer_free(s);
    return out;
}

struct Opened {
    int status;
    Bytes text;  // everything released, the chunks before a failure included
};

// Opens c through the in-memory opener, fed in pieces of `piece` bytes;
// stops at the first failure, as a caller would.
Opened open_bytes(const elgamal_pubk &pub, const elgamal_privk &priv, const Bytes &c, size_t piece = SIZE_MAX) {
    elgamal_opener *o = nullptr;
    Opened r{elgamal_opener_new(&o, &pub, &priv), {}};
    if (r.status != 0) return r;
    size_t length = 0;
    Bytes block(KOLVANE_OPEN_UPDATE_MAX(std::min(piece, c.size())));
    for (size_t at = 0; at < c.size() && r.status == 0; at += piece) {
        const size_t n = std::min(piece, c.size() - at);
        r.status = elgamal_opener_update(o, block.data(), block.size(), &length, c.data() + at, n);
        r.text.insert(r.text.end(), block.begin(), block.begin() + static_cast<long>(length));
    }
    if (r.status == 0) {
        Bytes last(KOLVANE_OPEN_FINAL_MAX);
        r.status = elgamal_opener_final(o, last.data(), last.size(), &length);
        r.text.insert(r.text.end(), last.begin(), last.begin() + static_cast<long>(length));
    }
    elgamal_opener_free(o);
    return r;
}

Opened open_kat(const Bytes &c, size_t piece = SIZE_MAX) {
    return open_bytes(kat_keys().pub, kat_keys().priv, c, piece);
}

// The one-shot forms into buffers of `extra` bytes more than their size
// macros give (0: the macro's size, where the tail of the output passes
// through the functions' scratch block).  The output buffer is filled with
// `fill` first: after a failed open, every byte must be `fill` or wiped.
constexpr uint8_t fill = 0xA5;
Bytes seal_once(const elgamal_pubk &pub, const Bytes &m, size_t extra = 0) {
    Bytes out(KOLVANE_SEALED_SIZE(m.size()) + extra, fill);
    size_t length = 1;
    EXPECT_EQ(elgamal_seal_buffer(out.data(), out.size(), &length, m.data(), m.size(), &pub), 0);
    out.resize(length);
    return out;
}
Opened open_once(const elgamal_pubk &pub, const elgamal_privk &priv, const Bytes &c, size_t extra = 0) {
    Bytes out(KOLVANE_OPENED_SIZE(c.size()) + extra, fill);
    size_t length = 1;
    Opened r{elgamal_open_buffer(out.data(), out.size(), &length, c.data(), c.size(), &pub, &priv), {}};
    if (r.status != 0) {
        EXPECT_EQ(length, 0u);
        // Nothing released: the chunks authenticated before the failure are
        // wiped, so a failure shows as a released text the tests see.
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] != fill && out[i] != 0) {
                r.text.assign(out.begin(), out.end());
                break;
            }
        return r;
    }
    r.text.assign(out.begin(), out.begin() + static_cast<long>(length));
    return r;
}
Opened open_kat_once(const Bytes &c, size_t extra = 0) { return open_once(kat_keys().pub, kat_keys().priv, c, extra); }

Bytes read_all(int fd) {
    Bytes out;
    uint8_t buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
    return out;
}

// Runs op(in, out) with in a pipe that a thread fills with `input` and out
// a pipe read to its end by another thread.
struct PipeRun {
    int status;
    Bytes output;
};
PipeRun through_pipes(const Bytes &input, const std::function<int(int, int)> &op) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    // The writer may find the reader gone (an opening that stopped early):
    // its SIGPIPE is blocked, and its write fails.
    std::thread writer([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        for (size_t at = 0; at < input.size();) {
            const ssize_t n = write(in[1], input.data() + at, input.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        close(in[1]);
    });
    PipeRun r{};
    std::thread reader([&] { r.output = read_all(out[0]); });
    r.status = op(in[0], out[1]);
    close(out[1]);
    close(in[0]);
    writer.join();
    reader.join();
    close(out[0]);
    return r;
}

// The header's three lines and the chunks after them.
struct Parts {
    std::string first, g_line, s_line;
    Bytes chunks;
};
Parts split(const Bytes &c) {
    Parts p;
    size_t at = 0;
    std::string *lines[] = {&p.first, &p.g_line, &p.s_line};
    for (std::string *line : lines) {
        const size_t end = static_cast<size_t>(std::find(c.begin() + static_cast<long>(at), c.end(), '\n') - c.begin());
        *line = std::string(c.begin() + static_cast<long>(at), c.begin() + static_cast<long>(end) + 1);
        at = end + 1;
    }
    p.chunks.assign(c.begin() + static_cast<long>(at), c.end());
    return p;
}
Bytes join(const std::string &first, const std::string &g_line, const std::string &s_line, const Bytes &chunks) {
    Bytes c(first.begin(), first.end());
    c.insert(c.end(), g_line.begin(), g_line.end());
    c.insert(c.end(), s_line.begin(), s_line.end());
    c.insert(c.end(), chunks.begin(), chunks.end());
    return c;
}

Bytes prefix(const Bytes &m, size_t n) { return Bytes(m.begin(), m.begin() + static_cast<long>(n)); }

// The layout of hash_qform, by plain arithmetic on 32-bit words.
void append_layout(Bytes &out, const mpz_class &x) {
    std::vector<uint32_t> words;
    for (mpz_class m = abs(x); m != 0; m >>= 32) words.push_back(mpz_class(m % 4294967296UL).get_ui());
    const int32_t n = static_cast<int32_t>(words.size());
    words.insert(words.begin(), static_cast<uint32_t>(x < 0 ? -n : n));
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

uint64_t group_operations() {
    return kolvane::counters.square_calls + kolvane::counters.compose_calls;
}

}  // namespace

// Lengths around a chunk and several chunks, through the in-memory handles
// fed whole and in odd pieces: the plaintext back, and the sealed length
// of the format (one final chunk at least, every other full).
TEST(Seal, RoundTripsInMemory) {
    const KeyPair &k = kat_keys();
    for (size_t n : {size_t{0}, size_t{1}, chunk - 1, chunk, chunk + 1, 3 * chunk + 5}) {
        const Bytes m = pattern(n, static_cast<unsigned>(n));
        const size_t chunks = n == 0 ? 1 : (n + chunk - 1) / chunk;
        for (size_t piece : {SIZE_MAX, size_t{4093}, chunk + 3}) {
            const Bytes c = seal_bytes(k.pub, m, piece);
            EXPECT_EQ(c.size() - split(c).chunks.size() + n + chunks * KOLVANE_SEAL_OVERHEAD, c.size()) << n;
            for (size_t open_piece : {SIZE_MAX, size_t{1} + (n > chunk ? 5000 : 0), sealed_chunk, sealed_chunk - 1}) {
                const Opened r = open_kat(c, open_piece);
                EXPECT_EQ(r.status, 0) << n << " " << piece << " " << open_piece;
                EXPECT_EQ(r.text, m) << n << " " << piece << " " << open_piece;
            }
            EXPECT_EQ(open_kat_once(c).text, m) << n << " " << piece;
        }
        // The one-shot sealer's stream: the format's length, within its
        // macro, opened by the handles and by the one-shot opener, with
        // buffers of exactly the macros' sizes and of more.
        for (size_t extra : {size_t{0}, size_t{3 * sealed_chunk}}) {
            const Bytes c = seal_once(k.pub, m, extra);
            EXPECT_EQ(c.size(), split(c).first.size() + split(c).g_line.size() + split(c).s_line.size() + n +
                                    chunks * KOLVANE_SEAL_OVERHEAD) << n;
            EXPECT_LE(c.size(), KOLVANE_SEALED_SIZE(n));
            EXPECT_EQ(open_kat(c, 4093).text, m) << n << " " << extra;
            const Opened r = open_kat_once(c, extra);
            EXPECT_EQ(r.status, 0) << n << " " << extra;
            EXPECT_EQ(r.text, m) << n << " " << extra;
        }
    }
}

// The same lengths through the descriptor functions, on pipes and on files.
TEST(Seal, RoundTripsThroughDescriptors) {
    const KeyPair &k = kat_keys();
    test::TempDir dir;
    for (size_t n : {size_t{0}, size_t{1}, chunk - 1, chunk, chunk + 1, 5 * chunk + 7}) {
        const Bytes m = pattern(n, 7);
        const PipeRun sealed = through_pipes(m, [&](int in, int out) { return elgamal_seal_fd(&k.pub, in, out); });
        ASSERT_EQ(sealed.status, 0) << n;
        const PipeRun opened = through_pipes(sealed.output, [&](int in, int out) {
            return elgamal_open_fd(&k.pub, &k.priv, in, out);
        });
        EXPECT_EQ(opened.status, 0) << n;
        EXPECT_EQ(opened.output, m) << n;

        const std::string plain = dir.file("plain"), sealed_path = dir.file("sealed"), back = dir.file("back");
        test::write_file(plain, std::string(m.begin(), m.end()));
        const int in = ::open(plain.c_str(), O_RDONLY);
        const int out = ::open(sealed_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(elgamal_seal_fd(&k.pub, in, out), 0);
        close(in);
        close(out);
        const int in2 = ::open(sealed_path.c_str(), O_RDONLY);
        const int out2 = ::open(back.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(elgamal_open_fd(&k.pub, &k.priv, in2, out2), 0);
        close(in2);
        close(out2);
        EXPECT_EQ(test::read_file(back), test::read_file(plain)) << n;
        // The in-memory opener reads what the descriptor sealer wrote.
        const std::string text = test::read_file(sealed_path);
        EXPECT_EQ(open_kat(Bytes(text.begin(), text.end())).text, m) << n;
    }
}

// Every byte of a small stream changed, and the stream cut at every
// length: all refused, nothing released.
TEST(Seal, EveryChangedByteAndEveryCutRefused) {
    const Bytes m = pattern(40);
    const Bytes c = seal_bytes(kat_keys().pub, m);
    ASSERT_EQ(open_kat(c).text, m);
    for (size_t i = 0; i < c.size(); ++i) {
        for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}}) {
            Bytes d = c;
            d[i] ^= flip;
            const Opened r = open_kat(d);
            EXPECT_TRUE(r.status == KOLVANE_ERR_AUTH || r.status == KOLVANE_ERR_FORMAT) << i << ": " << r.status;
            EXPECT_TRUE(r.text.empty()) << i;
            const Opened once = open_kat_once(d);
            EXPECT_EQ(once.status, r.status) << i;
            EXPECT_TRUE(once.text.empty()) << i;
        }
        const Opened cut = open_kat(prefix(c, i));
        EXPECT_TRUE(cut.status == KOLVANE_ERR_AUTH || cut.status == KOLVANE_ERR_FORMAT) << i;
        EXPECT_TRUE(cut.text.empty()) << i;
        const Opened cut_once = open_kat_once(prefix(c, i));
        EXPECT_EQ(cut_once.status, cut.status) << i;
        EXPECT_TRUE(cut_once.text.empty()) << i;
    }
}

// Damage to a stream of several chunks: what is released is exactly the
// chunks before the damage, and the opening fails, through the in-memory
// opener (whole and in pieces) and through descriptors.
TEST(Seal, DamagedChunksRefused) {
    const KeyPair &k = kat_keys();
    const Bytes m = pattern(3 * chunk + 100);  // chunks c0, c1, c2 full, c3 final
    const Parts p = split(seal_bytes(k.pub, m));
    const Bytes exact_m = pattern(2 * chunk, 3);  // c0 and a full final c1
    const Parts q = split(seal_bytes(k.pub, exact_m));
    const Parts other = split(seal_bytes(k.pub, m));  // the same plaintext, another stream
    auto piece = [](const Parts &s, size_t i, size_t n = sealed_chunk) {
        return Bytes(s.chunks.begin() + static_cast<long>(i * sealed_chunk),
                     s.chunks.begin() + static_cast<long>(std::min(s.chunks.size(), i * sealed_chunk + n)));
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes &b : parts) out.insert(out.end(), b.begin(), b.end());
        return out;
    };
    struct Case {
        const char *what;
        const Parts &stream;
        Bytes chunks;
        size_t released;  // whole chunks released before the refusal
        int status;
    };
    const int A = KOLVANE_ERR_AUTH;
    const Case cases[] = {
        {"header alone", p, {}, 0, A},
        {"cut after c0", p, cat({piece(p, 0)}), 1, A},
        {"cut after c1", p, cat({piece(p, 0), piece(p, 1)}), 2, A},
        {"cut after c2", p, cat({piece(p, 0), piece(p, 1), piece(p, 2)}), 3, A},
        {"cut in c0", p, piece(p, 0, 5), 0, A},
        {"cut in c1", p, cat({piece(p, 0), piece(p, 1, sealed_chunk / 2)}), 1, A},
        {"cut one byte short of c1", p, cat({piece(p, 0), piece(p, 1, sealed_chunk - 1)}), 1, A},
        {"cut one byte into c3", p, cat({piece(p, 0), piece(p, 1), piece(p, 2), piece(p, 3, 1)}), 3, A},
        {"final chunk's last byte cut", p, cat({piece(p, 0), piece(p, 1), piece(p, 2), piece(p, 3, 116)}), 3, A},
        {"c0 and c1 swapped", p, cat({piece(p, 1), piece(p, 0), piece(p, 2), piece(p, 3)}), 0, A},
        {"c1 and c2 swapped", p, cat({piece(p, 0), piece(p, 2), piece(p, 1), piece(p, 3)}), 1, A},
        {"c1 repeated", p, cat({piece(p, 0), piece(p, 1), piece(p, 1), piece(p, 2), piece(p, 3)}), 2, A},
        {"c1 dropped", p, cat({piece(p, 0), piece(p, 2), piece(p, 3)}), 1, A},
        {"final chunk first", p, cat({piece(p, 3)}), 0, A},
        {"one byte appended", p, cat({p.chunks, Bytes{0}}), 3, A},
        {"c0 appended", p, cat({p.chunks, piece(p, 0)}), 3, A},
        {"c0 of another stream", p, cat({piece(other, 0), piece(p, 1), piece(p, 2), piece(p, 3)}), 0, A},
        {"c2 of another stream", p, cat({piece(p, 0), piece(p, 1), piece(other, 2), piece(p, 3)}), 2, A},
        {"the chunks of another stream", p, other.chunks, 0, A},
        {"byte after a full final chunk", q, cat({q.chunks, Bytes{0}}), 2, A},
        {"chunk after a full final chunk", q, cat({q.chunks, piece(q, 0)}), 2, A},
        {"full final chunk cut", q, cat({piece(q, 0), piece(q, 1, sealed_chunk - 1)}), 1, A},
    };
    for (const Case &c : cases) {
        const Bytes &plain = &c.stream == &q ? exact_m : m;
        const Bytes stream = join(c.stream.first, c.stream.g_line, c.stream.s_line, c.chunks);
        for (size_t size : {SIZE_MAX, size_t{10000}}) {
            const Opened r = open_kat(stream, size);
            EXPECT_EQ(r.status, c.status) << c.what;
            EXPECT_EQ(r.text, prefix(plain, c.released * chunk)) << c.what;
        }
        const PipeRun fd = through_pipes(stream, [&](int in, int out) { return elgamal_open_fd(&k.pub, &k.priv, in, out); });
        EXPECT_EQ(fd.status, c.status) << c.what;
        EXPECT_EQ(fd.output, prefix(plain, c.released * chunk)) << c.what;
        // The one-shot opener releases none of them, whatever its room.
        for (size_t extra : {size_t{0}, 4 * sealed_chunk}) {
            const Opened once = open_kat_once(stream, extra);
            EXPECT_EQ(once.status, c.status) << c.what;
            EXPECT_TRUE(once.text.empty()) << c.what << ": " << once.text.size() << " bytes left in the buffer";
        }
    }
}

// Another private key, another public key of another D, and a public key
// of the same D with another a (its digest differs): refused, nothing
// released.
TEST(Seal, WrongAndMismatchedKeysRefused) {
    const KeyPair &k = kat_keys(), &o = other_keys();
    const Bytes m = pattern(100);
    const Bytes c = seal_bytes(k.pub, m);
    test::Pubk same_d;
    mpz_set(same_d.r.D, k.pub.D);
    mpz_set(same_d.r.c.a, k.pub.c.a);
    mpz_set(same_d.r.c.b, k.pub.c.b);
    disc_set_current(k.pub.D);
    qform_square(&same_d.r.a, &k.pub.a);
    test::Privk wrong_x;
    mpz_add_ui(wrong_x.r.a, k.priv.a, 1);
    // A private key that is not the public key's is refused by the opener
    // before any group operation on the data; a whole other pair opens
    // nothing.
    const char *mismatched = "Cannot open with a private key that is not the public key's!";
    const char *unauthentic = "Cannot open sealed data: authentication failed!";
    struct Case {
        const char *what;
        const elgamal_pubk &pub;
        const elgamal_privk &priv;
        int status;
        const char *message;
    } cases[] = {
        {"another key pair's private key", k.pub, o.priv, KOLVANE_ERR_KEY, mismatched},
        {"x + 1", k.pub, wrong_x.r, KOLVANE_ERR_KEY, mismatched},
        {"another key pair's public key", o.pub, k.priv, KOLVANE_ERR_KEY, mismatched},
        {"another key pair", o.pub, o.priv, KOLVANE_ERR_AUTH, unauthentic},
        {"the same D, another a", same_d.r, k.priv, KOLVANE_ERR_KEY, mismatched},
    };
    for (const Case &w : cases) {
        const Opened r = open_bytes(w.pub, w.priv, c);
        EXPECT_EQ(r.status, w.status) << w.what;
        EXPECT_TRUE(r.text.empty()) << w.what;
        EXPECT_STREQ(kolvane_error_message(), w.message) << w.what;
        const Opened once = open_once(w.pub, w.priv, c);
        EXPECT_EQ(once.status, w.status) << w.what;
        EXPECT_TRUE(once.text.empty()) << w.what;
        EXPECT_STREQ(kolvane_error_message(), w.message) << w.what;
    }
}

// Headers refused by their text (FORMAT) or by their g (AUTH), all before
// any group operation: an unknown version, spellings other than the
// writer's, an unreduced g of the key's class, a g of another D, a g too
// long for the key.
TEST(Seal, HeadersRefusedBeforeAnyGroupOperation) {
    const KeyPair &k = kat_keys();
    const Parts p = split(seal_bytes(k.pub, pattern(10)));
    const mpz_class D(k.pub.D);
    mpz_class a, b;
    ASSERT_EQ(gmp_sscanf(p.g_line.c_str(), "g: (%Zd,%Zd)", a.get_mpz_t(), b.get_mpz_t()), 2);
    auto g_line = [](const mpz_class &ga, const mpz_class &gb) { return "g: (" + ga.get_str() + "," + gb.get_str() + ")\n"; };
    std::string lower = p.s_line;
    for (char &ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    // (a, b + 2a) is the same class, not reduced; (1, 1) is the unit form
    // of another discriminant's class group (D = 1 mod 4 needs b odd).
    const mpz_class other_D = mpz_class(other_keys().pub.D);
    test::Form other_g;
    disc_set_current(other_keys().pub.D);
    qform_random(&other_g);
    const std::string huge = "g: (" + std::string(200000, '7') + ",1)\n";
    struct Case {
        const char *what;
        std::string first, g, s;
        int status;
        const char *message;
    };
    const char *malformed = "Cannot open sealed data: malformed header!";
    const char *unauthentic = "Cannot open sealed data: authentication failed!";
    const char *too_long = "Cannot open sealed data: its header is longer than this key allows!";
    const char *low_order = "Cannot open sealed data: its g is of order 1 or 2!";
    const size_t digits_of_D = mpz_sizeinbase(k.pub.D, 10);
    const auto power_of_ten = [](size_t n) { mpz_class t; mpz_ui_pow_ui(t.get_mpz_t(), 10, n); return t; };
    // The pair is checked once, at the first opener, and remembered.
    EXPECT_EQ(open_kat(seal_bytes(k.pub, pattern(10))).status, 0);
    const Case cases[] = {
        {"version 3", "Structure elgamal_sealed v3\n", p.g_line, p.s_line, KOLVANE_ERR_FORMAT,
         "Cannot open sealed data of an unknown version!"},
        {"another structure", "Structure elgamal_enc\n", p.g_line, p.s_line, KOLVANE_ERR_FORMAT, malformed},
        {"empty first line", "\n", p.g_line, p.s_line, KOLVANE_ERR_FORMAT, malformed},
        {"plus sign", p.first, "g: (+" + a.get_str() + "," + b.get_str() + ")\n", p.s_line, KOLVANE_ERR_FORMAT, malformed},
        {"leading zero", p.first, "g: (0" + a.get_str() + "," + b.get_str() + ")\n", p.s_line, KOLVANE_ERR_FORMAT, malformed},
        {"blank after the comma", p.first, "g: (" + a.get_str() + ", " + b.get_str() + ")\n", p.s_line,
         KOLVANE_ERR_FORMAT, malformed},
        {"lower-case stream header", p.first, p.g_line, lower, KOLVANE_ERR_FORMAT, malformed},
        {"stream header one byte short", p.first, p.g_line, p.s_line.substr(0, p.s_line.size() - 4) + "\n",
         KOLVANE_ERR_FORMAT, malformed},
        {"text after the stream header", p.first, p.g_line, p.s_line.substr(0, p.s_line.size() - 1) + " \n",
         KOLVANE_ERR_FORMAT, malformed},
        {"g longer than the key allows", p.first, huge, p.s_line, KOLVANE_ERR_AUTH, too_long},
        {"a of one digit more than D allows", p.first, g_line(mpz_class(10) * power_of_ten(digits_of_D - 1), 1),
         p.s_line, KOLVANE_ERR_AUTH, too_long},
        {"the unit form", p.first, g_line(1, 1), p.s_line, KOLVANE_ERR_AUTH, low_order},
        {"unreduced g of the same class", p.first, g_line(a, b + 2 * a), p.s_line, KOLVANE_ERR_AUTH, unauthentic},
        {"g of another D", p.first, g_line(other_g.a(), other_g.b()), p.s_line, KOLVANE_ERR_AUTH, unauthentic},
        {"a = 0", p.first, g_line(0, 1), p.s_line, KOLVANE_ERR_AUTH, unauthentic},
    };
    for (const Case &c : cases) {
        const uint64_t before = group_operations();
        const Bytes stream = join(c.first, c.g, c.s, p.chunks);
        for (size_t piece : {SIZE_MAX, size_t{1000}}) {
            const Opened r = open_kat(stream, piece);
            EXPECT_EQ(r.status, c.status) << c.what;
            EXPECT_STREQ(kolvane_error_message(), c.message) << c.what;
            EXPECT_TRUE(r.text.empty()) << c.what;
        }
        const Opened once = open_kat_once(stream);
        EXPECT_EQ(once.status, c.status) << c.what;
        EXPECT_STREQ(kolvane_error_message(), c.message) << c.what;
        EXPECT_TRUE(once.text.empty()) << c.what;
        EXPECT_EQ(group_operations(), before) << c.what;
    }
}

// A g of order 1 or 2 gives a shared form that the public key alone
// determines: refused (AUTH) before any group operation.  D = -p*q with p
// and q known, so that its ambiguous form (p, p, (p + q)/4) is at hand,
// reduced as q > 3p.
TEST(Seal, GOfOrderOneOrTwoRefused) {
    gmp_randclass r(gmp_randinit_default);
    r.seed(2718);
    mpz_class p = r.get_z_bits(120), q = r.get_z_bits(124) + (mpz_class(1) << 124);
    do mpz_nextprime(p.get_mpz_t(), p.get_mpz_t()); while (p % 4 != 1);
    do mpz_nextprime(q.get_mpz_t(), q.get_mpz_t()); while (q % 4 != 3);
    ASSERT_GT(q, 3 * p);
    KeyPair k;
    const mpz_class D = -p * q;
    mpz_set(k.pub.D, D.get_mpz_t());
    disc_set_current(k.pub.D);
    const mpz_class x = r.get_z_bits(120) + 2;
    mpz_set(k.priv.a, x.get_mpz_t());
    test::Form c;
    for (unsigned long l = 3;; l += 2) {
        if (!mpz_probab_prime_p(mpz_class(l).get_mpz_t(), 20)) continue;
        c = test::prime_form(D, l);
        if (c.a() != 0) break;
    }
    qform_reduce(&k.pub.c, &c);
    qform_pow(&k.pub.a, &k.pub.c, k.priv.a);
    const Bytes sealed = seal_bytes(k.pub, pattern(10));
    const Parts parts = split(sealed);
    ASSERT_EQ(open_bytes(k.pub, k.priv, sealed).status, 0);  // and the pair is remembered
    const struct {
        const char *what;
        mpz_class a, b;
    } cases[] = {{"the unit form (1, 1)", 1, 1}, {"(p, p), of order 2", p, p}};
    for (const auto &cs : cases) {
        const uint64_t before = group_operations();
        const std::string g = "g: (" + cs.a.get_str() + "," + cs.b.get_str() + ")\n";
        const Opened o = open_bytes(k.pub, k.priv, join(parts.first, g, parts.s_line, parts.chunks));
        EXPECT_EQ(o.status, KOLVANE_ERR_AUTH) << cs.what;
        EXPECT_STREQ(kolvane_error_message(), "Cannot open sealed data: its g is of order 1 or 2!") << cs.what;
        EXPECT_TRUE(o.text.empty()) << cs.what;
        EXPECT_EQ(group_operations(), before) << cs.what;
    }
}

// A header that goes on is refused once it passes the longest header of
// the key: the opener reads no further than that.
TEST(Seal, EndlessHeaderRefusedAtTheKeysBound) {
    const KeyPair &k = kat_keys();
    // A g that goes on is a larger key's header (AUTH: sealed to another
    // key, or changed); a second line of other text is malformed.
    const struct {
        std::string start;
        int status;
        const char *message;
    } cases[] = {
        {"Structure elgamal_sealed v1\ng: (", KOLVANE_ERR_AUTH,
         "Cannot open sealed data: its header is longer than this key allows!"},
        {"Structure elgamal_sealed v1\n", KOLVANE_ERR_FORMAT, "Cannot open sealed data: malformed header!"},
    };
    for (const auto &cs : cases) {
        elgamal_opener *o = nullptr;
        ASSERT_EQ(elgamal_opener_new(&o, &k.pub, &k.priv), 0);
        Bytes block(KOLVANE_OPEN_UPDATE_MAX(1));
        size_t length = 1, fed = 0;
        int status = elgamal_opener_update(o, block.data(), block.size(), &length,
                                           reinterpret_cast<const uint8_t *>(cs.start.data()), cs.start.size());
        fed += cs.start.size();
        const uint8_t digit = '9';
        while (status == 0 && fed < KOLVANE_SEAL_HEADER_MAX) {
            status = elgamal_opener_update(o, block.data(), block.size(), &length, &digit, 1);
            ++fed;
        }
        EXPECT_EQ(status, cs.status) << cs.start;
        EXPECT_STREQ(kolvane_error_message(), cs.message);
        // 512 bits of D: 155 digits, so the bound is 111 + 2 * 155 bytes.
        EXPECT_LE(fed, 111 + 2 * mpz_sizeinbase(k.pub.D, 10));
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(elgamal_opener_update(o, block.data(), block.size(), &length, &digit, 1), cs.status);
        EXPECT_EQ(elgamal_opener_final(o, block.data(), block.size(), &length), cs.status);
        elgamal_opener_free(o);
    }
}

// A stream that ends inside its header, or is empty, is malformed.
TEST(Seal, StreamEndingInItsHeaderIsMalformed) {
    const Bytes c = seal_bytes(kat_keys().pub, pattern(3));
    for (size_t n : {size_t{0}, size_t{10}, split(c).first.size() + 4}) {
        EXPECT_EQ(open_kat(prefix(c, n)).status, KOLVANE_ERR_FORMAT) << n;
        EXPECT_STREQ(kolvane_error_message(), "Cannot open sealed data: malformed header!");
    }
}

// The stored stream, sealed once under the stored key pair: any change to
// the format, the key derivation or the stream cipher's use fails here.
// Sealing draws k and the stream's header afresh, so another stream is
// made, not the same one, and it is made by the example program:
//   python3 -c 'import sys; sys.stdout.buffer.write(bytes((i*31+7)%251 for i in range(65556)))' |
//       build/default/examples/seal seal tests/data/kat.pub > tests/data/kat.sealed
TEST(Seal, KnownAnswerStreamOpens) {
    const std::string text = test::read_file(data_dir + "/kat.sealed");
    const Bytes c(text.begin(), text.end());
    ASSERT_EQ(split(c).first, "Structure elgamal_sealed v1\n");
    const Opened r = open_kat(c);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text, kat_plaintext());
    const Opened once = open_kat_once(c);
    EXPECT_EQ(once.status, 0);
    EXPECT_EQ(once.text, kat_plaintext());
}

// A stored stream whose only chunk is short and tagged as a message, not
// as final, as a sealer stopped or forged would leave it (sealed once under
// the stored key by the example program above, built with the final tag of
// elgamal_sealer_final replaced by the message tag, from the 20 bytes
// "twenty bytes of text"): every chunk but the final one is full, so the
// stream is refused as cut short and none of its plaintext is released,
// however it is fed.
TEST(Seal, ShortChunkNotMarkedFinalIsRefused) {
    const std::string text = test::read_file(data_dir + "/unfinished.sealed");
    const Bytes c(text.begin(), text.end());
    for (size_t piece : {SIZE_MAX, size_t{1}, size_t{29}}) {
        const Opened r = open_kat(c, piece);
        EXPECT_EQ(r.status, KOLVANE_ERR_AUTH) << piece;
        EXPECT_STREQ(kolvane_error_message(), "Cannot open sealed data: cut short!");
        EXPECT_TRUE(r.text.empty()) << r.text.size() << " bytes released, fed by " << piece;
    }
    const Opened once = open_kat_once(c);
    EXPECT_EQ(once.status, KOLVANE_ERR_AUTH);
    EXPECT_STREQ(kolvane_error_message(), "Cannot open sealed data: cut short!");
    EXPECT_TRUE(once.text.empty());
}

// Under the same draw the table seals with the same g and the same key:
// each stream opens under the plain key.
TEST(Seal, PlainAndPrecomputedAgree) {
    const KeyPair &k = kat_keys();
    elgamal_precomp *t = elgamal_precomp_new(&k.pub);
    ASSERT_NE(t, nullptr);
    const Bytes m = pattern(chunk + 9);
    test::ReplayedSecrets secrets(20);
    const Bytes plain = seal_bytes(k.pub, m);
    secrets.restore();
    Bytes header(KOLVANE_SEAL_HEADER_MAX), out(KOLVANE_SEAL_UPDATE_MAX(m.size()));
    size_t length = 0, n = 0;
    elgamal_sealer *s = nullptr;
    ASSERT_EQ(elgamal_sealer_new_precomp(&s, header.data(), header.size(), &length, t), 0);
    header.resize(length);
    ASSERT_EQ(elgamal_sealer_update(s, out.data(), out.size(), &n, m.data(), m.size()), 0);
    header.insert(header.end(), out.begin(), out.begin() + static_cast<long>(n));
    ASSERT_EQ(elgamal_sealer_final(s, out.data(), out.size(), &n), 0);
    header.insert(header.end(), out.begin(), out.begin() + static_cast<long>(n));
    elgamal_sealer_free(s);
    EXPECT_EQ(split(header).g_line, split(plain).g_line);
    EXPECT_NE(split(header).s_line, split(plain).s_line);
    EXPECT_EQ(open_kat(header).text, m);
    EXPECT_EQ(open_kat(plain).text, m);

    const PipeRun fd = through_pipes(m, [&](int in, int o) { return elgamal_seal_fd_precomp(t, in, o); });
    ASSERT_EQ(fd.status, 0);
    EXPECT_EQ(open_kat(fd.output).text, m);
    elgamal_precomp_free(t);
}

// The file form with a table: for the same k, the same g as the plain
// file form; the file opens; a NULL table (a failed elgamal_precomp_new)
// leaves nothing at the path.
TEST(Seal, PrecomputedFileFormAgreesAndOpens) {
    const KeyPair &k = kat_keys();
    elgamal_precomp *t = elgamal_precomp_new(&k.pub);
    ASSERT_NE(t, nullptr);
    test::TempDir dir;
    const Bytes m = pattern(2 * chunk + 3, 5);
    test::write_file(dir.file("plain"), std::string(m.begin(), m.end()));
    auto seal_to = [&](const std::string &name, auto seal) {
        const int in = ::open(dir.file("plain").c_str(), O_RDONLY);
        const int status = seal(in, dir.file(name).c_str());
        close(in);
        const std::string text = status == 0 ? test::read_file(dir.file(name)) : std::string();
        return std::make_pair(status, Bytes(text.begin(), text.end()));
    };
    test::ReplayedSecrets secrets(22);
    const auto plain = seal_to("a.sealed", [&](int in, const char *path) { return elgamal_seal_file(&k.pub, in, path); });
    secrets.restore();
    const auto table = seal_to("b.sealed", [&](int in, const char *path) {
        return elgamal_seal_file_precomp(t, in, path);
    });
    ASSERT_EQ(plain.first, 0);
    ASSERT_EQ(table.first, 0);
    EXPECT_EQ(split(table.second).g_line, split(plain.second).g_line);
    EXPECT_EQ(open_kat(table.second).text, m);
    const auto none = seal_to("c.sealed", [&](int in, const char *path) {
        return elgamal_seal_file_precomp(nullptr, in, path);
    });
    EXPECT_EQ(none.first, KOLVANE_ERR_KEY);
    EXPECT_EQ(test::names_in(dir.path), (std::vector<std::string>{"a.sealed", "b.sealed", "plain"}));
    elgamal_precomp_free(t);
}

// Sealing refuses what encryption refuses, with its code and message,
// before drawing and without output; opening refuses a malformed public
// key and an exponent longer than |D|.
TEST(Seal, MalformedKeysRefused) {
    const KeyPair &k = kat_keys();
    test::Pubk bad;
    mpz_set(bad.r.D, k.pub.D);
    mpz_set(bad.r.c.a, k.pub.c.a);
    mpz_add_ui(bad.r.c.b, k.pub.c.b, 2);  // b^2 - D no longer a multiple of 4a
    mpz_set(bad.r.a.a, k.pub.a.a);
    mpz_set(bad.r.a.b, k.pub.a.b);
    uint8_t message[20] = {};
    test::Enc e;
    ASSERT_EQ(elgamal_encrypt(&bad.r, message, &e.r), KOLVANE_ERR_KEY);
    const std::string refusal = kolvane_error_message();
    test::ReplayedSecrets secrets(21);
    const mpz_class next = secrets.next_bits(64);
    Bytes header(KOLVANE_SEAL_HEADER_MAX, 0xAA);
    size_t length = 77;
    elgamal_sealer *s = reinterpret_cast<elgamal_sealer *>(&length);
    EXPECT_EQ(elgamal_sealer_new(&s, header.data(), header.size(), &length, &bad.r), KOLVANE_ERR_KEY);
    EXPECT_EQ(kolvane_error_message(), refusal);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(length, 77u);
    EXPECT_EQ(header, Bytes(KOLVANE_SEAL_HEADER_MAX, 0xAA));
    EXPECT_EQ(elgamal_sealer_new_precomp(&s, header.data(), header.size(), &length, nullptr), KOLVANE_ERR_KEY);
    const PipeRun fd = through_pipes(pattern(10), [&](int in, int out) { return elgamal_seal_fd(&bad.r, in, out); });
    EXPECT_EQ(fd.status, KOLVANE_ERR_KEY);
    EXPECT_TRUE(fd.output.empty());
    EXPECT_EQ(secrets.next_bits(64), next) << "sealing drew";

    elgamal_opener *o = nullptr;
    EXPECT_EQ(elgamal_opener_new(&o, &bad.r, &k.priv), KOLVANE_ERR_KEY);
    EXPECT_STREQ(kolvane_error_message(), "Cannot open under a malformed key!");
    EXPECT_EQ(o, nullptr);
    // An exponent of more bits than |D| is refused by its length, one of
    // as many bits by the check of the pair (it is not the key's).
    test::Privk long_x;
    mpz_setbit(long_x.r.a, mpz_sizeinbase(k.pub.D, 2));
    EXPECT_EQ(elgamal_opener_new(&o, &k.pub, &long_x.r), KOLVANE_ERR_KEY);
    EXPECT_STREQ(kolvane_error_message(), "Cannot open under a malformed key!");
    mpz_clrbit(long_x.r.a, mpz_sizeinbase(k.pub.D, 2));
    mpz_setbit(long_x.r.a, mpz_sizeinbase(k.pub.D, 2) - 1);
    EXPECT_EQ(elgamal_opener_new(&o, &k.pub, &long_x.r), KOLVANE_ERR_KEY);
    EXPECT_STREQ(kolvane_error_message(), "Cannot open with a private key that is not the public key's!");
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(elgamal_opener_new(&o, &k.pub, &k.priv), 0);
    elgamal_opener_free(o);
}

// Buffers below the sizes the header documents, and calls after the end.
TEST(Seal, SmallBuffersAndCallsAfterTheEnd) {
    const KeyPair &k = kat_keys();
    Bytes header(KOLVANE_SEAL_HEADER_MAX), out(2 * sealed_chunk);
    size_t length = 0;
    elgamal_sealer *s = nullptr;
    EXPECT_EQ(elgamal_sealer_new(&s, header.data(), KOLVANE_SEAL_HEADER_MAX - 1, &length, &k.pub), KOLVANE_ERR_SIZE);
    EXPECT_EQ(s, nullptr);
    ASSERT_EQ(elgamal_sealer_new(&s, header.data(), header.size(), &length, &k.pub), 0);
    header.resize(length);
    const Bytes m = pattern(chunk + 1);
    EXPECT_EQ(elgamal_sealer_update(s, out.data(), KOLVANE_SEAL_UPDATE_MAX(m.size()) - 1, &length, m.data(), m.size()),
              KOLVANE_ERR_SIZE);
    EXPECT_EQ(length, 0u);
    ASSERT_EQ(elgamal_sealer_update(s, out.data(), KOLVANE_SEAL_UPDATE_MAX(m.size()), &length, m.data(), m.size()), 0);
    Bytes c = header;
    c.insert(c.end(), out.begin(), out.begin() + static_cast<long>(length));
    EXPECT_EQ(elgamal_sealer_final(s, out.data(), KOLVANE_SEAL_FINAL_MAX - 1, &length), KOLVANE_ERR_SIZE);
    ASSERT_EQ(elgamal_sealer_final(s, out.data(), out.size(), &length), 0);
    c.insert(c.end(), out.begin(), out.begin() + static_cast<long>(length));
    EXPECT_EQ(elgamal_sealer_final(s, out.data(), out.size(), &length), KOLVANE_ERR_SIZE);
    EXPECT_EQ(elgamal_sealer_update(s, out.data(), out.size(), &length, m.data(), 1), KOLVANE_ERR_SIZE);
    EXPECT_STREQ(kolvane_error_message(), "Cannot seal or open after the end of the stream!");
    elgamal_sealer_free(s);
    EXPECT_EQ(open_kat(c).text, m);

    elgamal_opener *o = nullptr;
    ASSERT_EQ(elgamal_opener_new(&o, &k.pub, &k.priv), 0);
    EXPECT_EQ(elgamal_opener_update(o, out.data(), KOLVANE_OPEN_UPDATE_MAX(c.size()) - 1, &length, c.data(), c.size()),
              KOLVANE_ERR_SIZE);
    ASSERT_EQ(elgamal_opener_update(o, out.data(), out.size(), &length, c.data(), c.size()), 0);
    EXPECT_EQ(length, chunk);
    EXPECT_EQ(elgamal_opener_final(o, out.data(), KOLVANE_OPEN_FINAL_MAX - 1, &length), KOLVANE_ERR_SIZE);
    ASSERT_EQ(elgamal_opener_final(o, out.data(), out.size(), &length), 0);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(out[0], m.back());
    EXPECT_EQ(elgamal_opener_final(o, out.data(), out.size(), &length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(elgamal_opener_update(o, out.data(), out.size(), &length, c.data(), 1), KOLVANE_ERR_AUTH);
    EXPECT_STREQ(kolvane_error_message(), "Cannot open sealed data: data after its end!");
    elgamal_opener_free(o);
}

// Nothing of k, the shared form or its layout stays in the module after
// sealing and opening.
TEST(Seal, SecretsWiped) {
    const KeyPair &k = kat_keys();
    const Bytes c = seal_bytes(k.pub, pattern(50));
    EXPECT_TRUE(kolvane::encryption_secrets_are_wiped()) << "sealing";
    ASSERT_EQ(open_kat(c).status, 0);
    EXPECT_TRUE(kolvane::encryption_secrets_are_wiped()) << "opening";
}

// The digest is SHA-256 (OpenSSL's) of the layouts of D, c and a built by
// plain arithmetic; the fingerprint its unpadded base64 after "SHA256:".
TEST(Seal, DigestAndFingerprint) {
    for (const KeyPair *k : {&kat_keys(), &other_keys()}) {
        Bytes layout;
        append_layout(layout, mpz_class(k->pub.D));
        for (const qform *f : {&k->pub.c, &k->pub.a}) {
            append_layout(layout, mpz_class(f->a));
            append_layout(layout, mpz_class(f->b));
        }
        uint8_t expected[32], digest[32];
        SHA256(layout.data(), layout.size(), expected);
        elgamal_pubk_digest(digest, &k->pub);
        EXPECT_EQ(Bytes(digest, digest + 32), Bytes(expected, expected + 32));

        unsigned char b64[64];
        const int n = EVP_EncodeBlock(b64, expected, 32);
        std::string want = "SHA256:" + std::string(reinterpret_cast<char *>(b64), static_cast<size_t>(n));
        while (want.back() == '=') want.pop_back();
        char text[KOLVANE_FINGERPRINT_SIZE + 8];
        memset(text, 'x', sizeof text);
        EXPECT_EQ(elgamal_pubk_fingerprint(text, KOLVANE_FINGERPRINT_SIZE - 1, &k->pub), KOLVANE_ERR_SIZE);
        EXPECT_EQ(text[0], 'x');
        ASSERT_EQ(elgamal_pubk_fingerprint(text, KOLVANE_FINGERPRINT_SIZE, &k->pub), 0);
        EXPECT_EQ(std::string(text), want);
        EXPECT_EQ(want.size() + 1, size_t{KOLVANE_FINGERPRINT_SIZE});
    }
    uint8_t d1[32], d2[32];
    elgamal_pubk_digest(d1, &kat_keys().pub);
    elgamal_pubk_digest(d2, &other_keys().pub);
    EXPECT_NE(Bytes(d1, d1 + 32), Bytes(d2, d2 + 32));
}

// A descriptor that cannot be read or written: its own code and message;
// a pipe whose reader has gone does not end the process, and the thread's
// signal mask is as it was.
TEST(Seal, DescriptorFailures) {
    const KeyPair &k = kat_keys();
    const int null_out = ::open("/dev/null", O_WRONLY);
    const int null_in = ::open("/dev/null", O_RDONLY);
    EXPECT_EQ(elgamal_seal_fd(&k.pub, null_out, null_out), KOLVANE_ERR_READ);
    EXPECT_EQ(std::string(kolvane_error_message()), "Cannot read input descriptor " + std::to_string(null_out) + "!");
    EXPECT_EQ(elgamal_open_fd(&k.pub, &k.priv, -1, null_out), KOLVANE_ERR_READ);
    EXPECT_EQ(elgamal_seal_fd(&k.pub, null_in, null_in), KOLVANE_ERR_WRITE);
    EXPECT_EQ(std::string(kolvane_error_message()), "Cannot write output descriptor " + std::to_string(null_in) + "!");

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    sigset_t before, after, pending;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    EXPECT_EQ(elgamal_seal_fd(&k.pub, null_in, p[1]), KOLVANE_ERR_WRITE);
    const int sealed = ::open((data_dir + "/kat.sealed").c_str(), O_RDONLY);
    EXPECT_EQ(elgamal_open_fd(&k.pub, &k.priv, sealed, p[1]), KOLVANE_ERR_WRITE);
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE));
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    for (int fd : {null_out, null_in, p[1], sealed}) close(fd);
}

// Opening a long stream takes memory of a few blocks, whatever its length:
// a child's peak resident size grows by well under the stream's size.
TEST(Seal, OpeningMemoryIsBounded) {
#if defined(KOLVANE_UNDER_ASAN) || defined(KOLVANE_UNDER_TSAN)
    GTEST_SKIP() << "the sanitizer's own memory hides the opening's";
#endif
    const KeyPair &k = kat_keys();
    test::TempDir dir;
    const std::string path = dir.file("long.sealed");
    {
        const size_t n = 48u << 20;
        const PipeRun sealed = through_pipes(pattern(n), [&](int in, int out) { return elgamal_seal_fd(&k.pub, in, out); });
        ASSERT_EQ(sealed.status, 0);
        test::write_file(path, std::string(sealed.output.begin(), sealed.output.end()));
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int in = ::open(path.c_str(), O_RDONLY), out = ::open("/dev/null", O_WRONLY);
        struct rusage r0, r1;
        getrusage(RUSAGE_SELF, &r0);
        const int status = elgamal_open_fd(&k.pub, &k.priv, in, out);
        getrusage(RUSAGE_SELF, &r1);
        // ru_maxrss in KiB: at most 2 MiB more than before.
        _exit(status == 0 && r1.ru_maxrss - r0.ru_maxrss < 2048 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The one-shot forms refuse a buffer below their macro, and a length whose
// macro overflows, before anything is drawn, read or written; refuse the
// keys the handles refuse; and record their failures in their context.
TEST(Seal, OneShotBuffersRefused) {
    const KeyPair &k = kat_keys();
    const Bytes m = pattern(chunk + 3);
    const Bytes c = seal_once(k.pub, m);
    test::ReplayedSecrets secrets(22);
    const mpz_class next = secrets.next_bits(64);
    const char *too_small = "Cannot seal or open into a buffer this small!";
    Bytes out(KOLVANE_SEALED_SIZE(m.size()), fill);
    size_t length = 77;
    EXPECT_EQ(elgamal_seal_buffer(out.data(), out.size() - 1, &length, m.data(), m.size(), &k.pub), KOLVANE_ERR_SIZE);
    EXPECT_STREQ(kolvane_error_message(), too_small);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(out, Bytes(out.size(), fill));
    // The plaintext pointer is not read when the length is refused.
    EXPECT_EQ(elgamal_seal_buffer(out.data(), out.size(), &length, m.data(), SIZE_MAX - 100, &k.pub), KOLVANE_ERR_SIZE);
    EXPECT_EQ(secrets.next_bits(64), next) << "sealing drew";
    length = 77;
    EXPECT_EQ(elgamal_open_buffer(out.data(), KOLVANE_OPENED_SIZE(c.size()) - 1, &length, c.data(), c.size(), &k.pub,
                                  &k.priv), KOLVANE_ERR_SIZE);
    EXPECT_STREQ(kolvane_error_message(), too_small);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(out, Bytes(out.size(), fill));
    EXPECT_EQ(KOLVANE_OPENED_SIZE(size_t{KOLVANE_SEAL_OVERHEAD}), 0u);
    // An empty or short input with no room at all: malformed, not a size.
    EXPECT_EQ(elgamal_open_buffer(nullptr, 0, &length, c.data(), 0, &k.pub, &k.priv), KOLVANE_ERR_FORMAT);
    EXPECT_EQ(elgamal_open_buffer(nullptr, 0, &length, c.data(), KOLVANE_SEAL_OVERHEAD, &k.pub, &k.priv),
              KOLVANE_ERR_FORMAT);

    test::Pubk bad;
    mpz_set(bad.r.D, k.pub.D);
    mpz_set(bad.r.c.a, k.pub.c.a);
    mpz_add_ui(bad.r.c.b, k.pub.c.b, 2);
    mpz_set(bad.r.a.a, k.pub.a.a);
    mpz_set(bad.r.a.b, k.pub.a.b);
    EXPECT_EQ(elgamal_seal_buffer(out.data(), out.size(), &length, m.data(), m.size(), &bad.r), KOLVANE_ERR_KEY);
    EXPECT_STREQ(kolvane_error_message(), "Cannot encrypt under a malformed key!");
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(open_once(bad.r, k.priv, c).status, KOLVANE_ERR_KEY);
    EXPECT_STREQ(kolvane_error_message(), "Cannot open under a malformed key!");

    // The context forms: their failures in their context, not the default.
    kolvane_context *ctx = nullptr;
    ASSERT_EQ(kolvane_context_new(&ctx, 0), 0);
    Bytes sealed(KOLVANE_SEALED_SIZE(m.size()));
    ASSERT_EQ(kolvane_elgamal_seal_buffer(ctx, sealed.data(), sealed.size(), &length, m.data(), m.size(), &k.pub), 0);
    sealed.resize(length);
    Bytes back(KOLVANE_OPENED_SIZE(sealed.size()));
    ASSERT_EQ(kolvane_elgamal_open_buffer(ctx, back.data(), back.size(), &length, sealed.data(), sealed.size(), &k.pub,
                                          &k.priv), 0);
    EXPECT_EQ(prefix(back, length), m);
    EXPECT_EQ(open_kat(sealed).text, m);
    sealed.back() ^= 1;
    std::fill(back.begin(), back.end(), fill);
    EXPECT_EQ(kolvane_elgamal_open_buffer(ctx, back.data(), back.size(), &length, sealed.data(), sealed.size(), &k.pub,
                                          &k.priv), KOLVANE_ERR_AUTH);
    EXPECT_STREQ(kolvane_context_error_message(ctx), "Cannot open sealed data: authentication failed!");
    EXPECT_STRNE(kolvane_error_message(), "Cannot open sealed data: authentication failed!");
    // The first chunk was authenticated and written before the final one
    // failed: wiped.
    EXPECT_EQ(std::count(back.begin(), back.begin() + chunk, 0), static_cast<long>(chunk)) << "released";
    EXPECT_EQ(std::count(back.begin() + chunk, back.end(), fill), static_cast<long>(back.size() - chunk));
    kolvane_context_free(ctx);
}
