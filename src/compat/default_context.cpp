// The names without a context: the default context's exported integers
// and random state, and every operation's form that works in the default
// context and its group (current_disc, nucomp_bound).  The library's
// operations are the context forms; nothing else forwards to them, so
// each row below is the whole of its operation's default form.
#include <cstdint>
#include <initializer_list>

#include "base/check.h"
#include "base/error.h"
#include "base/random.h"
#include "classgroup/context.h"
#include "classgroup/nucomp.h"
#include "classgroup/regular.h"
#include "elgamal/precomp.h"
#include "kolvane/classgroup.h"
#include "kolvane/context.h"
#include "kolvane/elgamal.h"
#include "kolvane/seal.h"

// The default context's state that programs read and set directly.
// rand_state starts lazy (base/random.h): no memory and no system call
// before it is first used.
mpz_t current_disc;
// Second half of the default group's state: the group forms below hand it on with the
// discriminant, and disc_compute_bound is the entry that has it computed from that group.
mpz_t nucomp_bound;
// Landing place for the two disc_generate_current functions. It is kept apart from current_disc so
// that a generation that fails returns before the discriminant in use has been touched. Both
// functions share it, so it holds the outcome of the latest call to either.
mpz_t generated_disc;
// The braces follow GMP's layout: an array of one struct, made of the seed (itself an array of one
// integer), the algorithm tag and a union holding a pointer. The seed has no allocated limbs and
// size 0, so it owns no heap memory. The pointer slot carries the table of functions GMP calls
// through, here the lazy ones; the const_cast is needed because GMP declares that slot as a
// pointer to non-const. Every value is a constant, so the state is ready before any startup code
// runs.
gmp_randstate_t rand_state = {{{{0, 0, &kolvane::zero_limb}},
                               GMP_RAND_ALG_DEFAULT,
                               {const_cast<kolvane::random_functions *>(&kolvane::lazy_random_functions)}}};

// mpz_init asks for no memory (GMP 6.2 on), so nothing but these three
// assignments runs at load.
KOLVANE_STARTUP(context_startup) {
    // An mpz_t is an array of one and decays to a pointer, so the list holds the addresses of the
    // globals and the loop initialises the integers themselves, not copies. rand_state is absent
    // because its initialiser above already makes it usable.
    for (mpz_ptr x : {current_disc, nucomp_bound, generated_disc}) mpz_init(x);
}

// Operations on the default context and its group: result, name,
// parameters, and the arguments passed on after the context and the group
// to kolvane_<name>.
#define KOLVANE_GROUP_FORMS(X)                                                                  \
    X(void, qform_set_unit, (qform * r), (r))                                                   \
    X(void, qform_inverse, (qform * r, const qform *f), (r, f))                                 \
    X(int, qform_is_valid, (const qform *f), (f))                                               \
    X(void, qform_reduce, (qform * r, const qform *f), (r, f))                                  \
    X(void, qform_compose_classic, (qform * r, const qform *f1, const qform *f2), (r, f1, f2))  \
    X(void, qform_square_classic, (qform * r, const qform *f), (r, f))                          \
    X(void, qform_compose, (qform * r, const qform *f1, const qform *f2), (r, f1, f2))          \
    X(void, qform_square, (qform * r, const qform *f), (r, f))                                  \
    X(void, qform_pow, (qform * result, const qform *base, const mpz_t e), (result, base, e))   \
    X(void, qform_pow_binary, (qform * result, const qform *base, const mpz_t e),               \
      (result, base, e))                                                                        \
    X(void, qform_random, (qform * result), (result))

