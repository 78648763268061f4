/** @file kolvane.hpp
 * kolvane for C++20: owning types and exceptions over the C interface.
 *
 * Header-only: every function here is inline code over the C functions of
 * elgamal.h, so the library's C interface stays its only exported one and
 * a program links it as a C program does.
 *
 * Every operation takes the context it works in (kolvane::context, one
 * thread's at a time, as context.h says); failures throw kolvane::error,
 * which carries the library's code (KOLVANE_ERR_*), its message and the
 * errno behind it.  The handles (context, group, key_pair, sealer, opener)
 * are move-only; forms and public keys are values, copyable and movable.
 *
 *     kolvane::context ctx;
 *     auto keys = kolvane::key_pair::generate(ctx, 2048);
 *     auto sealed = kolvane::seal(ctx, keys.public_key(), std::as_bytes(std::span(text)));
 *     auto opened = kolvane::open(ctx, keys, sealed);
 */
#ifndef KOLVANE_KOLVANE_HPP
#define KOLVANE_KOLVANE_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "kolvane/elgamal.h"

namespace kolvane {

/** The library's failure codes (error.h), as an error code enumeration. */
enum class errc : int {
    open = KOLVANE_ERR_OPEN,
    write = KOLVANE_ERR_WRITE,
    member = KOLVANE_ERR_MEMBER,
    size = KOLVANE_ERR_SIZE,
    key = KOLVANE_ERR_KEY,
    exists = KOLVANE_ERR_EXISTS,
    auth = KOLVANE_ERR_AUTH,
    format = KOLVANE_ERR_FORMAT,
    random = KOLVANE_ERR_RANDOM,
    memory = KOLVANE_ERR_MEMORY,
    read = KOLVANE_ERR_READ,
};

/** The category of the library's codes, named "kolvane".
 * Returns: the one category object (an inline function's static). */
inline const std::error_category &category() noexcept {
    class kolvane_category final : public std::error_category {
    public:
        const char *name() const noexcept override { return "kolvane"; }
        std::string message(int code) const override {
            switch (code) {
                case KOLVANE_ERR_OPEN: return "a file cannot be opened";
                case KOLVANE_ERR_WRITE: return "a file cannot be written";
                case KOLVANE_ERR_MEMBER: return "a member cannot be read or is refused";
                case KOLVANE_ERR_SIZE: return "a size outside what the operation accepts";
                case KOLVANE_ERR_KEY: return "a key that is not a valid key";
                case KOLVANE_ERR_EXISTS: return "a file exists";
                case KOLVANE_ERR_AUTH: return "sealed data fails authentication";
                case KOLVANE_ERR_FORMAT: return "sealed data is malformed";
                case KOLVANE_ERR_RANDOM: return "the kernel's random generator failed";
                case KOLVANE_ERR_MEMORY: return "memory ran out";
                case KOLVANE_ERR_READ: return "an input cannot be read";
                default: return "unknown kolvane error";
            }
        }
    };
    static const kolvane_category instance;
    return instance;
}

/** Returns: code as an error code of kolvane::category(). */
inline std::error_code make_error_code(errc code) noexcept {
    return {static_cast<int>(code), category()};
}

/** A failure of the library: code() is the library's code in
 * kolvane::category(), message() the one-line message the context recorded
 * ("Cannot open file x.pub!"), reason() the errno of the system call behind
 * it (0 when none: a refused key, member or size).  what() is the message
 * followed by the category's text of the code. */
class error : public std::system_error {
public:
    /** The failure of the library's code with its message and errno reason (0 when none). */
    error(int code, const std::string &message, int reason)
        : std::system_error(code, category(), message), message_(message), reason_(reason) {}

