/** \file
 * kolvane: hashed ElGamal in the class group of an imaginary quadratic
 * order.
 *
 * A public key is (D, c, a): the discriminant, a generator form c and the
 * public form a = c^x; the private key is the exponent x.  A ciphertext of
 * a 20-byte message m is (g, C) with g = c^k and C = m XOR SHA-1(a^k) for a
 * fresh random k.  Records belong to the caller, who initialises and
 * clears them; every operation overwrites the fields it fills.
 *
 * The 20-byte scheme is malleable and unauthenticated: a bit flipped in C
 * flips the same bit of the decrypted message, and decryption under a
 * wrong key or of a forged ciphertext returns 0 and unrelated bytes.  For
 * data of any length, authenticated, use sealing (seal.h, included here).
 *
 * Two forms of every operation: the context form, kolvane_elgamal_encrypt
 * (ctx, ...), works in the context ctx of context.h, so that any number of
 * threads may run at once, each with its own context, sharing keys and
 * tables they only read; the default form, elgamal_encrypt(...), works in
 * the default context, one thread at a time.  Both give the same results.
 * A context form takes the context first and then the arguments of the
 * default form in their order.  A handle made in a context (a key pair
 * being written, a sealer, an opener) records its later failures in that
 * context and is used where the context is.
 *
 * Arguments: Args:, Out: and In: name them.  The readers take their
 * record first, as the arithmetic of classgroup.h takes its results; key
 * generation, encryption and decryption keep their established order,
 * inputs first and the filled records last; the buffer writers take the
 * buffer first, its size and the length written next.
 *
 * Errors: an operation that checks its input returns 0 or one of the
 * KOLVANE_ERR_ codes of error.h and records the message of the failure in
 * its context (kolvane_error_message for the default context,
 * kolvane_context_error_message); it never ends the process.
 * elgamal_decrypt keeps its own 0 or 1 and records no message.  The exiting
 * file operations, elgamal_xxx_load and elgamal_xxx_save, are their
 * returning forms (_read, _write) plus printing that message and a line
 * feed to standard error and ending the process with exit status 1.
 *
 * Bounds: nothing from outside may exceed KOLVANE_MAX_DISC_BITS = 32768
 * bits of |D|, or the lower limit of a context
 * (kolvane_context_set_max_disc_bits), which takes its place in every
 * bound below.  The readers refuse, with their member's message, a D of
 * more bits, a form of a public key whose a or b has more bits than |D|, a
 * ciphertext's g whose a or b has more than KOLVANE_MAX_DISC_BITS bits
 * (the ciphertext knows no D) and a private exponent of more than
 * KOLVANE_MAX_DISC_BITS bits.  An integer of more than 9865 digits (those
 * of a KOLVANE_MAX_DISC_BITS-bit number, leading zeros included) is
 * refused at its first digit too many, the rest unread, and so is a value
 * of C of more than 19 characters.  Encryption and decryption refuse key
 * forms and a g beyond the same bound.  So no input costs more than a
 * small multiple of an ordinary decryption at the largest size; decryption
 * refuses a private exponent of more bits than its key's |D| (a generated
 * one has half as many).  Every key and ciphertext the library generates is
 * within these bounds.
 *
 * Weak keys: a key whose c or a is of order 1 or 2 in the class group (the
 * unit form, or a form whose reduced form has b = 0, b = a or a = c) gives
 * its messages away, as every power of such a form is itself or the unit;
 * the public-key reader (member c or a), encryption and precomputation
 * refuse it, and key generation never makes one.
 *
 * Secrets: the private exponent x and every ephemeral k are drawn from the
 * kernel's generator (getrandom), never from rand_state, so a child of
 * fork() never repeats its parent's; an operation that needs one returns
 * KOLVANE_ERR_RANDOM should the kernel refuse.  Their exponentiations make
 * the same operations for every exponent below the key's public bound,
 * and what held x, k or the shared form in the library's integers is
 * wiped before the call returns (doc/design.md, "Secrets").
 */
#ifndef KOLVANE_ELGAMAL_H
#define KOLVANE_ELGAMAL_H

#include <stddef.h>
#include <stdint.h>
#include "kolvane/export.h"
#include <gmp.h>
#include "kolvane/classgroup.h"
#include "kolvane/context.h"
#include "kolvane/sha1.h"
#include "kolvane/version.h"

