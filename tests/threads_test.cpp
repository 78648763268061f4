// Many threads at once, each with its own context, under mixed keys, with
// one shared precomputed table and one shared group: every thread's
// results equal those of the same sequence run alone, and decrypt to what
// was encrypted.  Run under ThreadSanitizer too (the tsan preset), which
// reports any access to shared state that is not a read.  And readers of
// key and ciphertext texts, files and buffers, in many contexts at once:
// each reads its own text, whatever the others read at the same time.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "contexts.h"
#include "file_support.h"
#include "records.h"

namespace {

using test::Context;
using test::Form;

constexpr int key_count = 3;
constexpr int thread_count = 8;
constexpr int operations = 200;

std::string text_of(kolvane_context *ctx, const elgamal_enc *e) {
    char text[1024];
    size_t length = 0;
    EXPECT_EQ(kolvane_elgamal_enc_write_buffer(ctx, text, sizeof text, &length, e), 0);
    return std::string(text, length);
}

std::string text_of(kolvane_context *ctx, const qform *f) {
    char text[1024];
    size_t length = 0;
    EXPECT_EQ(kolvane_qform_write_buffer(ctx, text, sizeof text, &length, f), 0);
    return std::string(text, length);
}

// What the threads share and only read: keys of three sizes, a ciphertext
// under each, a table of the first key, a group of the second key's D.
struct Shared {
    std::array<test::KeyPair, key_count> keys;
    std::array<test::Enc, key_count> ciphertexts;
    std::array<std::array<uint8_t, 20>, key_count> messages{};
    elgamal_precomp *table = nullptr;
    kolvane_group *group = nullptr;

    Shared() {
        Context ctx(18);
        for (int i = 0; i < key_count; ++i) {
            EXPECT_EQ(kolvane_elgamal_keygen(ctx, 160 + 40 * i, &keys[i].pub, &keys[i].priv), 0);
            for (int b = 0; b < 20; ++b) messages[i][b] = static_cast<uint8_t>(31 * i + b);
            EXPECT_EQ(kolvane_elgamal_encrypt(ctx, &keys[i].pub, messages[i].data(), &ciphertexts[i].r), 0);
        }
        table = kolvane_elgamal_precomp_new(ctx, &keys[0].pub);
        EXPECT_NE(table, nullptr);
        EXPECT_EQ(kolvane_group_new(ctx, &group, keys[1].pub.D), 0);
    }
    ~Shared() {
        elgamal_precomp_free(table);
        kolvane_group_free(group);
    }
    Shared(const Shared &) = delete;
    Shared &operator=(const Shared &) = delete;
};

// One thread's work: a mix of plain and precomputed encryptions,
// decryptions and form arithmetic in the shared group, in its own context
// seeded with seed (its secrets replayed from seed too); returns the text
// of every result.
std::vector<std::string> run_sequence(const Shared &s, unsigned long seed) {
    Context ctx(seed);
    ctx.replay_secrets(seed);
    std::vector<std::string> out;
    test::Enc e;
    Form r, f;
    const uint8_t message[20] = {static_cast<uint8_t>(seed)};
    for (int j = 0; j < operations; ++j) {
        const int key = static_cast<int>((j / 4 + seed) % key_count);
        switch (j % 4) {
        case 0:
            EXPECT_EQ(kolvane_elgamal_encrypt(ctx, &s.keys[key].pub, message, &e.r), 0);
            out.push_back(text_of(ctx, &e.r));
            break;
        case 1:
            EXPECT_EQ(kolvane_elgamal_encrypt_precomp(ctx, s.table, message, &e.r), 0);
            out.push_back(text_of(ctx, &e.r));
            break;
        case 2: {
            uint8_t m[20];
            EXPECT_EQ(kolvane_elgamal_decrypt(ctx, &s.keys[key].pub, &s.keys[key].priv,
                                              &s.ciphertexts[key].r, m),
                      0);
            out.emplace_back(reinterpret_cast<const char *>(m), 20);
            break;
        }
        default: {
            kolvane_qform_random(ctx, s.group, &r);
            kolvane_qform_compose(ctx, s.group, &f, &r, &s.keys[1].pub.c);
            const mpz_class exponent = j + 1;
            kolvane_qform_pow(ctx, s.group, &f, &f, exponent.get_mpz_t());
            kolvane_qform_square(ctx, s.group, &f, &f);
            out.push_back(text_of(ctx, &f));
        }
        }
    }
    return out;
}

TEST(Threads, ManyAtOnceGiveTheSingleThreadResults) {
    const Shared s;
    std::vector<std::vector<std::string>> alone(thread_count), together(thread_count);
    for (int i = 0; i < thread_count; ++i) alone[i] = run_sequence(s, 1000 + i);
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i)
        threads.emplace_back([&, i] { together[i] = run_sequence(s, 1000 + i); });
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < thread_count; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(together[i].size(), static_cast<size_t>(operations));
        EXPECT_EQ(together[i], alone[i]);
    }
    // The single-thread results are themselves right: decryptions give the
    // messages, and the plain encryptions decrypt to the thread's message.
    Context ctx(7);
    for (int i = 0; i < thread_count; ++i)
        for (int j = 0; j < operations; ++j) {
            const int key = static_cast<int>((j / 4 + 1000 + i) % key_count);
            if (j % 4 == 2) {
                EXPECT_EQ(alone[i][j], std::string(reinterpret_cast<const char *>(s.messages[key].data()), 20));
            } else if (j % 4 < 2) {
                test::Enc e;
                ASSERT_EQ(kolvane_elgamal_enc_read_buffer(ctx, &e.r, alone[i][j].data(), alone[i][j].size()), 0);
                const test::KeyPair &k = s.keys[j % 4 == 0 ? key : 0];
                uint8_t m[20];
                ASSERT_EQ(kolvane_elgamal_decrypt(ctx, &k.pub, &k.priv, &e.r, m), 0);
                EXPECT_EQ(m[0], static_cast<uint8_t>(1000 + i));
                for (int b = 1; b < 20; ++b) EXPECT_EQ(m[b], 0);
            }
        }
}