    /** Returns: the library's message, as the exiting C forms print it. */
    [[nodiscard]] const std::string &message() const noexcept { return message_; }
    /** Returns: the errno behind the failure, 0 when there was none. */
    [[nodiscard]] int reason() const noexcept { return reason_; }
    /** Returns: reason() as an error code of std::generic_category(). */
    [[nodiscard]] std::error_code reason_code() const noexcept {
        return {reason_, std::generic_category()};
    }

private:
    std::string message_;
    int reason_;
};

namespace detail {

// The failure just recorded in ctx, thrown.
[[noreturn]] inline void fail(kolvane_context *ctx, int code) {
    throw error(code, kolvane_context_error_message(ctx), kolvane_context_error_reason(ctx));
}

inline void check(kolvane_context *ctx, int code) {
    if (code != 0) fail(ctx, code);
}

// An allocator whose blocks are zeroed before they are released: for the
// private key's text.
template <class T>
struct wiping_allocator {
    using value_type = T;
    wiping_allocator() = default;
    template <class U>
    wiping_allocator(const wiping_allocator<U> &) noexcept {}
    T *allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T *p, std::size_t n) noexcept {
        volatile unsigned char *bytes = reinterpret_cast<volatile unsigned char *>(p);
        for (std::size_t i = 0; i < n * sizeof(T); ++i) bytes[i] = 0;
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const wiping_allocator<U> &) const noexcept { return true; }
};

inline const std::uint8_t *bytes(std::span<const std::byte> s) {
    return reinterpret_cast<const std::uint8_t *>(s.data());
}

inline std::uint8_t *bytes(std::vector<std::byte> &v) {
    return reinterpret_cast<std::uint8_t *>(v.data());
}

// Decimal digits enough for x, its sign included.
inline std::size_t digits(mpz_srcptr x) { return mpz_sizeinbase(x, 10) + 1; }

// A text that a C _write_buffer function writes, into a buffer of `bound`
// bytes, the caller's upper bound of its length: written in one call, with
// no failure recorded in the context; should the bound be short after all,
// again at the length the first call gave.
template <class String, class Write>
String text_of(kolvane_context *ctx, std::size_t bound, Write write) {
    String text(bound + 1, '\0');
    std::size_t length = 0;
    int status = write(text.data(), text.size(), &length);
    if (status == KOLVANE_ERR_SIZE) {
        text.assign(length + 1, '\0');
        status = write(text.data(), text.size(), &length);
    }
    check(ctx, status);
    text.resize(length);
    return text;
}

}  // namespace detail

/** A private key's text: a string whose storage is wiped when released. */
using secret_string = std::basic_string<char, std::char_traits<char>, detail::wiping_allocator<char>>;

/** An owned kolvane_context: the working integers, random state, limit and
 * last failure of the operations given it.  Move-only; one thread's at a
 * time. */
class [[nodiscard]] context {
public:
    /** A context seeded from the kernel's generator, preallocated for |D|
     * of disc_bits bits (0: none; any size still works).
     * Throws: error (KOLVANE_ERR_MEMORY, KOLVANE_ERR_RANDOM,
     * KOLVANE_ERR_SIZE for disc_bits above KOLVANE_MAX_DISC_BITS). */
    [[nodiscard]] explicit context(std::uint32_t disc_bits = 0) {
        if (const int code = kolvane_context_new(&ctx_, disc_bits)) throw_new(code);
    }

    /** A context whose random stream is the seed's (for tests and
     * reproducible runs; secrets still come from the kernel's generator).
     * Throws: error, as the constructor. */
    [[nodiscard]] static context seeded(std::span<const std::byte> seed, std::uint32_t disc_bits = 0) {
        kolvane_context *ctx = nullptr;
        if (const int code = kolvane_context_new_seeded(&ctx, disc_bits, detail::bytes(seed), seed.size()))
            throw_new(code);
        return context(ctx);
    }

    /** Takes over the handle of other, which is left empty (only to be assigned to or destroyed). */
    context(context &&other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}
    /** Exchanges the handles of this and other. */
    context &operator=(context &&other) noexcept {
        std::swap(ctx_, other.ctx_);
        return *this;
    }
    context(const context &) = delete;
    context &operator=(const context &) = delete;
    ~context() { kolvane_context_free(ctx_); }

    /** Returns: the C handle, for the C functions (NULL once moved from). */
    [[nodiscard]] kolvane_context *get() const noexcept { return ctx_; }

    /** Sets the largest |D|, in bits, the context accepts from outside.
     * Throws: error (KOLVANE_ERR_SIZE) for bits outside 2 to
     * KOLVANE_MAX_DISC_BITS. */
    void set_max_disc_bits(std::uint32_t bits) {
        detail::check(ctx_, kolvane_context_set_max_disc_bits(ctx_, bits));
    }
    /** Returns: the context's limit on |D| in bits. */
    [[nodiscard]] std::uint32_t max_disc_bits() const noexcept { return kolvane_context_max_disc_bits(ctx_); }

private:
    explicit context(kolvane_context *ctx) noexcept : ctx_(ctx) {}
    // No context exists to hold the message of a failed construction.
    [[noreturn]] static void throw_new(int code) {
        throw error(code, code == KOLVANE_ERR_SIZE ? "Cannot make a context of this size!"
                          : code == KOLVANE_ERR_RANDOM ? "Cannot read the kernel's random generator!"
                                                       : "Cannot allocate a context!",
                    0);
    }
    kolvane_context *ctx_ = nullptr;
};

