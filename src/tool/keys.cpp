#include "keys.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include <gmp.h>

#include "cli.h"
#include "passphrase.h"
#include "streams.h"

namespace kolvane::tool {

namespace {

// The key context, released (its integers and the pair it remembers
// wiped) when the program ends.
struct context_holder {
    kolvane_context *ctx = nullptr;
    ~context_holder() { kolvane_context_free(ctx); }
} the_context;

// Standard input given as a key, read once into an unnamed file in memory
// so that its first line can be looked at and the file read again (a pair
// file without its public key is read twice); at most this many bytes,
// well above the longest key file of the library's largest D.
constexpr size_t longest_key_text = 256 * 1024;
int standard_copy = -1;
bool standard_failed = false;  // its message printed once
std::string standard_path;

// The path under which the library reads the key operand: standard input
// through its copy in memory; "" with the message printed when standard
// input cannot be read or is longer than any key.
std::string key_path(const std::string &operand) {
    if (!is_standard(operand)) return operand;
    if (standard_copy >= 0) return standard_path;
    if (standard_failed) return "";
    standard_failed = true;
    const int fd = memfd_create("kolvane-key", MFD_CLOEXEC);
    if (fd < 0) {
        path_error(operand, strerror(errno));
        return "";
    }
    char buffer[4096];
    size_t total = 0;
    long n;
    while ((n = read_full(0, buffer, sizeof buffer)) > 0) {
        total += static_cast<size_t>(n);
        if (total > longest_key_text || !write_full(fd, buffer, static_cast<size_t>(n))) break;
        if (static_cast<size_t>(n) < sizeof buffer) break;
    }
    const int error = errno;
    explicit_bzero(buffer, sizeof buffer);
    if (n < 0 || total > longest_key_text) {
        close(fd);
        path_error(operand, n < 0 ? strerror(error) : "longer than any key file");
        return "";
    }
    standard_copy = fd;
    standard_failed = false;
    standard_path = "/proc/self/fd/" + std::to_string(fd);
    return standard_path;
}

// The first bytes (up to limit) of a regular file at path, read through
// the library's reader, which judges every link on the way as it does for
// the key itself; "" where path names no regular file it would read.
std::string start_of_regular_file(const std::string &path, size_t limit) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    int fd;
    if (kolvane_elgamal_input_open(key_context(), &fd, path.c_str()) != 0) return "";
    std::string text(limit, '\0');
    const ssize_t n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? pread(fd, text.data(), limit, 0) : -1;
    close(fd);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

// Bits of the D in a regular key file's "D:" line, or 0 where there is
// none to read (the file's first 256 KiB are looked at).
size_t disc_bits_in(const std::string &path) {
    const std::string text = start_of_regular_file(path, longest_key_text);
    for (size_t at = text.find("D:"); at != std::string::npos; at = text.find("D:", at + 1)) {
        if (at != 0 && text[at - 1] != '\n') continue;
        size_t p = at + 2;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
        if (p < text.size() && (text[p] == '-' || text[p] == '+')) ++p;
        const size_t first = p;
        while (p < text.size() && isdigit(static_cast<unsigned char>(text[p]))) ++p;
        if (p == first) return 0;
        mpz_t D;
        mpz_init_set_str(D, text.substr(first, p - first).c_str(), 10);
        const size_t bits = mpz_sgn(D) == 0 ? 0 : mpz_sizeinbase(D, 2);
        mpz_clear(D);
        return bits;
    }
    return 0;
}

bool is_member_failure(int code, char member) {
    const std::string message = kolvane_context_error_message(key_context());
    return code == KOLVANE_ERR_MEMBER && message.size() >= 2 && message[message.size() - 2] == member;
}

// The failure of reading a key operand: a D beyond the tool's limit is
// named as such.
int key_error(const std::string &operand, const std::string &path, int code) {
    if (is_member_failure(code, 'D')) {
        const uint32_t limit = kolvane_context_max_disc_bits(key_context());
        const size_t bits = disc_bits_in(path);
        if (bits > limit)
            return path_error(operand, "a key whose |D| has " + std::to_string(bits) + " bits, more than the " +
                                           std::to_string(limit) + " this tool reads" +
                                           (limit < KOLVANE_MAX_DISC_BITS
                                                ? " (--large-keys reads up to " +
                                                      std::to_string(KOLVANE_MAX_DISC_BITS) + ")"
                                                : ""));
    }
    return path_error(operand, key_reason(code));
}

bool same_key(const elgamal_pubk &x, const elgamal_pubk &y) {
    return mpz_cmp(x.D, y.D) == 0 && mpz_cmp(x.c.a, y.c.a) == 0 && mpz_cmp(x.c.b, y.c.b) == 0 &&
           mpz_cmp(x.a.a, y.a.a) == 0 && mpz_cmp(x.a.b, y.a.b) == 0;
}

int not_its_key(const std::string &pub, const std::string &priv) {
    return path_error(pub, "not the public key of " + shown(priv) + ": refused");
}

int read_private_key(private_key *x, const std::string &operand, const std::string &path) {
    const int code = kolvane_elgamal_privk_read(key_context(), &x->r, path.c_str());
    return code ? key_error(operand, path, code) : status_ok;
}

// A refused one-line key's message, worded as the tool's others.
int line_error(const std::string &shown_as, int code) {
    if (code == KOLVANE_ERR_KEY) {
        std::string why = kolvane_context_error_message(key_context());
        const std::string lead = "Cannot read a one-line public key: ";
        if (why.compare(0, lead.size(), lead) == 0) why = "not a one-line public key: " + why.substr(lead.size());
        if (!why.empty() && why.back() == '!') why.pop_back();
        return path_error(shown_as, why);
    }
    return path_error(shown_as, key_reason(code));
}

// A one-line key given as the operand itself, the line's end (blanks, a
// carriage return, line feeds) left out, shown by its start in the
// messages.  A file holding a line is read by the key file's reader.
int read_key_line(public_key *k, const std::string &operand) {
    std::string line = operand;
    while (!line.empty() && isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    const int code = kolvane_elgamal_pubk_read_line(key_context(), &k->r, line.c_str(), line.size());
    if (code == 0) return status_ok;
    return line_error(operand.size() > 24 ? operand.substr(0, 20) + "..." : operand, code);
}

const char no_public_part[] = ": no public key after the private one, or a malformed one";

}  // namespace

int open_key_context(bool large_keys) {
    if (const int code = kolvane_context_new(&the_context.ctx, 0)) {
        fprintf(stderr, "kolvane: cannot make a context (%s)\n",
                code == KOLVANE_ERR_RANDOM ? "the kernel's random generator failed" : "out of memory");
        return status_failure;
    }
    if (!large_keys && kolvane_context_set_max_disc_bits(the_context.ctx, key_limit_bits) != 0) return status_failure;
    return status_ok;
}

kolvane_context *key_context() { return the_context.ctx; }

void use_second_processor() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return;
    // Without the thread the work is the same, only slower.
    (void)!kolvane_context_set_workers(key_context(), 2);
}

std::string key_reason(int code) {
    const kolvane_context *ctx = key_context();
    return reason_of(code, kolvane_context_error_reason(ctx), kolvane_context_error_message(ctx));
}

namespace {

// The first word of a regular file's text at path is word (after any
// white space, and followed by white space or its end).
bool starts_with(const std::string &path, const std::string &word) {
    const std::string start = start_of_regular_file(path, 128);
    size_t at = 0;
    while (at < start.size() && isspace(static_cast<unsigned char>(start[at]))) ++at;
    const size_t end = at + word.size();
    return start.compare(at, word.size(), word) == 0 &&
           (end == start.size() || isspace(static_cast<unsigned char>(start[end])));
}

}  // namespace

key_kind kind_of_key_file(const std::string &operand) {
    const std::string path = key_path(operand);
    if (path.empty()) return key_kind::unreadable;
    if (starts_with(path, "Structure elgamal_pubk")) return key_kind::public_file;
    if (starts_with(path, "Structure elgamal_privk") || starts_with(path, "Structure elgamal_privk_sealed"))
        return key_kind::private_file;
    return key_kind::unknown;
}

bool is_protected(const std::string &operand) {
    const std::string path = key_path(operand);
    return !path.empty() && starts_with(path, "Structure elgamal_privk_sealed");
}

bool is_key_line(const std::string &operand) {
    struct stat st;
    // The line's base64 has no '/': a name with one is a path.  A line is
    // longer than most file names allow, so any failure to find the name
    // counts, not only ENOENT.
    return operand.compare(0, sizeof KOLVANE_PUBK_LINE_PREFIX - 1, KOLVANE_PUBK_LINE_PREFIX) == 0 &&
           operand.find('/') == std::string::npos && lstat(operand.c_str(), &st) != 0;
}

int read_public_key(public_key *k, const std::string &operand) {
    if (is_key_line(operand)) return read_key_line(k, operand);
    const std::string path = key_path(operand);
    if (path.empty()) return status_failure;
    // Only a file holding a one-line key makes the reader report KOLVANE_ERR_KEY.
    const int code = kolvane_elgamal_pubk_read(key_context(), &k->r, path.c_str());
    if (code == KOLVANE_ERR_KEY) return line_error(operand, code);
    return code ? key_error(operand, path, code) : status_ok;
}

int read_any_public_key(public_key *k, const std::string &operand) {
    const key_kind kind = kind_of_key_file(operand);
    if (kind == key_kind::unreadable) return status_failure;
    const std::string path = key_path(operand);
    if (kind == key_kind::private_file && is_protected(operand)) {
        // The public part is in the clear: no passphrase is asked.
        const int code = kolvane_elgamal_keypair_read_passphrase(key_context(), &k->r, nullptr, path.c_str(), nullptr, 0);
        return code ? key_error(operand, path, code) : status_ok;
    }
    if (kind != key_kind::private_file) return read_public_key(k, operand);
    private_key x;
    const int code = kolvane_elgamal_keypair_read(key_context(), &k->r, &x.r, path.c_str());
    if (code == 0) return status_ok;
    if (is_member_failure(code, 'D') && disc_bits_in(path) <= kolvane_context_max_disc_bits(key_context()))
        return path_error(operand, key_reason(code) + no_public_part);
    return key_error(operand, path, code);
}

int read_key_pair(public_key *k, private_key *x, const std::string *pub, const std::string &priv) {
    kolvane_context *ctx = key_context();
    const std::string path = key_path(priv);
    if (path.empty()) return status_failure;
    int code;
    if (is_protected(priv)) {
        secret_text p;
        if (const int status = current_passphrase(priv, &p)) return status;
        code = kolvane_elgamal_keypair_read_passphrase(ctx, &k->r, &x->r, path.c_str(), p.text, p.length);
        if (code) return key_error(priv, path, code);
    } else {
        code = kolvane_elgamal_keypair_read(ctx, &k->r, &x->r, path.c_str());
    }
    if (code == 0) {
        if (!pub) return status_ok;
        public_key given;
        if (const int status = read_public_key(&given, *pub)) return status;
        return same_key(given.r, k->r) ? status_ok : not_its_key(*pub, priv);
    }
    const bool lacks_public_part =
        is_member_failure(code, 'D') && disc_bits_in(path) <= kolvane_context_max_disc_bits(ctx);
    if (!lacks_public_part) return key_error(priv, path, code);
    if (!pub)
        return path_error(priv, key_reason(code) + no_public_part +
                                    " (a private file without it needs its public key before it)");
    // A private file without its public key: the given PUB is taken as its
    // own, and checked (a = c^x) before anything else is read.
    if (const int status = read_public_key(k, *pub)) return status;
    if (const int status = read_private_key(x, priv, path)) return status;
    elgamal_opener *o = nullptr;
    const int check = kolvane_elgamal_opener_new(ctx, &o, &k->r, &x->r);
    elgamal_opener_free(o);
    if (check == 0) return status_ok;
    const std::string message = kolvane_context_error_message(ctx);
    if (message.find("not the public key's") != std::string::npos) return not_its_key(*pub, priv);
    return path_error(*pub, key_reason(check));
}

int print_public_key_line(const public_key &k, const std::string &operand) {
    std::string line(KOLVANE_PUBK_LINE_MAX, '\0');
    size_t length;
    if (const int code = kolvane_elgamal_pubk_write_line(key_context(), line.data(), line.size(), &length, &k.r))
        return path_error(operand, key_reason(code));
    line.resize(length);
    line += '\n';
    return write_full(1, line.data(), line.size()) ? status_ok : path_error("-", strerror(errno));
}

int print_public_key(const public_key &k) {
    // The lambda borrows k, so it must run before this function returns.
    return write_to_standard_output([&k](const char *path) { return elgamal_pubk_write(&k.r, path); });
}

}  // namespace kolvane::tool
