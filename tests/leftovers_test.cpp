// After the calls that write or read a private key, the exponent's
// decimal digits are nowhere in the process's writable memory: not in a
// stdio buffer, not in a conversion buffer, whether released or still held.
// The whole memory is searched, as an attacker who reads it later (a core
// file, a swapped page, a bug elsewhere) would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "file_support.h"
#include "mapped.h"

namespace {

// The digits are only ever held here masked, so that the search finds the
// library's copies and never the test's own.
constexpr unsigned char mask = 0x5A;

using test::Mapped;

// The test's own stack below its caller, cleared: the conversion and the
// masking leave digits there (in GMP's frames, or where a first call's lazy
// binding saved the vector registers), and they are not the library's.
__attribute__((noinline)) void clear_own_stack() {
    unsigned char below[256 * 1024];
    explicit_bzero(below, sizeof below);
    __asm__ __volatile__("" : : "r"(below) : "memory");
}

// The search's memory, outside the heap and never searched: the masked
// windows of the digits, at the start, the middle and the end, then the
// copy of the memory being searched.  Were the windows on the heap, the
// unmasking of a copy of the heap would put the digits themselves in
// registers, and a first call's lazy binding would save them on the stack.
constexpr size_t width = 40, window_count = 3;
constexpr size_t chunk = 1 << 20, overlap = 64;
struct Search {
    Mapped memory{window_count * width + chunk + overlap};
    unsigned char *window(size_t i) const { return memory.bytes + i * width; }
    unsigned char *copy() const { return memory.bytes + window_count * width; }
};

__attribute__((noinline)) void mask_windows(Search &s, const mpz_t x) {
    const size_t size = mpz_sizeinbase(x, 10) + 2;
    Mapped digits(size);
    mpz_get_str(reinterpret_cast<char *>(digits.bytes), 10, x);
    const size_t n = strlen(reinterpret_cast<char *>(digits.bytes));
    for (size_t i = 0; i < n; ++i) digits.bytes[i] ^= mask;
    const size_t at[window_count] = {0, n / 2 - width / 2, n - width};
    for (size_t i = 0; i < window_count; ++i) memcpy(s.window(i), digits.bytes + at[i], width);
}

// Every writable private mapping of the process, read through
// /proc/self/mem (so that memory a sanitizer poisoned reads too), masked,
// and searched for the masked windows.  Returns what was found where.
std::string find_in_memory(const Search &s) {
    std::vector<std::pair<uintptr_t, uintptr_t>> regions;
    {
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);) {
            std::istringstream fields(line);
            std::string range, perms;
            fields >> range >> perms;
            if (perms.size() < 4 || perms[0] != 'r' || perms[1] != 'w' || perms[3] != 'p') continue;
            const uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
            const uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
            // A sanitizer's shadow memory: terabytes reserved, nothing of ours.
            if (end - start > (uintptr_t{256} << 20)) continue;
            // The search's own memory is left out, the rest of its region
            // searched.
            const uintptr_t own = reinterpret_cast<uintptr_t>(s.memory.bytes),
                            own_end = own + s.memory.size;
            if (own_end <= start || end <= own) {
                regions.emplace_back(start, end);
                continue;
            }
            if (start < own) regions.emplace_back(start, own);
            if (own_end < end) regions.emplace_back(own_end, end);
        }
    }
    unsigned char *const copy = s.copy();
    const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0) return "cannot open /proc/self/mem";
    std::string found;
    for (const auto &[start, end] : regions) {
        for (uintptr_t at = start; at < end; at += chunk) {
            const size_t n = std::min<uintptr_t>(chunk + overlap, end - at);
            const ssize_t got = pread(mem, copy, n, static_cast<off_t>(at));
            if (got <= 0) continue;  // a guard page
            for (ssize_t i = 0; i < got; ++i) copy[i] ^= mask;
            for (size_t w = 0; w < window_count; ++w)
                if (memmem(copy, static_cast<size_t>(got), s.window(w), width))
                    found += "a window of the digits near " + std::to_string(at) + "\n";
        }
    }
    close(mem);
    return found;
}