class public_key;

/** A class group: a discriminant D with its bound, made in a context whose
 * working integers its forms' arithmetic uses.  Move-only; it and its
 * context must outlive the forms made in it. */
class [[nodiscard]] group {
public:
    /** The group of D.
     * Throws: error (KOLVANE_ERR_KEY for a D that is not negative and 0 or
     * 1 mod 4, KOLVANE_ERR_SIZE beyond the context's limit). */
    [[nodiscard]] group(context &ctx, mpz_srcptr D) : ctx_(ctx.get()) {
        detail::check(ctx_, kolvane_group_new(ctx_, &g_, D));
    }
    /** The group of a public key's D. */
    [[nodiscard]] inline group(context &ctx, const public_key &k);

    /** Takes over the handle of other, which is left empty (only to be assigned to or destroyed). */
    group(group &&other) noexcept
        : ctx_(std::exchange(other.ctx_, nullptr)), g_(std::exchange(other.g_, nullptr)) {}
    /** Exchanges the handles of this and other. */
    group &operator=(group &&other) noexcept {
        std::swap(ctx_, other.ctx_);
        std::swap(g_, other.g_);
        return *this;
    }
    group(const group &) = delete;
    group &operator=(const group &) = delete;
    ~group() { kolvane_group_free(g_); }

    /** Returns: D, valid while the group lives. */
    [[nodiscard]] mpz_srcptr disc() const noexcept { return kolvane_group_disc(g_); }
    /** Returns: the C handle of the group. */
    [[nodiscard]] const kolvane_group *get() const noexcept { return g_; }
    /** Returns: the C handle of the context the group was made in. */
    [[nodiscard]] kolvane_context *context_handle() const noexcept { return ctx_; }

private:
    kolvane_context *ctx_;
    kolvane_group *g_ = nullptr;
};

/** A form (a, b) of a group, as a value: copyable and movable, compared by
 * its coefficients (the arithmetic's results are reduced, so equal classes
 * give equal results).  Every form is checked when made: a > 0, 4a divides
 * b^2 - D, gcd(a, b, c) = 1 and a, b of no more bits than |D|, so that the
 * unchecked arithmetic of classgroup.h only ever sees forms it accepts.
 * A moved-from form may only be assigned to or destroyed. */
class [[nodiscard]] form {
public:
    /** The unit form of g. */
    [[nodiscard]] static form unit(const group &g) {
        form f(g);
        kolvane_qform_set_unit(f.ctx_, f.g_, &f.f_);
        return f;
    }
    /** A random reduced form of g, drawn from its context's random state. */
    [[nodiscard]] static form random(const group &g) {
        form f(g);
        kolvane_qform_random(f.ctx_, f.g_, &f.f_);
        return f;
    }
    /** The form (a, b) of g.
     * Throws: error (KOLVANE_ERR_MEMBER, "Cannot load member f!") for a
     * pair that is not a primitive positive definite form of g's D of at
     * most |D|'s bits. */
    [[nodiscard]] form(const group &g, mpz_srcptr a, mpz_srcptr b) : form(g) {
        mpz_set(f_.a, a);
        mpz_set(f_.b, b);
        validate();
    }
    /** The form of g written "(a,b)", as the key files write their forms.
     * Throws: error (KOLVANE_ERR_MEMBER) as above or for other text. */
    [[nodiscard]] form(const group &g, std::string_view text) : form(g) {
        detail::check(ctx_, kolvane_qform_read_buffer(ctx_, &f_, text.data(), text.size()));
        validate();
    }

    /** A copy of o, in the same group. */
    form(const form &o) : ctx_(o.ctx_), g_(o.g_) {
        mpz_init_set(f_.a, o.f_.a);
        mpz_init_set(f_.b, o.f_.b);
    }
    /** Takes over the integers of o, which is left (0, 0) (only to be assigned to or destroyed). */
    form(form &&o) noexcept : ctx_(o.ctx_), g_(o.g_) {
        *f_.a = *o.f_.a;
        *f_.b = *o.f_.b;
        mpz_init(o.f_.a);  // no allocation: GMP's new integers have no limbs
        mpz_init(o.f_.b);
    }
    /** Makes this a copy of o, in o's group. */
    form &operator=(const form &o) {
        if (this != &o) {
            mpz_set(f_.a, o.f_.a);
            mpz_set(f_.b, o.f_.b);
            ctx_ = o.ctx_;
            g_ = o.g_;
        }
        return *this;
    }
    /** Exchanges the values of this and o. */
    form &operator=(form &&o) noexcept {
        mpz_swap(f_.a, o.f_.a);
        mpz_swap(f_.b, o.f_.b);
        std::swap(ctx_, o.ctx_);
        std::swap(g_, o.g_);
        return *this;
    }
    ~form() { mpz_clears(f_.a, f_.b, nullptr); }