#ifdef __cplusplus
extern "C" {
#endif

/** A public key (D, c, a). */
typedef struct elgamal_pubk  { mpz_t D; /**< the discriminant */ qform c; /**< the generator */
                               qform a; /**< the public form c^x */ } elgamal_pubk;
/** A private key: the exponent x, in a. */
typedef struct elgamal_privk { mpz_t a; /**< the private exponent x */ } elgamal_privk;
/** A ciphertext (g, C) of a 20-byte message. */
typedef struct elgamal_enc   { qform g; /**< c^k */ uint8_t C[20]; /**< message XOR SHA-1(a^k) */ } elgamal_enc;

/** \{ */
/** Initialise every integer of the record to 0, or release them all.
 * elgamal_privk_clear overwrites the exponent's storage with zeros before
 * releasing it; elgamal_enc_init and elgamal_enc_clear leave the bytes of
 * C alone. */
KOLVANE_API void elgamal_pubk_init(elgamal_pubk *k);
KOLVANE_API void elgamal_pubk_clear(elgamal_pubk *k);
KOLVANE_API void elgamal_privk_init(elgamal_privk *k);
KOLVANE_API void elgamal_privk_clear(elgamal_privk *k);
KOLVANE_API void elgamal_enc_init(elgamal_enc *e);
KOLVANE_API void elgamal_enc_clear(elgamal_enc *e);
/** \} */

/** \{ */
/** Handles, for a program that cannot allocate the records itself (a
 * language binding that knows no GMP structure sizes): a new record,
 * initialised (the bytes of C zero), and its release (clear, then free;
 * the exponent of a private key is wiped first).  Records travel in and
 * out as text (the _read_buffer and _write_buffer functions below).
 * Returns: the record, or NULL when memory runs out.  The _free functions
 *          take NULL. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT elgamal_pubk *elgamal_pubk_new(void);
KOLVANE_API void elgamal_pubk_free(elgamal_pubk *k);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT elgamal_privk *elgamal_privk_new(void);
KOLVANE_API void elgamal_privk_free(elgamal_privk *k);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT elgamal_enc *elgamal_enc_new(void);
KOLVANE_API void elgamal_enc_free(elgamal_enc *e);
/** \} */

/** Returns: D of k, for kolvane_group_new; valid while k lives.
 * In:   k. */
KOLVANE_API mpz_srcptr elgamal_pubk_disc(const elgamal_pubk *k);

/** \{ */
/** A new key pair of about bit_size bits of |D|: the private exponent x <-
 * floor(bit_size/2) bits from the kernel's generator plus 2, so 2 <= x <=
 * 2^floor(bit_size/2) + 1; D <- -p*q from disc_generate_pq(bit_size), made
 * current; c <- qform_random; the public form a <- c^x, by an
 * exponentiation whose operations depend only on the bound floor(bit_size/2)
 * + 1 on the length of x.  Should c or a be of order 1 or 2 (a fair chance
 * only in the class groups of the smallest sizes, below about 40 bits of
 * |D|), c, then x, is drawn again.  Every field of both records is
 * overwritten and D stays current.  Accepts bit_size from 5 (below, the
 * discriminant search never ends) to 16384 (above, it does not end in
 * practice).
 * Returns: 0; KOLVANE_ERR_SIZE for any other size, negative ones included,
 * without drawing and without touching the records; KOLVANE_ERR_RANDOM when
 * the kernel's generator fails, with pubk untouched and privk's exponent 0
 * (or, after a redraw, with the key half made: use neither record).  A
 * context's lower limit lowers the largest size to the limit less 4.
 * Args: ctx:  whose random state D and c are drawn from.
 * In:   bit_size.
 * Out:  pubk, privk. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_keygen(int32_t bit_size, elgamal_pubk *pubk, elgamal_privk *privk);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_keygen(kolvane_context *ctx, int32_t bit_size, elgamal_pubk *pubk,
                                                          elgamal_privk *privk);
/** \} */

/** \file
 * Key files.  A header line "Structure elgamal_pubk" or
 * "Structure elgamal_privk", then one line per member, integers in GMP's
 * decimal form and forms as "(a,b)":
 *     Structure elgamal_pubk        Structure elgamal_privk
 *     D: -23                        a: 1234
 *     c: (2,1)
 *     a: (3,-1)
 * A writer that cannot open its file fails with "Cannot open file %s!"
 * (KOLVANE_ERR_OPEN), one that cannot write, flush or put it in place with
 * "Cannot write file %s!" (KOLVANE_ERR_WRITE); a reader fails with
 * "Cannot open file %s!" (KOLVANE_ERR_OPEN) or with "Cannot load member
 * X!" (KOLVANE_ERR_MEMBER) for the first member it cannot read or
 * refuses.  A path
 * in a message shows a line feed as \\n and every other control character
 * as \\xHH; other bytes, a backslash included, appear as given.  The
 * readers accept the text by the rules of formatted input: white space
 * wherever the format has a blank or a line feed, "+" signs, leading
 * zeros, a missing header, anything after the last member.  They do not
 * make D current.
 *
 * The same texts travel through a caller's buffer: each reader has a
 * _read_buffer form that reads the length bytes of a text (which need not
 * end in a NUL; bytes after the last member are ignored as in a file),
 * with the same checks, bounds, codes and messages, and each writer a
 * _write_buffer form that writes the text the file would hold:
 * *length <- the bytes of the text (without the NUL); text <- the text and
 * a NUL when size >= *length + 1; otherwise KOLVANE_ERR_SIZE ("Cannot
 * write a text into a buffer of this size!"), text untouched (a size of 0
 * asks for the length alone).  A buffer that cannot be opened for reading
 * gives KOLVANE_ERR_MEMORY.  The file forms read and write through the
 * same code.
 *
 * Every writer replaces a regular file whole or not at all, and only the
 * file its path names when it is called.  It walks the path once, one
 * component at a time, without following a symbolic link it has not
 * judged (below), and does everything after that relative to the
 * directory the walk ended in, so that a component swapped meanwhile
 * cannot redirect the write: it writes a temporary file
 * ".<name>.<16 hexadecimal digits>" there (created exclusively; the
 * directory must be writable), flushes it to disk, renames it over the
 * name and flushes the directory.  On any failure the temporary file is
 * removed and the old file is as it was (but for a directory that cannot
 * be flushed after the rename: reported, with the new file in place); a
 * killed process may leave its temporary file behind, never a cut file.
 * A new file gets the ordinary access of new files; a replaced file keeps
 * its access where it was the caller's own, and gets the access of a new
 * file where another user owned it (owner and group become the writer's,
 * and a hard link to the old file keeps the old text).  A directory at the
 * path is refused, as is an existing file the caller could not open for
 * writing.  Devices, pipes and other files that are not regular are
 * written in place, as is whatever a link into /proc names (/dev/stdout,
 * /proc/self/fd/N).  One met at a path must be the caller's or root's:
 * another user's is refused (a trap laid at a key path, a reader
 * waiting), judged before it is opened and again once open; one reached
 * through the caller's own descriptor link in /proc is the caller's,
 * whoever made it (a user's terminal under sudo), one through another
 * process's is judged as one met at a path.  A regular file reached
 * through a link in /proc is emptied and written in place, and only when
 * it is the caller's own.  No replaced file passes on more than its
 * permission bits (never set-user-ID, set-group-ID or sticky).  A pipe
 * is opened without waiting: one without a reader is refused, not waited
 * for.
 *
 * A symbolic link in any component of the path, the last or a directory
 * on the way, is followed, link by link, only where the kernel's
 * protected-symlinks rule would follow it: the link is the caller's own,
 * or its directory is not both sticky and world-writable, or the
 * directory's owner owns the link.  Otherwise the writer fails with
 * "Cannot open file %s!" and changes nothing.  A followed link keeps
 * pointing where it did: the file it names is the one replaced (created,
 * for a link that names no file yet).  The readers walk their path by the
 * same rule and refuse another user's pipe, socket or device before
 * opening it ("Cannot open file %s!", EPERM), so none waits on a pipe
 * someone else made; the caller's own named pipe waits for its writer.
 *
 * kolvane_error_reason() gives the errno behind a failure: the system
 * call's (ENOENT, EACCES, ENOSPC, EFBIG, EIO, ...), ELOOP for a link that
 * is not followed, EPERM for a file of another user that is not written,
 * EISDIR for a directory, EEXIST for KOLVANE_ERR_EXISTS. */

/** \{ */
/** Writes k to path.
 * Returns: 0, KOLVANE_ERR_OPEN or KOLVANE_ERR_WRITE; on failure a file
 * already at path is as it was.
 * Args: ctx.
 * In:   k, path. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_pubk_write(const elgamal_pubk *k, const char *path);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_pubk_write(kolvane_context *ctx, const elgamal_pubk *k,
                                                              const char *path);
/** \} */

/** \{ */
/** Writes k to path with access for its owner alone: the new file has
 * access 0600 from its creation.  An existing file that another user owns
 * is refused and left exactly as it was.  Devices and pipes are written in
 * place without a change of access, but never a pipe that others may open
 * for reading (mode with a group or other read bit); a regular file
 * reached through a link into /proc is narrowed to 0600 and emptied in
 * place, or refused when another user owns it.  The exponent's digits pass
 * only through buffers of the library's, wiped before they are released.
 * Returns: 0, KOLVANE_ERR_OPEN or KOLVANE_ERR_WRITE; on failure a file
 * already at path is as it was.
 * Args: ctx.
 * In:   k, path. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_privk_write(const elgamal_privk *k, const char *path);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_privk_write(kolvane_context *ctx, const elgamal_privk *k,
                                                               const char *path);
/** \} */

/** \{ */
/** The texts of the keys into a caller's buffer, as the files hold them
 * (see above).
 * Returns: 0, or KOLVANE_ERR_SIZE (text untouched); KOLVANE_ERR_MEMORY
 *          when the private exponent's digits find no memory.
 * Args: ctx.
 * Out:  text (size bytes), length.
 * In:   k. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_pubk_write_buffer(char *text, size_t size, size_t *length,
                                                             const elgamal_pubk *k);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_pubk_write_buffer(kolvane_context *ctx, char *text,
                                                                     size_t size, size_t *length,
                                                                     const elgamal_pubk *k);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_privk_write_buffer(char *text, size_t size, size_t *length,
                                                              const elgamal_privk *k);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_privk_write_buffer(kolvane_context *ctx, char *text,
                                                                      size_t size, size_t *length,
                                                                      const elgamal_privk *k);
/** \} */

/** \{ */
/** elgamal_pubk_write and elgamal_privk_write, ending the process on
 * failure (default context only). */
KOLVANE_API void elgamal_pubk_save(const elgamal_pubk *k, const char *path);
KOLVANE_API void elgamal_privk_save(const elgamal_privk *k, const char *path);
/** \} */

/** \{ */
/** Reads k from path.  D must be negative, 0 or 1 (mod 4) and of at most
 * the limit's bits (KOLVANE_MAX_DISC_BITS; member D); c and a must be primitive
 * positive definite forms of D: a > 0, 4a divides b^2 - D, gcd(a, b, c) =
 * 1, a and b of no more bits than |D|, and of order above 2 (members c and
 * a).  The _buffer form reads the length bytes of text instead.  A text
 * that, after white space, starts with KOLVANE_PUBK_LINE_PREFIX is read
 * as elgamal_pubk_read_line reads a line (white space after it allowed).
 * Returns: 0, KOLVANE_ERR_OPEN (file), KOLVANE_ERR_MEMORY or
 * KOLVANE_ERR_MEMBER; KOLVANE_ERR_KEY for a one-line form refused as
 * elgamal_pubk_read_line refuses it; on failure k is left exactly as it
 * was.
 * Args: ctx:  where the message is recorded, whose limit applies.
 * Out:  k.
 * In:   path; text, length. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_pubk_read(elgamal_pubk *k, const char *path);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_pubk_read(kolvane_context *ctx, elgamal_pubk *k,
                                                             const char *path);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_pubk_read_buffer(elgamal_pubk *k, const char *text,
                                                            size_t length);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_pubk_read_buffer(kolvane_context *ctx, elgamal_pubk *k,
                                                                    const char *text, size_t length);
/** \} */

/** \{ */
/** Reads k from path; any integer of at most KOLVANE_MAX_DISC_BITS bits is
 * taken (decryption takes only those of no more bits than its key's |D|),
 * and anything after it ignored (so a private file that carries its
 * public key reads too).  The file is read through a buffer of the
 * library's (the context's), wiped before the call returns.  The _buffer
 * form reads the length bytes of text instead.
 * Returns: 0, KOLVANE_ERR_OPEN (file), KOLVANE_ERR_MEMORY (buffer) or
 * KOLVANE_ERR_MEMBER; on failure k is left exactly as it was.
 * Args: ctx.
 * Out:  k.
 * In:   path; text, length. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_privk_read(elgamal_privk *k, const char *path);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_privk_read(kolvane_context *ctx, elgamal_privk *k,
                                                              const char *path);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_privk_read_buffer(elgamal_privk *k, const char *text,
                                                             size_t length);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_privk_read_buffer(kolvane_context *ctx, elgamal_privk *k,
                                                                     const char *text, size_t length);
/** \} */

/** \{ */
/** elgamal_pubk_read and elgamal_privk_read, ending the process on failure
 * (default context only). */
KOLVANE_API void elgamal_pubk_load(elgamal_pubk *k, const char *path);
KOLVANE_API void elgamal_privk_load(elgamal_privk *k, const char *path);
/** \} */

/** digest <- SHA-256 of the key's canonical bytes: the hashing layouts
 * (hash_qform's) of D, then of c's a and b, then of a's a and b.  Reads k
 * as it is, unchecked; a form written otherwise (unreduced) gives another
 * digest, and the library's keys carry reduced forms.  Sealing binds the
 * stream's key to this digest.  It keeps no state: any thread may call
 * it. */
KOLVANE_API void elgamal_pubk_digest(uint8_t digest[32], const elgamal_pubk *k);

/** \{ */
/** text <- "SHA256:" and the unpadded standard base64 (43 characters) of
 * elgamal_pubk_digest(k), NUL-terminated: KOLVANE_FINGERPRINT_SIZE bytes
 * with the NUL.
 * Returns: 0, or KOLVANE_ERR_SIZE ("Cannot write a fingerprint into a
 * buffer this small!") when size < KOLVANE_FINGERPRINT_SIZE, text
 * untouched.
 * Args: ctx.
 * Out:  text (size bytes).
 * In:   k. */
#define KOLVANE_FINGERPRINT_SIZE 51
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_pubk_fingerprint(char *text, size_t size, const elgamal_pubk *k);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_pubk_fingerprint(kolvane_context *ctx, char *text, size_t size,
                                                                    const elgamal_pubk *k);
/** \} */

/** The prefix of a one-line public key: the scheme and the line's version. */
#define KOLVANE_PUBK_LINE_PREFIX "kolvane1:"

/** Room for the one-line form of any key the library reads, with the NUL. */
#define KOLVANE_PUBK_LINE_MAX \
    (sizeof KOLVANE_PUBK_LINE_PREFIX + (5 * (4 + 4 * ((KOLVANE_MAX_DISC_BITS + 31) / 32)) + 4 + 2) / 3 * 4)

/** \{ */
/** text <- k on one line, NUL-terminated: KOLVANE_PUBK_LINE_PREFIX, then
 * the unpadded URL-safe base64 of the key's canonical bytes (those
 * elgamal_pubk_digest hashes) followed by the first 4 bytes of that
 * digest, a checksum against typing and cutting.  About 970 characters at
 * the default size.
 * Returns: 0; KOLVANE_ERR_KEY for a key the reader would refuse;
 * KOLVANE_ERR_SIZE when size is less than the line and its NUL (at most
 * KOLVANE_PUBK_LINE_MAX); KOLVANE_ERR_MEMORY.
 * Args: ctx:  where a failure is recorded, whose limit applies.
 * Out:  text (size bytes); length: the line's characters, 0 on failure.
 * In:   k. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_pubk_write_line(char *text, size_t size, size_t *length,
                                                                   const elgamal_pubk *k);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_pubk_write_line(kolvane_context *ctx, char *text,
                                                                           size_t size, size_t *length,
                                                                           const elgamal_pubk *k);
/** \} */

/** \{ */
/** Reads k from the length bytes of text, a line as
 * elgamal_pubk_write_line writes it (one line feed after it allowed):
 * exactly that spelling, its checksum matching, and the key then held to
 * every check of elgamal_pubk_read.
 * Returns: 0; KOLVANE_ERR_KEY ("Cannot read a one-line public key: ...!")
 * for text that is not such a line or whose checksum does not match;
 * KOLVANE_ERR_MEMBER as elgamal_pubk_read_buffer for a key it refuses;
 * KOLVANE_ERR_MEMORY.  On failure k is left exactly as it was.
 * Args: ctx:  where a failure is recorded, whose limit applies.
 * Out:  k.
 * In:   text, length. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_pubk_read_line(elgamal_pubk *k, const char *text,
                                                                  size_t length);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_pubk_read_line(kolvane_context *ctx, elgamal_pubk *k,
                                                                          const char *text, size_t length);
/** \} */

/** \{ */
/** A key pair written together: both files replaced, or neither.
 *
 * elgamal_keypair_open walks both paths and creates both temporary files,
 * as the writers above do, before anything is generated: a caller that
 * opens first and generates afterwards learns of a path it cannot write
 * at once, not after the generation.  elgamal_keypair_commit then writes
 * both files, flushes them to disk and renames both, the public key
 * first, under an advisory lock (flock) on the private key's directory,
 * so that writers of the same paths at once end with one matching pair.
 * The public key that was replaced is kept under a temporary name in its
 * directory until the private key is in place: when the private key
 * cannot be put in place, it is put back, so that every failure leaves the
 * old pair (no file, where there was none).  One window is left: a kill
 * or crash between the two renames leaves the new
 * public key beside the old private key, with the old public key under
 * ".<name>.<16 hexadecimal digits>" and the new private key's temporary
 * file beside them for recovery.  A file written in place (/dev/stdout) is
 * written at the commit and cannot be taken back.  The same path twice
 * ends with the private key.
 *
 * Flags, or'd together (other bits are ignored):
 *   KOLVANE_PAIR_NO_REPLACE  neither path may name an existing file (a
 *       link that names one, a device, a pipe): KOLVANE_ERR_EXISTS with
 *       "Cannot create file %s: it exists!", at the open, and at the
 *       renames too, which never replace a file that appeared meanwhile
 *       (the pair is then not put in place).
 *   KOLVANE_PAIR_PUBLIC_IN_PRIVATE  the private file carries the public key
 *       after its "a:" line, in the public file's four lines:
 *           Structure elgamal_privk
 *           a: 1234
 *           Structure elgamal_pubk
 *           D: -23
 *           c: (2,1)
 *           a: (3,-1)
 *       elgamal_privk_read reads such a file as a private key;
 *       elgamal_keypair_read reads both keys from it. */
typedef struct elgamal_keypair_file elgamal_keypair_file;
#define KOLVANE_PAIR_NO_REPLACE        1u
#define KOLVANE_PAIR_PUBLIC_IN_PRIVATE 2u
/** \} */

/** \{ */
/** *f <- a new handle with both files open for writing; NULL on failure.
 * Nothing is written yet; the handle is released by elgamal_keypair_commit
 * or elgamal_keypair_discard.
 * Returns: 0, KOLVANE_ERR_OPEN (for the first path that cannot be opened,
 * or when memory for the handle runs out: ENOMEM) or KOLVANE_ERR_EXISTS;
 * on failure nothing is left behind and the files at both paths are as
 * they were.  The handle records the failures of its commit in ctx.
 * Args: ctx.
 * Out:  f.
 * In:   pub_path, priv_path, flags. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_keypair_open(elgamal_keypair_file **f, const char *pub_path,
                                                        const char *priv_path, unsigned flags);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_keypair_open(kolvane_context *ctx, elgamal_keypair_file **f,
                                                                const char *pub_path,
                                                                const char *priv_path, unsigned flags);
/** \} */

/** Writes pubk and privk into the files of f and puts them in place (see
 * above); releases f whatever the result.  The private exponent's digits
 * pass only through buffers of the library's, wiped before they are
 * released.  The keys must be one pair, a = c^x, checked as
 * elgamal_decrypt checks it (a pair elgamal_keygen just made in the same
 * context is known: no exponentiation).
 * Returns: 0, KOLVANE_ERR_WRITE or KOLVANE_ERR_EXISTS; KOLVANE_ERR_KEY
 * ("Cannot write a key pair whose keys do not match!", nothing written)
 * for keys that are not one pair or not valid; KOLVANE_ERR_OPEN for a
 * NULL f.  On failure the files at both paths are as they were, but
 * for a directory that cannot be flushed after both renames (reported,
 * with the new pair in place). */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_keypair_commit(elgamal_keypair_file *f, const elgamal_pubk *pubk,
                                                          const elgamal_privk *privk);

/** Removes the temporary files of f and releases it, the files at both
 * paths as they were; NULL is allowed. */
KOLVANE_API void elgamal_keypair_discard(elgamal_keypair_file *f);

/** \{ */
/** elgamal_keypair_open, then elgamal_keypair_commit.
 * Returns: their codes.
 * Args: ctx.
 * In:   pubk, privk, pub_path, priv_path, flags. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_keypair_write(const elgamal_pubk *pubk, const elgamal_privk *privk,
                                                         const char *pub_path, const char *priv_path,
                                                         unsigned flags);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_keypair_write(kolvane_context *ctx, const elgamal_pubk *pubk,
                                                                 const elgamal_privk *privk,
                                                                 const char *pub_path,
                                                                 const char *priv_path, unsigned flags);
/** \} */

/** \{ */
/** Reads both keys from a private file that carries its public key
 * (KOLVANE_PAIR_PUBLIC_IN_PRIVATE): the private part as elgamal_privk_read
 * reads it, then the public part as elgamal_pubk_read does, and checks
 * that a = c^x, by the exponentiation for secret exponents.  Makes the
 * key's D current.
 * Returns: 0, KOLVANE_ERR_OPEN, KOLVANE_ERR_MEMBER (member D when the file
 * has no public part), or KOLVANE_ERR_KEY ("Cannot load file %s: its keys
 * do not match!"); on failure both records are left exactly as they
 * were.
 * Args: ctx.
 * Out:  pubk, privk.
 * In:   priv_path. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_keypair_read(elgamal_pubk *pubk, elgamal_privk *privk,
                                                        const char *priv_path);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_keypair_read(kolvane_context *ctx, elgamal_pubk *pubk,
                                                                elgamal_privk *privk, const char *priv_path);
/** \} */

/** \{ */
/** A passphrase for a private key file, and the cost of its key derivation.
 *
 * A private file under a passphrase holds, after its own header line, the
 * Argon2id parameters and salt (libsodium's crypto_pwhash), a check value
 * of the derived key (so that a wrong passphrase is told from a damaged
 * file), the private exponent's line under XChaCha20-Poly1305 with the
 * lines around it as associated data, a BLAKE2b sum of the whole, and the
 * public key in the clear, in the public file's four lines:
 *     Structure elgamal_privk_sealed
 *     argon2id: ops=2 mem=67108864
 *     salt: (32 hexadecimal digits)
 *     nonce: (48 hexadecimal digits)
 *     check: (32 hexadecimal digits)
 *     box: (hexadecimal digits: the exponent's line and its tag)
 *     sum: (64 hexadecimal digits)
 *     Structure elgamal_pubk
 *     ...
 * text: the passphrase's length bytes (any bytes; none is refused as a
 * size).  opslimit and memlimit: Argon2id's passes and bytes; 0 takes
 * the defaults below.  Both are refused below the floor (the derivation
 * of libsodium's "interactive" level of passes, with at least 8 MiB) and
 * above the ceiling, by the writers and by the reader, so that a file
 * cannot ask a reader for a derivation that is too weak or one without
 * end.  The tool writes the defaults. */
typedef struct elgamal_passphrase {
    const char *text;             /**< the passphrase's bytes */
    size_t length;                /**< their number */
    unsigned long long opslimit;  /**< Argon2id's passes; 0 for KOLVANE_PASSPHRASE_OPSLIMIT */
    size_t memlimit;              /**< Argon2id's bytes; 0 for KOLVANE_PASSPHRASE_MEMLIMIT */
} elgamal_passphrase;
#define KOLVANE_PASSPHRASE_OPSLIMIT     2ull
#define KOLVANE_PASSPHRASE_MEMLIMIT     ((size_t)64 << 20)
#define KOLVANE_PASSPHRASE_OPSLIMIT_MIN 2ull
#define KOLVANE_PASSPHRASE_MEMLIMIT_MIN ((size_t)8 << 20)
#define KOLVANE_PASSPHRASE_OPSLIMIT_MAX 16ull
#define KOLVANE_PASSPHRASE_MEMLIMIT_MAX ((size_t)1 << 30)
#define KOLVANE_PASSPHRASE_LENGTH_MAX   4096
/** \} */

/** elgamal_keypair_commit, with the private file under the passphrase p
 * (which always carries the public key then); p NULL is
 * elgamal_keypair_commit itself.  The derived key and the exponent's
 * digits pass only through storage that is wiped before it is released.
 * Returns: as elgamal_keypair_commit; KOLVANE_ERR_SIZE (nothing written)
 * for parameters outside the floor and ceiling or a passphrase longer
 * than KOLVANE_PASSPHRASE_LENGTH_MAX; KOLVANE_ERR_MEMORY when the
 * derivation finds no memory. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_keypair_commit_passphrase(elgamal_keypair_file *f,
                                                                     const elgamal_pubk *pubk,
                                                                     const elgamal_privk *privk,
                                                                     const elgamal_passphrase *p);

/** \{ */
/** Writes the private file of the pair pubk, privk alone at path (0600,
 * whole or not at all, as every key file), carrying its public key, under
 * the passphrase p, or in the clear for p NULL: what changes, adds or
 * removes a passphrase.  The keys must be one pair, as for
 * elgamal_keypair_commit.
 * Returns: 0, KOLVANE_ERR_OPEN, KOLVANE_ERR_WRITE, KOLVANE_ERR_KEY,
 * KOLVANE_ERR_SIZE or KOLVANE_ERR_MEMORY, as
 * elgamal_keypair_commit_passphrase; on failure the file at path is as it
 * was.
 * Args: ctx.
 * In:   pubk, privk, path, p. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_private_file_write(const elgamal_pubk *pubk,
                                                              const elgamal_privk *privk, const char *path,
                                                              const elgamal_passphrase *p);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_private_file_write(kolvane_context *ctx,
                                                                      const elgamal_pubk *pubk,
                                                                      const elgamal_privk *privk,
                                                                      const char *path,
                                                                      const elgamal_passphrase *p);
/** \} */

/** \{ */
/** elgamal_keypair_read for a private file under a passphrase, or one in
 * the clear (the passphrase is then not looked at).  With privk NULL only
 * the public key is read and checked, and no passphrase is needed
 * (passphrase may be NULL): what a file's public part is read by.  The
 * parameters of the file are checked against the floor and ceiling before
 * any derivation; its sum before its passphrase, so that a damaged file is
 * not taken for a wrong passphrase.
 * Returns: 0, KOLVANE_ERR_OPEN, KOLVANE_ERR_MEMBER, KOLVANE_ERR_KEY;
 * KOLVANE_ERR_FORMAT ("Cannot load file %s: its passphrase parameters are
 * refused!"); KOLVANE_ERR_AUTH ("Cannot load file %s: it is damaged!");
 * KOLVANE_ERR_PASSPHRASE ("Cannot load file %s: wrong passphrase!"; "...:
 * it is protected by a passphrase!" for a NULL passphrase);
 * KOLVANE_ERR_MEMORY.  On failure both records are left as they were.
 * The plain readers (elgamal_privk_read, elgamal_keypair_read) refuse such
 * a file with KOLVANE_ERR_PASSPHRASE and the second message.
 * Args: ctx.
 * Out:  pubk, privk.
 * In:   priv_path, passphrase, length. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_keypair_read_passphrase(elgamal_pubk *pubk, elgamal_privk *privk,
                                                                   const char *priv_path,
                                                                   const char *passphrase, size_t length);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_keypair_read_passphrase(kolvane_context *ctx,
                                                                           elgamal_pubk *pubk,
                                                                           elgamal_privk *privk,
                                                                           const char *priv_path,
                                                                           const char *passphrase,
                                                                           size_t length);
/** \} */

/** \file
 * Ciphertext file: "Structure elgamal_enc", then "g: (a,b)", then "C:"
 * and the 20 bytes, each as a blank and two upper-case hexadecimal digits.
 * Failures as for the key files. */

/** \{ */
/** Writes e to path as the key writers do, with the ordinary access, or
 * its text into a caller's buffer.
 * Returns: 0, KOLVANE_ERR_OPEN or KOLVANE_ERR_WRITE (file; on failure a
 * file already at path is as it was), KOLVANE_ERR_SIZE (buffer).
 * Args: ctx.
 * Out:  text (size bytes), length.
 * In:   e, path. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_enc_write(const elgamal_enc *e, const char *path);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_enc_write(kolvane_context *ctx, const elgamal_enc *e,
                                                             const char *path);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_enc_write_buffer(char *text, size_t size, size_t *length,
                                                            const elgamal_enc *e);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_enc_write_buffer(kolvane_context *ctx, char *text, size_t size,
                                                                    size_t *length, const elgamal_enc *e);
/** \} */

/** elgamal_enc_write, ending the process on failure (default context). */
KOLVANE_API void elgamal_enc_save(const elgamal_enc *e, const char *path);

/** \{ */
/** Reads e from path.  The a of g must be positive and a and b of at most
 * KOLVANE_MAX_DISC_BITS bits (member g); each byte of C is the low eight
 * bits of a value read with %X, so lower case, one digit, "0x" and line
 * breaks are accepted (member C when a value is missing, not hexadecimal
 * or longer than 19 characters: a sign, "0x" and 16 digits).  The _buffer
 * form reads the length bytes of text instead.
 * Returns: 0, KOLVANE_ERR_OPEN (file), KOLVANE_ERR_MEMORY (buffer) or
 * KOLVANE_ERR_MEMBER; on failure e is left exactly as it was.
 * Args: ctx.
 * Out:  e.
 * In:   path; text, length. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_enc_read(elgamal_enc *e, const char *path);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_enc_read(kolvane_context *ctx, elgamal_enc *e,
                                                            const char *path);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_enc_read_buffer(elgamal_enc *e, const char *text, size_t length);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_enc_read_buffer(kolvane_context *ctx, elgamal_enc *e,
                                                                   const char *text, size_t length);
/** \} */

/** elgamal_enc_read, ending the process on failure (default context). */
KOLVANE_API void elgamal_enc_load(elgamal_enc *e, const char *path);

/** \{ */
/** The digest facade: sha1_reset, sha1_input and sha1_result.  They keep no
 * state of their own, nor does hash_qform below: any thread may call them
 * on a sha1_context of its own.
 * Returns: their result codes, unchanged (sha1.h). */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int hash_reset(sha1_context *ctx);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int hash_input(sha1_context *ctx, const uint8_t *bytes, size_t length);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int hash_result(sha1_context *ctx, uint8_t digest[20]);
/** \} */

/** Feeds f into ctx: for a, then b, a signed 32-bit count n of the 32-bit
 * words of |x| (negative for x < 0, 0 for x = 0), then |x| as n 32-bit
 * words, least significant first; every word least significant byte first.
 * The same bytes on every machine, whatever the width of GMP's limbs. */
KOLVANE_API void hash_qform(sha1_context *ctx, const qform *f);

/** \{ */
/** enc <- (g, C) with g = c^k and C = message XOR SHA-1(a^k) for a fresh k
 * uniform in [2, 2^n + 1], n = floor(bits of |D| / 2), drawn from the
 * kernel's generator (rand_state is not drawn from).  Makes the key's D
 * current.  The key must pass the public-key reader's checks: D negative, 0
 * or 1 (mod 4), of at most KOLVANE_MAX_DISC_BITS bits; c and a primitive
 * positive definite forms of D with a and b of no more bits than |D|, of
 * order above 2.  c^k and a^k are taken by an exponentiation whose
 * squarings, compositions and table reads depend only on the length bound
 * n + 1, not on k; k, the shared form and the composition's working
 * integers are wiped before the call returns.  The scheme is malleable and
 * unauthenticated: a flipped bit of C flips the same bit of the message.
 * Returns: 0; KOLVANE_ERR_KEY for any other key, without drawing; or
 * KOLVANE_ERR_RANDOM when the kernel's generator fails; on either failure
 * enc and the current discriminant are unchanged.
 * Args: ctx.
 * In:   pubk, message.
 * Out:  enc. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_encrypt(const elgamal_pubk *pubk, const uint8_t message[20],
                                                   elgamal_enc *enc);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_encrypt(kolvane_context *ctx, const elgamal_pubk *pubk,
                                                           const uint8_t message[20], elgamal_enc *enc);
/** \} */

/** Precomputed encryption under one public key: a caller-owned table of
 * fixed-base combs of c and of a, built once, with which an encryption
 * makes about an eighth of the squarings and compositions of
 * elgamal_encrypt at 2048 bits.  Memory of one table: two combs of 1024
 * entries (from |D| of 800 bits; fewer below), each entry two reduced
 * coefficients of half the size of D and two size words, padded to a
 * multiple of 8 limbs: 384 KiB for a 1024-bit D, 640 KiB for 2048 bits,
 * 896 KiB for 3072 bits (64 KiB for 512 bits).  A table never changes
 * once built: any number of threads may encrypt with one at once, each in
 * its own context. */
typedef struct elgamal_precomp elgamal_precomp;

/** \{ */
/** The table for pubk, a key that passes the public-key reader's checks.
 * The key is copied: it may change or go afterwards.  Makes the key's D
 * current.
 * Returns: the new table, or NULL for a malformed key or when memory runs
 * out; no message is recorded.
 * Args: ctx:  whose working integers build it, whose limit applies.
 * In:   pubk. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT elgamal_precomp *elgamal_precomp_new(const elgamal_pubk *pubk);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT elgamal_precomp *kolvane_elgamal_precomp_new(kolvane_context *ctx,
                                                                            const elgamal_pubk *pubk);
/** \} */

/** \{ */
/** enc <- the encryption of message under the table's key: the same single
 * draw of k as elgamal_encrypt and, for the same k, the byte-identical
 * ciphertext; k is secret, so the comb reads the whole table and makes the
 * same operations for every k of one length.
 * Returns: 0, KOLVANE_ERR_KEY for a NULL table (nothing drawn), or
 * KOLVANE_ERR_RANDOM; on failure enc is left as it was.
 * Args: ctx.
 * In:   t (only read), message.
 * Out:  enc. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_encrypt_precomp(const elgamal_precomp *t, const uint8_t message[20],
                                                           elgamal_enc *enc);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_encrypt_precomp(kolvane_context *ctx, const elgamal_precomp *t,
                                                                   const uint8_t message[20],
                                                                   elgamal_enc *enc);
/** \} */

/** Releases the table t; NULL is allowed.  No thread may be using it. */
KOLVANE_API void elgamal_precomp_free(elgamal_precomp *t);

/** \{ */
/** message <- C XOR SHA-1(g^x), x = privk->a, in the group of pubk's D,
 * which is made current.  x is raised only in the group of a public key
 * it was checked against: raised in a group of someone else's choosing (a
 * D in which a form of known small order exists), g^x would give x modulo
 * that order away, through the message or through what its receiver does
 * with it.  So pubk must pass the public-key reader's checks and its a
 * must be c^x; the check costs one exponentiation the first time, and the
 * context remembers the pair it last found to match (a digest of the
 * public key and a copy of x, so a record changed since is checked again;
 * wiped when the context is released).  Such a check in a group the caller
 * names still answers whether a = c^x there: a key's PUB taken from
 * outside must be trusted, or compared with one kept with the private key.
 * x is raised on a blinded base, g·c^r for a fresh secret r, and the
 * result divided by a^r, so that no g chosen by an attacker sets the
 * values x meets; the first decryption under a key in a context builds
 * its tables (two combs for 128-bit exponents), later ones reuse them.
 * A changed C gives a changed message (sealing detects it).  message must
 * not overlap enc->C.  g^x is taken like
 * the powers of elgamal_encrypt, with the bound floor(bits of |D| / 2) + 1
 * (or the length of x, if larger: its timing then shows it), and the
 * shared form and the composition's working integers are wiped.
 * Returns: 0, or 1 without touching message when D is not negative, 0 or
 * 1 (mod 4) and of at most KOLVANE_MAX_DISC_BITS bits, x has more bits
 * than |D|, pubk's c or a is not an accepted key form of order above 2,
 * a is not c^x (as for any malformed input: the pair is not one), g is not
 * a primitive positive definite form of D (a > 0, 4a | b^2 - D,
 * gcd(a, b, c) = 1) whose a and b have no more bits than |D|, memory for
 * the tables ran out or the kernel's generator failed.  Records no
 * message.
 * Args: ctx.
 * In:   pubk, privk, enc.
 * Out:  message. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_decrypt(const elgamal_pubk *pubk, const elgamal_privk *privk,
                                                   const elgamal_enc *enc, uint8_t message[20]);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_decrypt(kolvane_context *ctx, const elgamal_pubk *pubk,
                                                           const elgamal_privk *privk,
                                                           const elgamal_enc *enc, uint8_t message[20]);
/** \} */

#ifdef __cplusplus
}
#endif

#include "kolvane/seal.h"

#endif