// Operations on the default context alone, as above without the group.
#define KOLVANE_CONTEXT_FORMS(X)                                                                \
    X(void, qform_normalize_reduce, (qform * r, const mpz_t a, const mpz_t b, mpz_t c),         \
      (r, a, b, c))                                                                             \
    X(int, sqrt_mod_prime, (mpz_t root, const mpz_t a, const mpz_t p), (root, a, p))            \
    X(int, disc_generate_pq, (mpz_t D, uint32_t bits), (D, bits))                               \
    X(int, disc_generate_prime, (mpz_t D, uint32_t bits), (D, bits))                            \
    X(int, qform_read_buffer, (qform * f, const char *text, size_t length), (f, text, length))  \
    X(int, qform_write_buffer, (char *text, size_t size, size_t *length, const qform *f),       \
      (text, size, length, f))                                                                  \
    X(int, elgamal_keygen, (int32_t bit_size, elgamal_pubk * pubk, elgamal_privk * privk),      \
      (bit_size, pubk, privk))                                                                  \
    X(int, elgamal_encrypt,                                                                     \
      (const elgamal_pubk *pubk, const uint8_t message[20], elgamal_enc *enc),                  \
      (pubk, message, enc))                                                                     \
    X(int, elgamal_encrypt_precomp,                                                             \
      (const elgamal_precomp *t, const uint8_t message[20], elgamal_enc *enc), (t, message, enc)) \
    X(int, elgamal_decrypt,                                                                     \
      (const elgamal_pubk *pubk, const elgamal_privk *privk, const elgamal_enc *enc,            \
       uint8_t message[20]),                                                                    \
      (pubk, privk, enc, message))                                                              \
    X(elgamal_precomp *, elgamal_precomp_new, (const elgamal_pubk *pubk), (pubk))               \
    X(int, elgamal_pubk_fingerprint, (char *text, size_t size, const elgamal_pubk *k),          \
      (text, size, k))                                                                          \
    X(int, elgamal_pubk_write_line,                                                             \
      (char *text, size_t size, size_t *length, const elgamal_pubk *k), (text, size, length, k)) \
    X(int, elgamal_pubk_read_line, (elgamal_pubk * k, const char *text, size_t length),         \
      (k, text, length))                                                                        \
    X(int, elgamal_pubk_write, (const elgamal_pubk *k, const char *path), (k, path))            \
    X(int, elgamal_privk_write, (const elgamal_privk *k, const char *path), (k, path))          \
    X(int, elgamal_pubk_read, (elgamal_pubk * k, const char *path), (k, path))                  \
    X(int, elgamal_privk_read, (elgamal_privk * k, const char *path), (k, path))                \
    X(int, elgamal_pubk_read_buffer, (elgamal_pubk * k, const char *text, size_t length),       \
      (k, text, length))                                                                        \
    X(int, elgamal_privk_read_buffer, (elgamal_privk * k, const char *text, size_t length),     \
      (k, text, length))                                                                        \
    X(int, elgamal_pubk_write_buffer,                                                           \
      (char *text, size_t size, size_t *length, const elgamal_pubk *k), (text, size, length, k)) \
    X(int, elgamal_privk_write_buffer,                                                          \
      (char *text, size_t size, size_t *length, const elgamal_privk *k), (text, size, length, k)) \
    X(int, elgamal_keypair_open,                                                                \
      (elgamal_keypair_file * *f, const char *pub_path, const char *priv_path, unsigned flags), \
      (f, pub_path, priv_path, flags))                                                          \
    X(int, elgamal_keypair_write,                                                               \
      (const elgamal_pubk *pubk, const elgamal_privk *privk, const char *pub_path,              \
       const char *priv_path, unsigned flags),                                                  \
      (pubk, privk, pub_path, priv_path, flags))                                                \
    X(int, elgamal_keypair_read,                                                                \
      (elgamal_pubk * pubk, elgamal_privk * privk, const char *priv_path),                      \
      (pubk, privk, priv_path))                                                                 \
    X(int, elgamal_private_file_write,                                                          \
      (const elgamal_pubk *pubk, const elgamal_privk *privk, const char *path,                  \
       const elgamal_passphrase *p),                                                            \
      (pubk, privk, path, p))                                                                   \
    X(int, elgamal_keypair_read_passphrase,                                                     \
      (elgamal_pubk * pubk, elgamal_privk * privk, const char *priv_path,                       \
       const char *passphrase, size_t length),                                                  \
      (pubk, privk, priv_path, passphrase, length))                                             \
    X(int, elgamal_enc_write, (const elgamal_enc *e, const char *path), (e, path))              \
    X(int, elgamal_enc_read, (elgamal_enc * e, const char *path), (e, path))                    \
    X(int, elgamal_enc_read_buffer, (elgamal_enc * e, const char *text, size_t length),         \
      (e, text, length))                                                                        \
    X(int, elgamal_enc_write_buffer,                                                            \
      (char *text, size_t size, size_t *length, const elgamal_enc *e), (text, size, length, e)) \
    X(int, elgamal_sealer_new,                                                                  \
      (elgamal_sealer * *s, uint8_t * header, size_t size, size_t * length,                     \
       const elgamal_pubk *pubk),                                                               \
      (s, header, size, length, pubk))                                                          \
    X(int, elgamal_sealer_new_precomp,                                                          \
      (elgamal_sealer * *s, uint8_t * header, size_t size, size_t * length,                     \
       const elgamal_precomp *t),                                                               \
      (s, header, size, length, t))                                                             \
    X(int, elgamal_sealer_new_multi,                                                            \
      (elgamal_sealer * *s, uint8_t * header, size_t size, size_t * length,                     \
       const elgamal_pubk *const *keys, size_t count),                                          \
      (s, header, size, length, keys, count))                                                   \
    X(int, elgamal_seal_fd_multi,                                                               \
      (const elgamal_pubk *const *keys, size_t count, int in_fd, int out_fd),                   \
      (keys, count, in_fd, out_fd))                                                             \
    X(int, elgamal_seal_file_multi,                                                             \
      (const elgamal_pubk *const *keys, size_t count, int in_fd, const char *path),             \
      (keys, count, in_fd, path))                                                               \
    X(int, elgamal_opener_new,                                                                  \
      (elgamal_opener * *o, const elgamal_pubk *pubk, const elgamal_privk *privk),              \
      (o, pubk, privk))                                                                         \
    X(int, elgamal_seal_fd, (const elgamal_pubk *pubk, int in_fd, int out_fd),                  \
      (pubk, in_fd, out_fd))                                                                    \
    X(int, elgamal_seal_fd_precomp, (const elgamal_precomp *t, int in_fd, int out_fd),          \
      (t, in_fd, out_fd))                                                                       \
    X(int, elgamal_open_fd,                                                                     \
      (const elgamal_pubk *pubk, const elgamal_privk *privk, int in_fd, int out_fd),            \
      (pubk, privk, in_fd, out_fd))                                                             \
    X(int, elgamal_input_open, (int *fd, const char *path), (fd, path))                         \
    X(int, elgamal_seal_file, (const elgamal_pubk *pubk, int in_fd, const char *path),          \
      (pubk, in_fd, path))                                                                      \
    X(int, elgamal_open_file,                                                                   \
      (const elgamal_pubk *pubk, const elgamal_privk *privk, int in_fd, const char *path),      \
      (pubk, privk, in_fd, path))                                                               \
    X(int, elgamal_seal_file_precomp, (const elgamal_precomp *t, int in_fd, const char *path),  \
      (t, in_fd, path))                                                                         \
    X(int, elgamal_seal_buffer,                                                                 \
      (uint8_t * out, size_t size, size_t *length, const uint8_t *in, size_t in_length,         \
       const elgamal_pubk *pubk),                                                               \
      (out, size, length, in, in_length, pubk))                                                 \
    X(int, elgamal_open_buffer,                                                                 \
      (uint8_t * out, size_t size, size_t *length, const uint8_t *in, size_t in_length,         \
       const elgamal_pubk *pubk, const elgamal_privk *privk),                                   \
      (out, size, length, in, in_length, pubk, privk))