    /** Returns: the coefficient a, valid while the form lives unchanged. */
    [[nodiscard]] mpz_srcptr a() const noexcept { return f_.a; }
    /** Returns: the coefficient b, valid while the form lives unchanged. */
    [[nodiscard]] mpz_srcptr b() const noexcept { return f_.b; }
    /** Returns: the C record. */
    [[nodiscard]] const qform &get() const noexcept { return f_; }

    /** Returns: "(a,b)" in decimal. */
    [[nodiscard]] std::string to_string() const {
        const std::size_t bound = detail::digits(f_.a) + detail::digits(f_.b) + 3;
        return detail::text_of<std::string>(ctx_, bound, [this](char *text, std::size_t size, std::size_t *length) {
            return kolvane_qform_write_buffer(ctx_, text, size, length, &f_);
        });
    }

    /** Returns: the reduced form of the same class. */
    [[nodiscard]] form reduced() const {
        form r(*this);
        kolvane_qform_reduce(ctx_, g_, &r.f_, &f_);
        return r;
    }
    /** Returns: the square, reduced (NUDUPL). */
    [[nodiscard]] form square() const {
        form r(*this);
        kolvane_qform_square(ctx_, g_, &r.f_, &f_);
        return r;
    }
    /** Returns: the inverse class's form (a, -b). */
    [[nodiscard]] form inverse() const {
        form r(*this);
        kolvane_qform_inverse(ctx_, g_, &r.f_, &f_);
        return r;
    }
    /** Returns: this form to the power e, any sign, reduced.  The
     * exponentiation's steps depend on e: not for secret exponents. */
    [[nodiscard]] form pow(mpz_srcptr e) const {
        form r(*this);
        kolvane_qform_pow(ctx_, g_, &r.f_, &f_, e);
        return r;
    }
    /** Returns: this form to the power e, as pow(mpz_srcptr). */
    [[nodiscard]] form pow(long e) const {
        mpz_t x;
        mpz_init_set_si(x, e);
        form r = pow(x);
        mpz_clear(x);
        return r;
    }

    /** this <- this * o, composed (NUCOMP) and reduced; o must be of the
     * same group (else KOLVANE_ERR_KEY is thrown). */
    form &operator*=(const form &o) {
        same_group(o);
        kolvane_qform_compose(ctx_, g_, &f_, &f_, &o.f_);
        return *this;
    }
    /** Returns: the composite, reduced. */
    [[nodiscard]] friend form operator*(form x, const form &y) { return x *= y; }
    /** Returns: whether both coefficients are equal, in groups of equal D. */
    [[nodiscard]] friend bool operator==(const form &x, const form &y) noexcept {
        return mpz_cmp(kolvane_group_disc(x.g_), kolvane_group_disc(y.g_)) == 0 && mpz_cmp(x.f_.a, y.f_.a) == 0 &&
               mpz_cmp(x.f_.b, y.f_.b) == 0;
    }

private:
    explicit form(const group &g) : ctx_(g.context_handle()), g_(g.get()) { mpz_inits(f_.a, f_.b, nullptr); }

    void validate() const {
        mpz_srcptr D = kolvane_group_disc(g_);
        const std::size_t bits = mpz_sizeinbase(D, 2);
        bool ok = mpz_sgn(f_.a) > 0 && mpz_sizeinbase(f_.a, 2) <= bits && mpz_sizeinbase(f_.b, 2) <= bits;
        if (ok) {
            // c = (b^2 - D) / 4a must be an integer, and gcd(a, b, c) = 1.
            mpz_t c, q;
            mpz_inits(c, q, nullptr);
            mpz_mul(c, f_.b, f_.b);
            mpz_sub(c, c, D);
            mpz_mul_2exp(q, f_.a, 2);
            ok = mpz_divisible_p(c, q) != 0;
            if (ok) {
                mpz_divexact(c, c, q);
                mpz_gcd(q, f_.a, f_.b);
                mpz_gcd(q, q, c);
                ok = mpz_cmp_ui(q, 1) == 0;
            }
            mpz_clears(c, q, nullptr);
        }
        if (!ok) throw error(KOLVANE_ERR_MEMBER, "Cannot load member f!", 0);
    }
    void same_group(const form &o) const {
        if (g_ != o.g_ && mpz_cmp(kolvane_group_disc(g_), kolvane_group_disc(o.g_)) != 0)
            throw error(KOLVANE_ERR_KEY, "Cannot compose forms of different groups!", 0);
    }