// Each call that passes a private exponent through a file, one after the
// other in one process, then the search.
TEST(Leftovers, NoDigitsOfAPrivateExponentAfterItsFiles) {
    test::TempDir dir;
    test::KeyPair keys;
    // A long exponent, so that its text fills more than a stdio buffer's
    // worth of a small read and the windows are far apart, in a group where
    // it makes a pair the writers take: D = 1 - 2^6004, in which (2, 1) has
    // order 6002, and a = (2, 1)^x.
    mpz_set_ui(keys.pub.D, 0);
    mpz_setbit(keys.pub.D, 6004);
    mpz_ui_sub(keys.pub.D, 1, keys.pub.D);
    mpz_set_ui(keys.pub.c.a, 2);
    mpz_set_ui(keys.pub.c.b, 1);
    gmp_randstate_t state;
    gmp_randinit_mt(state);
    gmp_randseed_ui(state, 16);
    mpz_urandomb(keys.priv.a, state, 6000);
    gmp_randclear(state);
    disc_set_current(keys.pub.D);
    qform_pow(&keys.pub.a, &keys.pub.c, keys.priv.a);
    // A first search before the windows are set binds every function the
    // search calls, so that no lazy binding of the test's own saves its
    // registers, holding unmasked copies, on the stack.
    Search search;
    find_in_memory(search);
    mask_windows(search, keys.priv.a);
    clear_own_stack();
    const std::string priv = dir.file("priv"), pub = dir.file("pub"), pair = dir.file("pair");
    const struct { const char *name; std::function<int()> call; } calls[] = {
        {"elgamal_privk_write", [&] { return elgamal_privk_write(&keys.priv, priv.c_str()); }},
        {"elgamal_privk_read", [&] {
             test::Privk x;
             const int status = elgamal_privk_read(&x.r, priv.c_str());
             return status != 0 ? status : mpz_cmp(x.r.a, keys.priv.a) != 0;
         }},
        {"elgamal_keypair_write", [&] {
             return elgamal_keypair_write(&keys.pub, &keys.priv, pub.c_str(), pair.c_str(),
                                          KOLVANE_PAIR_PUBLIC_IN_PRIVATE);
         }},
        {"elgamal_keypair_read", [&] {
             test::Pubk k;
             test::Privk x;
             const int status = elgamal_keypair_read(&k.r, &x.r, pair.c_str());
             return status != 0 ? status : mpz_cmp(x.r.a, keys.priv.a) != 0;
         }},
        {"elgamal_privk_write to /dev/null", [&] { return elgamal_privk_write(&keys.priv, "/dev/null"); }},
    };
    for (const auto &c : calls) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.call(), 0) << kolvane_error_message();
        EXPECT_EQ(find_in_memory(search), "");
    }
}

// The same search for a passphrase's bytes and the exponent's digits
// after a private file is written and read under the passphrase.  Two
// searches, each one's copy cleared after it ran, so that neither finds
// the other's unmasked copies.
__attribute__((noinline)) std::string find_and_clear(const Search &s) {
    std::string found = find_in_memory(s);
    explicit_bzero(s.copy(), chunk + overlap);
    return found;
}

TEST(Leftovers, NoPassphraseOrDigitsAfterAProtectedFile) {
    test::TempDir dir;
    test::KeyPair keys;
    ASSERT_EQ(elgamal_keygen(1024, &keys.pub, &keys.priv), 0);
    Search digits, phrase;
    find_and_clear(digits);
    find_and_clear(phrase);
    mask_windows(digits, keys.priv.a);
    // The passphrase lives unmasked only in its own mapping, gone before
    // each search; its masked windows are made from it.
    constexpr size_t length = 120;
    const auto fill = [](unsigned char *bytes) {
        for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>('!' + (i * 37 + 11) % 90);
    };
    {
        Mapped text(length);
        fill(text.bytes);
        const size_t at[window_count] = {0, length / 2 - width / 2, length - width};
        for (size_t i = 0; i < window_count; ++i)
            for (size_t j = 0; j < width; ++j) phrase.window(i)[j] = text.bytes[at[i] + j] ^ mask;
    }
    clear_own_stack();
    const std::string pub = dir.file("pub"), priv = dir.file("priv");
    const struct { const char *name; std::function<int(const char *)> call; } calls[] = {
        {"elgamal_keypair_commit_passphrase", [&](const char *text) {
             const elgamal_passphrase p = {text, length, KOLVANE_PASSPHRASE_OPSLIMIT_MIN, KOLVANE_PASSPHRASE_MEMLIMIT_MIN};
             elgamal_keypair_file *f;
             if (const int status = elgamal_keypair_open(&f, pub.c_str(), priv.c_str(), 0)) return status;
             return elgamal_keypair_commit_passphrase(f, &keys.pub, &keys.priv, &p);
         }},
        {"elgamal_keypair_read_passphrase", [&](const char *text) {
             test::Pubk k;
             test::Privk x;
             const int status = elgamal_keypair_read_passphrase(&k.r, &x.r, priv.c_str(), text, length);
             return status != 0 ? status : mpz_cmp(x.r.a, keys.priv.a) != 0;
         }},
    };
    for (const auto &c : calls) {
        SCOPED_TRACE(c.name);
        {
            Mapped text(length);
            fill(text.bytes);
            ASSERT_EQ(c.call(reinterpret_cast<const char *>(text.bytes)), 0) << kolvane_error_message();
        }
        clear_own_stack();
        EXPECT_EQ(find_and_clear(phrase), "");
        EXPECT_EQ(find_and_clear(digits), "");
    }
}

}  // namespace