// Each thread, in its own context, reads the three keys' texts and a
// ciphertext in turn, from files and from buffers, while the others read
// other texts: a reader's stdio buffer and records are its context's, so
// every read gives the record that was written.
TEST(Threads, ContextsShareNoReaderBufferAndEachReadsItsOwnText) {
    const Shared s;
    test::TempDir dir;
    std::array<std::string, key_count> pub_texts, priv_paths;
    std::array<std::string, key_count> enc_texts;
    {
        Context ctx(3);
        for (int i = 0; i < key_count; ++i) {
            char text[4096];
            size_t length = 0;
            ASSERT_EQ(kolvane_elgamal_pubk_write_buffer(ctx, text, sizeof text, &length, &s.keys[i].pub), 0);
            pub_texts[i].assign(text, length);
            priv_paths[i] = dir.file("priv" + std::to_string(i));
            ASSERT_EQ(kolvane_elgamal_privk_write(ctx, &s.keys[i].priv, priv_paths[i].c_str()), 0);
            enc_texts[i] = text_of(ctx, &s.ciphertexts[i].r);
        }
    }
    constexpr int reads = 150;
    std::array<int, thread_count> wrong{};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            Context ctx(500 + t);
            test::Pubk k;
            test::Privk x;
            test::Enc e;
            for (int j = 0; j < reads; ++j) {
                const int i = (j + t) % key_count;
                const bool pub_ok =
                    kolvane_elgamal_pubk_read_buffer(ctx, &k.r, pub_texts[i].data(), pub_texts[i].size()) == 0 &&
                    mpz_cmp(k.r.D, s.keys[i].pub.D) == 0 && mpz_cmp(k.r.a.a, s.keys[i].pub.a.a) == 0 &&
                    mpz_cmp(k.r.a.b, s.keys[i].pub.a.b) == 0;
                const bool priv_ok = kolvane_elgamal_privk_read(ctx, &x.r, priv_paths[i].c_str()) == 0 &&
                                     mpz_cmp(x.r.a, s.keys[i].priv.a) == 0;
                const bool enc_ok =
                    kolvane_elgamal_enc_read_buffer(ctx, &e.r, enc_texts[i].data(), enc_texts[i].size()) == 0 &&
                    text_of(ctx, &e.r) == enc_texts[i];
                wrong[t] += !pub_ok + !priv_ok + !enc_ok;
            }
        });
    for (std::thread &t : threads) t.join();
    for (int t = 0; t < thread_count; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t << " of " << reads << " reads of each";
}

// Threads that each keep to the default context's functions would race;
// a context per thread is the rule, and the default context is made once
// even when many threads call into the library first at once.
TEST(Threads, DefaultContextIsMadeOnceWhoeverComesFirst) {
    std::vector<std::thread> threads;
    std::array<const char *, thread_count> messages{};
    for (int i = 0; i < thread_count; ++i)
        threads.emplace_back([&, i] { messages[i] = kolvane_error_message(); });
    for (std::thread &t : threads) t.join();
    for (const char *m : messages) EXPECT_EQ(m, messages[0]);
}

}  // namespace