// The writers and readers that end the process on a failure, after their
// message: result-returning form, record type, record parameter.
#define KOLVANE_EXITING_FORMS(X)                                   \
    X(elgamal_pubk_save, elgamal_pubk_write, const elgamal_pubk)   \
    X(elgamal_privk_save, elgamal_privk_write, const elgamal_privk) \
    X(elgamal_enc_save, elgamal_enc_write, const elgamal_enc)      \
    X(elgamal_pubk_load, elgamal_pubk_read, elgamal_pubk)          \
    X(elgamal_privk_load, elgamal_privk_read, elgamal_privk)       \
    X(elgamal_enc_load, elgamal_enc_read, elgamal_enc)

// Strips the parentheses from a row's argument list. A row must write (r, f) in parentheses so
// that its comma does not split the row into further macro arguments. Placed before that list,
// this macro turns it back into r, f when the expansion is scanned again. Without it, (r, f) would
// reach the call as one comma expression, which passes f alone.
#define KOLVANE_UNPAREN(...) __VA_ARGS__
// The row for qform_square becomes void qform_square(qform *r, const qform *f) { return
// kolvane_qform_square(default_context(), default_group(), r, f); } with the kolvane:: qualifiers
// left out here. C++ lets a void function return a void expression, so the same body serves rows
// with and without a result. The argument names in a row must match its parameter names, since
// both are pasted as text.
#define KOLVANE_GROUP_FORM(result, name, params, args)                                 \
    result name params {                                                               \
        return kolvane_##name(kolvane::default_context(), kolvane::default_group(),    \
                              KOLVANE_UNPAREN args);                                   \
    }