    kolvane_context *ctx_;
    const kolvane_group *g_;
    qform f_;
};

/** A public key (D, c, a) as a value: copyable and movable, compared by
 * its members. */
class [[nodiscard]] public_key {
public:
    /** Reads the key file at path (elgamal_pubk_read's checks).
     * Throws: error (KOLVANE_ERR_OPEN with the reason, KOLVANE_ERR_MEMBER). */
    [[nodiscard]] static public_key read_file(context &ctx, const std::string &path) {
        public_key k;
        detail::check(ctx.get(), kolvane_elgamal_pubk_read(ctx.get(), &k.k_, path.c_str()));
        return k;
    }
    /** Reads the key from its text, as a key file holds it.
     * Throws: error (KOLVANE_ERR_MEMBER, KOLVANE_ERR_MEMORY). */
    [[nodiscard]] static public_key read_buffer(context &ctx, std::string_view text) {
        public_key k;
        detail::check(ctx.get(), kolvane_elgamal_pubk_read_buffer(ctx.get(), &k.k_, text.data(), text.size()));
        return k;
    }

    /** A copy of o. */
    public_key(const public_key &o) : public_key() { assign(o); }
    /** Takes over the integers of o, which is left all 0 (only to be assigned to or destroyed). */
    public_key(public_key &&o) noexcept : public_key() { swap(o); }
    /** Makes this a copy of o. */
    public_key &operator=(const public_key &o) {
        if (this != &o) assign(o);
        return *this;
    }
    /** Exchanges the values of this and o. */
    public_key &operator=(public_key &&o) noexcept {
        swap(o);
        return *this;
    }
    ~public_key() { elgamal_pubk_clear(&k_); }

    /** Writes the key file at path, atomically (elgamal_pubk_write).
     * Throws: error (KOLVANE_ERR_OPEN, KOLVANE_ERR_WRITE). */
    void write_file(context &ctx, const std::string &path) const {
        detail::check(ctx.get(), kolvane_elgamal_pubk_write(ctx.get(), &k_, path.c_str()));
    }
    /** Returns: the key's text, as its file holds it. */
    [[nodiscard]] std::string to_text(context &ctx) const {
        const std::size_t bound = 64 + detail::digits(k_.D) + detail::digits(k_.c.a) + detail::digits(k_.c.b) +
                                  detail::digits(k_.a.a) + detail::digits(k_.a.b);
        return detail::text_of<std::string>(ctx.get(), bound, [&](char *text, std::size_t size, std::size_t *length) {
            return kolvane_elgamal_pubk_write_buffer(ctx.get(), text, size, length, &k_);
        });
    }
    /** Returns: "SHA256:" and the base64 of digest(). */
    [[nodiscard]] std::string fingerprint(context &ctx) const {
        char text[KOLVANE_FINGERPRINT_SIZE];
        detail::check(ctx.get(), kolvane_elgamal_pubk_fingerprint(ctx.get(), text, sizeof text, &k_));
        return text;
    }
    /** Returns: SHA-256 of the key's canonical bytes (elgamal_pubk_digest). */
    [[nodiscard]] std::array<std::byte, 32> digest() const {
        std::array<std::byte, 32> d;
        elgamal_pubk_digest(reinterpret_cast<std::uint8_t *>(d.data()), &k_);
        return d;
    }
    /** Returns: D, valid while the key lives unchanged. */
    [[nodiscard]] mpz_srcptr disc() const noexcept { return k_.D; }
    /** Returns: the C record. */
    [[nodiscard]] const elgamal_pubk &get() const noexcept { return k_; }