// As the group form, less the group: sqrt_mod_prime(root, a, p) calls
// kolvane_sqrt_mod_prime(default_context(), root, a, p). The result type comes from the row and is
// passed through unchanged, be it a status or a pointer as for elgamal_precomp_new. An operation
// whose context form takes a group belongs in the other list, or its call here would be one
// argument short.
#define KOLVANE_CONTEXT_FORM(result, name, params, args)                           \
    result name params {                                                           \
        return kolvane_##name(kolvane::default_context(), KOLVANE_UNPAREN args);   \
    }
// Here returning is the name of a default form from the context list, so elgamal_pubk_save(k,
// path) runs elgamal_pubk_write(k, path) and gives its status to exit_on_failure together with the
// default context's error record. The function itself is void: a caller that wants to handle a
// failure has to use the returning form. The record column carries the const, present for the
// savers, which read the record, and absent for the loaders, which fill it.
#define KOLVANE_EXITING_FORM(name, returning, record)                              \
    void name(record *k, const char *path) {                                       \
        kolvane::exit_on_failure(kolvane::default_context()->error, returning(k, path)); \
    }

extern "C" {

// These three lines generate the definitions, inside extern "C" so that the names stay unmangled.
// The lists depend on one another: elgamal_enc_load from the third calls elgamal_enc_read, which
// the second defines. Renaming a row in the context list therefore means looking for it in the
// exiting list as well.
KOLVANE_GROUP_FORMS(KOLVANE_GROUP_FORM)
KOLVANE_CONTEXT_FORMS(KOLVANE_CONTEXT_FORM)
KOLVANE_EXITING_FORMS(KOLVANE_EXITING_FORM)

int kolvane_set_workers(unsigned workers) {
    // Written by hand because the row macros derive kolvane_name from name, while here both names
    // already have the prefix. Accepts 1 or 2; 0 or 3 is refused with a message left in the
    // default context's error record. Going to 1 joins the second thread, and asking for 2 again
    // in the same process keeps the one already running. Other contexts are unaffected.
    return kolvane_context_set_workers(kolvane::default_context(), workers);
}

// Changes the discriminant under every group form above at once. Forms made under the earlier
// discriminant do not belong to the new group and must not be mixed with new ones. There is no
// status to test. The worker's compute makes the same set_current_disc call before an
// exponentiation and takes no separate step for the bound.
void disc_set_current(const mpz_t D) { kolvane::set_current_disc(kolvane::default_context(), D); }

// Copies the value, so out must already be initialised, and it keeps its value when the current
// discriminant changes later.
void disc_get_current(mpz_t out) { mpz_set(out, kolvane::default_group()->D); }

// Takes no discriminant as a parameter: the group is its sole input, so the discriminant has to be
// in place before the call. The status of compute_bound is returned as it is.
int disc_compute_bound(void) { return kolvane::compute_bound(&kolvane::default_context()->group); }

// The current discriminant is the default context's: a context works in
// groups instead.
int disc_generate_current_pq(uint32_t bits) {
    // A non-zero status leaves here, before disc_set_current, so after a failure the default group
    // still has its previous discriminant and existing forms remain usable.
    if (const int status = disc_generate_pq(generated_disc, bits)) return status;
    // Reached once generation has succeeded. generated_disc is passed as a const operand and still
    // holds the new discriminant afterwards, until the next generation overwrites it.
    disc_set_current(generated_disc);
    // disc_set_current reports nothing, so this 0 stands for the success of the generation.
    return 0;
}

// Differs from the pq variant in the generator alone; the order of generating, testing and then
// installing has the same purpose.
int disc_generate_current_prime(uint32_t bits) {
    // Writes to the same generated_disc as the pq variant, so a caller who wants to keep an
    // earlier discriminant must copy it first.
    if (const int status = disc_generate_prime(generated_disc, bits)) return status;
    disc_set_current(generated_disc);
    return 0;
}

// Returns what the error record holds without making a copy, so text that must outlive later
// operations on the default context has to be copied by the caller. A failure in another context
// is recorded in that context and does not show here.
const char *kolvane_error_message(void) { return kolvane::default_context()->error.message; }

// Comes from the same record as the message; read the two together, with no operation on the
// default context in between, if they are to describe the same failure.
int kolvane_error_reason(void) { return kolvane::default_context()->error.reason; }

}  // extern "C"

// The library's own steps on the default context, for the tests and the
// benchmarks, which compare them with the exported operations.
namespace kolvane {

// R1, C1, R0 and C0 are modified in place and must be initialised integers; A and k are const.
void partial_euclid(mpz_t R1, mpz_t C1, mpz_t R0, mpz_t C0, const mpz_t A, const mpz_t k) {
    // The two leading arguments select the longer overload, so this is a forward and not a
    // recursion. The wrappers below work the same way.
    partial_euclid(default_context(), default_group(), R1, C1, R0, C0, A, k);
}

// f1 and f2 must be forms of the default group's discriminant. To compare the outcome with
// qform_compose_classic, which ends in a reduction, compare reduced forms: a class of positive
// definite forms has exactly one, whichever formula led to it.
void nucomp(qform *r, const qform *f1, const qform *f2) {
    nucomp(default_context(), default_group(), r, f1, f2);
}

// Acts on the default context; scratch belonging to a context that a program created itself has to
// be wiped through the overload that takes one.
void wipe_composition_scratch() { wipe_composition_scratch(default_context()); }

// count and width must be the values the table was flattened with, since the position of an entry
// is computed from them. With width 5, an entry needs 2·5 + 2 = 12 limbs, rounded up to a stride
// of 16, so entry 3 starts at limb 48; another width would read across entries.
void select_form(qform *r, const mp_limb_t *table, size_t count, size_t width, size_t index,
                 unsigned negate) {
    select_form(default_context(), r, table, count, width, index, negate);
}

// Offers no start parameter, so the longer overload takes its default of nullptr and the result is
// plain base^e. A bits value below the length of |e| does not truncate the exponent, but the
// sequence of operations then follows the real length, so pass the public bound. As an example of
// the cost, a window of 4 at 256 bits gives 64 digits: 4·63 + 1 = 253 squarings and 8 + 63 = 71
// compositions.
void qform_pow_regular(qform *result, const qform *base, const mpz_t e, size_t bits) {
    qform_pow_regular(default_context(), default_group(), result, base, e, bits);
}

// The table is tied to the default discriminant at the time of the call: after disc_set_current
// installs another one, the comb has to be built again. A comb of 6 rows and 2 blocks, for
// example, holds 2·2^5 = 64 entries. Test the result, since false means the entries could not be
// allocated and t must not go to comb_pow.
bool comb_build(comb_table *t, const qform *base, size_t bits) {
    return comb_build(default_context(), default_group(), t, base, bits);
}

// Requires 0 <= e < 2^bits for the bits t was built with, and the same discriminant as at the
// build. Digits of +-1 at successive powers of two add up to an odd number, as in 8 + 4 - 2 - 1 =
// 9, so the table alone cannot reach an even e; hence the base kept in t for a correction.
void comb_pow(qform *result, const comb_table *t, const mpz_t e) {
    comb_pow(default_context(), default_group(), result, t, e);
}

#ifdef KOLVANE_TESTING
// Ask before the next operation on the default context, which fills the same working integers
// again.
bool composition_scratch_is_wiped() { return composition_scratch_is_wiped(default_context()); }
// Does not cover the second worker, whose jobs run in a scratch context of their own;
// worker_scratch_is_wiped applies the context overload to that one.
bool regular_scratch_is_wiped() { return regular_scratch_is_wiped(default_context()); }
// A separate question from the two above: a test that wants the whole state of the default context
// after an encryption has to ask all three.
bool encryption_secrets_are_wiped() { return encryption_secrets_are_wiped(default_context()); }
#endif

}  // namespace kolvane