    /** Returns: whether D, c and a of both keys are equal. */
    [[nodiscard]] friend bool operator==(const public_key &x, const public_key &y) noexcept {
        return mpz_cmp(x.k_.D, y.k_.D) == 0 && mpz_cmp(x.k_.c.a, y.k_.c.a) == 0 && mpz_cmp(x.k_.c.b, y.k_.c.b) == 0 &&
               mpz_cmp(x.k_.a.a, y.k_.a.a) == 0 && mpz_cmp(x.k_.a.b, y.k_.a.b) == 0;
    }

private:
    friend class key_pair;
    public_key() { elgamal_pubk_init(&k_); }
    void assign(const public_key &o) {
        mpz_set(k_.D, o.k_.D);
        mpz_set(k_.c.a, o.k_.c.a);
        mpz_set(k_.c.b, o.k_.c.b);
        mpz_set(k_.a.a, o.k_.a.a);
        mpz_set(k_.a.b, o.k_.a.b);
    }
    void swap(public_key &o) noexcept {
        mpz_swap(k_.D, o.k_.D);
        mpz_swap(k_.c.a, o.k_.c.a);
        mpz_swap(k_.c.b, o.k_.c.b);
        mpz_swap(k_.a.a, o.k_.a.a);
        mpz_swap(k_.a.b, o.k_.a.b);
    }
    elgamal_pubk k_;
};

inline group::group(context &ctx, const public_key &k) : group(ctx, k.disc()) {}

/** A key pair: the private exponent, only ever held with the public key it
 * belongs to (a = c^x, checked when a pair is read from two texts).
 * Move-only; the exponent is wiped when released. */
class [[nodiscard]] key_pair {
public:
    /** A new pair with |D| of about bits bits (elgamal_keygen).
     * Throws: error (KOLVANE_ERR_SIZE, KOLVANE_ERR_RANDOM). */
    [[nodiscard]] static key_pair generate(context &ctx, std::int32_t bits) {
        key_pair p;
        detail::check(ctx.get(), kolvane_elgamal_keygen(ctx.get(), bits, &p.pub_.k_, p.priv_));
        return p;
    }
    /** Reads both keys from a private key file that carries its public key
     * (elgamal_keypair_read, which checks the pair). */
    [[nodiscard]] static key_pair read_file(context &ctx, const std::string &priv_path) {
        key_pair p;
        detail::check(ctx.get(), kolvane_elgamal_keypair_read(ctx.get(), &p.pub_.k_, p.priv_, priv_path.c_str()));
        return p;
    }
    /** Reads the public key file and the private key file, and checks that
     * they are one pair.
     * Throws: error (the readers' codes; KOLVANE_ERR_KEY, "Cannot load file
     * <priv_path>: its keys do not match!", for two keys that are not a
     * pair). */
    [[nodiscard]] static key_pair read_files(context &ctx, const std::string &pub_path, const std::string &priv_path) {
        key_pair p;
        detail::check(ctx.get(), kolvane_elgamal_pubk_read(ctx.get(), &p.pub_.k_, pub_path.c_str()));
        detail::check(ctx.get(), kolvane_elgamal_privk_read(ctx.get(), p.priv_, priv_path.c_str()));
        p.check_pair(ctx, "Cannot load file " + priv_path + ": its keys do not match!");
        return p;
    }
    /** The pair from the texts of its public and private key files, checked
     * as read_files does ("Cannot load a key pair whose keys do not
     * match!"). */
    [[nodiscard]] static key_pair read_buffers(context &ctx, std::string_view pub_text, std::string_view priv_text) {
        key_pair p;
        detail::check(ctx.get(),
                      kolvane_elgamal_pubk_read_buffer(ctx.get(), &p.pub_.k_, pub_text.data(), pub_text.size()));
        detail::check(ctx.get(),
                      kolvane_elgamal_privk_read_buffer(ctx.get(), p.priv_, priv_text.data(), priv_text.size()));
        p.check_pair(ctx, "Cannot load a key pair whose keys do not match!");
        return p;
    }

    /** Takes over the handle of other, which is left empty (only to be assigned to or destroyed). */
    key_pair(key_pair &&o) noexcept : pub_(std::move(o.pub_)), priv_(std::exchange(o.priv_, nullptr)) {}
    /** Exchanges the handles of this and other. */
    key_pair &operator=(key_pair &&o) noexcept {
        pub_ = std::move(o.pub_);
        std::swap(priv_, o.priv_);
        return *this;
    }
    key_pair(const key_pair &) = delete;
    key_pair &operator=(const key_pair &) = delete;
    ~key_pair() { elgamal_privk_free(priv_); }

    /** Writes both files together, both replaced or neither
     * (elgamal_keypair_write; flags KOLVANE_PAIR_*). */
    void write_files(context &ctx, const std::string &pub_path, const std::string &priv_path,
                     unsigned flags = 0) const {
        detail::check(ctx.get(), kolvane_elgamal_keypair_write(ctx.get(), &pub_.k_, priv_, pub_path.c_str(),
                                                               priv_path.c_str(), flags));
    }
    /** Returns: the private key's text, as its file holds it, in storage
     * wiped when released. */
    [[nodiscard]] secret_string private_text(context &ctx) const {
        const std::size_t bound = 48 + detail::digits(priv_->a);
        return detail::text_of<secret_string>(ctx.get(), bound, [&](char *text, std::size_t size, std::size_t *length) {
            return kolvane_elgamal_privk_write_buffer(ctx.get(), text, size, length, priv_);
        });
    }
    /** Returns: the public key. */
    [[nodiscard]] const kolvane::public_key &public_key() const noexcept { return pub_; }
    /** Returns: the C record of the private key (NULL once moved from). */
    [[nodiscard]] const elgamal_privk *private_key() const noexcept { return priv_; }

private:
    key_pair() : priv_(elgamal_privk_new()) {
        if (!priv_) throw error(KOLVANE_ERR_MEMORY, "Cannot allocate a key!", 0);
    }
    // a = c^x, tested as decryption tests it (by the exponentiation for
    // secret exponents, remembered by the context): a ciphertext of the
    // public key must decrypt.
    void check_pair(context &ctx, const std::string &message) const {
        elgamal_enc e;
        elgamal_enc_init(&e);
        const std::uint8_t zeros[20] = {};
        std::uint8_t back[20];
        int status = kolvane_elgamal_encrypt(ctx.get(), &pub_.k_, zeros, &e);
        const bool failed = status == 0 && kolvane_elgamal_decrypt(ctx.get(), &pub_.k_, priv_, &e, back) != 0;
        elgamal_enc_clear(&e);
        if (status != 0 && status != KOLVANE_ERR_KEY) detail::fail(ctx.get(), status);
        if (status != 0 || failed) throw error(KOLVANE_ERR_KEY, message, 0);
    }

    kolvane::public_key pub_;
    elgamal_privk *priv_;
};

/** A sealer of a stream to a public key, fed in pieces: header() first,
 * then what update() and final() return.  Move-only. */
class [[nodiscard]] sealer {
public:
    /** Throws: error (KOLVANE_ERR_KEY, KOLVANE_ERR_MEMORY, KOLVANE_ERR_RANDOM). */
    [[nodiscard]] sealer(context &ctx, const public_key &k) : ctx_(ctx.get()), header_(KOLVANE_SEAL_HEADER_MAX) {
        std::size_t length = 0;
        detail::check(ctx_, kolvane_elgamal_sealer_new(ctx_, &s_, detail::bytes(header_), header_.size(), &length,
                                                       &k.get()));
        header_.resize(length);
        header_.shrink_to_fit();
    }
    /** Takes over the handle of other, which is left empty (only to be assigned to or destroyed). */
    sealer(sealer &&o) noexcept
        : ctx_(o.ctx_), s_(std::exchange(o.s_, nullptr)), header_(std::move(o.header_)) {}
    /** Exchanges the handles of this and other. */
    sealer &operator=(sealer &&o) noexcept {
        ctx_ = o.ctx_;
        std::swap(s_, o.s_);
        std::swap(header_, o.header_);
        return *this;
    }
    sealer(const sealer &) = delete;
    sealer &operator=(const sealer &) = delete;
    ~sealer() { elgamal_sealer_free(s_); }

    /** Returns: the stream's header, to be written before anything else. */
    [[nodiscard]] const std::vector<std::byte> &header() const noexcept { return header_; }
    /** Returns: the sealed chunks that in completes (perhaps none). */
    [[nodiscard]] std::vector<std::byte> update(std::span<const std::byte> in) {
        std::vector<std::byte> out(KOLVANE_SEAL_UPDATE_MAX(in.size()));
        std::size_t length = 0;
        detail::check(ctx_, elgamal_sealer_update(s_, detail::bytes(out), out.size(), &length, detail::bytes(in),
                                                  in.size()));
        out.resize(length);
        return out;
    }
    /** Returns: the final chunk; the sealer is finished.
     * Throws: error (KOLVANE_ERR_SIZE) when already finished. */
    [[nodiscard]] std::vector<std::byte> final() {
        std::vector<std::byte> out(KOLVANE_SEAL_FINAL_MAX);
        std::size_t length = 0;
        detail::check(ctx_, elgamal_sealer_final(s_, detail::bytes(out), out.size(), &length));
        out.resize(length);
        return out;
    }

private:
    kolvane_context *ctx_;
    elgamal_sealer *s_ = nullptr;
    std::vector<std::byte> header_;
};

/** An opener of a stream sealed to a key pair, fed in pieces.  What update()
 * returns is authenticated chunk by chunk, but the stream is whole only
 * when final() returns: after a failure, throw away everything returned.
 * Move-only. */
class [[nodiscard]] opener {
public:
    /** Throws: error (KOLVANE_ERR_KEY, KOLVANE_ERR_MEMORY). */
    [[nodiscard]] opener(context &ctx, const key_pair &k) : ctx_(ctx.get()) {
        detail::check(ctx_, kolvane_elgamal_opener_new(ctx_, &o_, &k.public_key().get(), k.private_key()));
    }
    /** Takes over the handle of other, which is left empty (only to be assigned to or destroyed). */
    opener(opener &&o) noexcept : ctx_(o.ctx_), o_(std::exchange(o.o_, nullptr)) {}
    /** Exchanges the handles of this and other. */
    opener &operator=(opener &&o) noexcept {
        ctx_ = o.ctx_;
        std::swap(o_, o.o_);
        return *this;
    }
    opener(const opener &) = delete;
    opener &operator=(const opener &) = delete;
    ~opener() { elgamal_opener_free(o_); }

    /** Returns: the plaintext of the chunks that in completes.
     * Throws: error (KOLVANE_ERR_FORMAT, KOLVANE_ERR_AUTH). */
    [[nodiscard]] std::vector<std::byte> update(std::span<const std::byte> in) {
        std::vector<std::byte> out(KOLVANE_OPEN_UPDATE_MAX(in.size()));
        std::size_t length = 0;
        detail::check(ctx_, elgamal_opener_update(o_, detail::bytes(out), out.size(), &length, detail::bytes(in),
                                                  in.size()));
        out.resize(length);
        return out;
    }
    /** Returns: the last chunk's plaintext; the stream is genuine.
     * Throws: error (KOLVANE_ERR_FORMAT, KOLVANE_ERR_AUTH). */
    [[nodiscard]] std::vector<std::byte> final() {
        std::vector<std::byte> out(KOLVANE_OPEN_FINAL_MAX);
        std::size_t length = 0;
        detail::check(ctx_, elgamal_opener_final(o_, detail::bytes(out), out.size(), &length));
        out.resize(length);
        return out;
    }

private:
    kolvane_context *ctx_;
    elgamal_opener *o_ = nullptr;
};

/** Returns: in sealed to k (elgamal_seal_buffer).
 * Throws: error (KOLVANE_ERR_KEY, KOLVANE_ERR_RANDOM, KOLVANE_ERR_MEMORY). */
[[nodiscard]] inline std::vector<std::byte> seal(context &ctx, const public_key &k, std::span<const std::byte> in) {
    std::vector<std::byte> out(KOLVANE_SEALED_SIZE(in.size()));
    std::size_t length = 0;
    detail::check(ctx.get(), kolvane_elgamal_seal_buffer(ctx.get(), detail::bytes(out), out.size(), &length,
                                                         detail::bytes(in), in.size(), &k.get()));
    out.resize(length);
    return out;
}

/** Returns: the plaintext of the sealed stream in (elgamal_open_buffer);
 * nothing of it when the stream is refused.
 * Throws: error (KOLVANE_ERR_FORMAT, KOLVANE_ERR_AUTH, KOLVANE_ERR_KEY). */
[[nodiscard]] inline std::vector<std::byte> open(context &ctx, const key_pair &k, std::span<const std::byte> in) {
    std::vector<std::byte> out(KOLVANE_OPENED_SIZE(in.size()));
    std::size_t length = 0;
    detail::check(ctx.get(), kolvane_elgamal_open_buffer(ctx.get(), detail::bytes(out), out.size(), &length,
                                                         detail::bytes(in), in.size(), &k.public_key().get(),
                                                         k.private_key()));
    out.resize(length);
    return out;
}

}  // namespace kolvane

namespace std {
/** kolvane::errc is an error code enumeration. */
template <>
struct is_error_code_enum<kolvane::errc> : true_type {};
}  // namespace std

#endif
