/** \file
 * kolvane: sealing, the authenticated encryption of data of any length
 * under a public key.  Included by elgamal.h.
 *
 * A sealed stream to one key is a text header and a sequence of chunks:
 *     Structure elgamal_sealed v1
 *     g: (a,b)
 *     s: 3F 0A ... (24 bytes, each as a blank and two upper-case digits)
 * then the plaintext in chunks of KOLVANE_SEAL_CHUNK bytes, each sealed by
 * libsodium's crypto_secretstream_xchacha20poly1305 into its length plus
 * KOLVANE_SEAL_OVERHEAD bytes; every chunk but the last is full and
 * tagged as a message, the last (0 to KOLVANE_SEAL_CHUNK bytes; the only
 * one of an empty plaintext) is tagged final.  g = c^k is the key
 * encapsulation of elgamal_encrypt, as the reduced form GMP's decimal
 * writes; "s" is the stream's header.  The stream's key is BLAKE2b-256
 * (libsodium's crypto_generichash) of the 25 bytes "kolvane elgamal_sealed
 * v1", the hashing layout (hash_qform) of g, the layout of the shared form
 * a^k = g^x and the key's digest (elgamal_pubk_digest); the header's
 * bytes are the associated data of the first chunk.  So any change to any
 * byte, a chunk dropped, moved, repeated or added, data after the final
 * chunk, a stream cut anywhere, or another key pair than the one sealed to
 * all fail authentication (a private key that is not its public key's is
 * refused when the opener is made).
 *
 * A stream to several keys (elgamal_sealer_new_multi) is version 2: the
 * first line "Structure elgamal_sealed v2", one line "k: ID (a,b) W" per
 * key (ID the first 4 bytes of its digest, g = (a,b) its own key
 * encapsulation, W the random stream key wrapped by
 * crypto_aead_xchacha20poly1305_ietf under a key derived from g and its
 * shared form with the label "kolvane elgamal_sealed v2"), then "s: " and
 * the stream's header as 48 digits; the first chunk's associated data is
 * the BLAKE2b-256 digest of the whole header.  doc/formats.md has the
 * details.
 * Opening releases a chunk's plaintext only once the chunk has been
 * authenticated, and knows the stream is whole only at its final chunk:
 * when opening fails, the plaintext released before the failure (whole,
 * authenticated chunks from the start) must be thrown away, as the rest
 * of the stream is missing or forged.
 *
 * Secrets (k, the shared form, the stream's key and state, a copy of the
 * private exponent, buffered plaintext) are wiped before a call returns
 * or a handle is released.  Failures return a code of error.h with a
 * one-line message recorded in the context (kolvane_error_message for the
 * default context's functions):
 *   KOLVANE_ERR_KEY    "Cannot encrypt under a malformed key!" (a key that
 *                      elgamal_encrypt refuses; the same check), "Cannot
 *                      open under a malformed key!" (a public key the
 *                      reader would refuse, or a private exponent with
 *                      more bits than |D|), "Cannot open with a private
 *                      key that is not the public key's!" (a != c^x, as
 *                      elgamal_decrypt checks it)
 *   KOLVANE_ERR_FORMAT "Cannot open sealed data: malformed header!" (text
 *                      other than the format's, a stream that ends inside
 *                      it),
 *                      "Cannot open sealed data of an unknown version!",
 *                      "Cannot open sealed data: more recipients than
 *                      allowed!" (version 2, over
 *                      KOLVANE_SEAL_MAX_RECIPIENTS stanzas)
 *   KOLVANE_ERR_AUTH   "Cannot open sealed data: authentication failed!"
 *                      (a changed chunk, another key, a g that is not a
 *                      reduced primitive form of the key's D),
 *                      "Cannot open sealed data: its header is longer
 *                      than this key allows!" (a g with more digits than
 *                      the key's D: a larger key's, or changed),
 *                      "Cannot open sealed data: its g is of order 1 or
 *                      2!" (the unit form or an ambiguous form, whose
 *                      shared form follows from the public key alone),
 *                      "Cannot open sealed data: cut short!" (no final
 *                      chunk), "Cannot open sealed data: data after its
 *                      end!", "Cannot open sealed data: not sealed to this
 *                      key!" (version 2, no stanza of this key opens)
 *   KOLVANE_ERR_SIZE   "Cannot seal or open into a buffer this small!",
 *                      "Cannot seal or open after the end of the stream!"
 *   KOLVANE_ERR_MEMORY "Cannot allocate a sealing handle!"
 *   KOLVANE_ERR_RANDOM "Cannot initialise libsodium!" (its first use)
 *   KOLVANE_ERR_READ   "Cannot read input descriptor N!"
 *   KOLVANE_ERR_WRITE  "Cannot write output descriptor N!"
 * A header is refused before any group operation when it is longer than
 * the key's D allows or malformed, and a g before the exponentiation when
 * it is not reduced or of order 1 or 2, so no input costs more than a small multiple of one
 * decryption, plus the stream cipher's work on its length.
 */
#ifndef KOLVANE_SEAL_H
#define KOLVANE_SEAL_H

#include <stddef.h>
#include <stdint.h>
#include "kolvane/elgamal.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KOLVANE_SEAL_CHUNK 65536u   /**< plaintext bytes of a full chunk */
#define KOLVANE_SEAL_OVERHEAD 17u   /**< bytes a chunk gains when sealed */
#define KOLVANE_SEAL_SEALED_CHUNK (KOLVANE_SEAL_CHUNK + KOLVANE_SEAL_OVERHEAD) /**< a full chunk sealed */
/** The longest header of any key (|D| of KOLVANE_MAX_DISC_BITS bits: a and
 * b of 9865 digits); a header buffer of this size always suffices. */
#define KOLVANE_SEAL_HEADER_MAX 20480u
/** The most recipients of one sealed stream. */
#define KOLVANE_SEAL_MAX_RECIPIENTS 64u
/** Room for the header of a stream sealed to n recipients (1 to
 * KOLVANE_SEAL_MAX_RECIPIENTS), whatever their keys. */
#define KOLVANE_SEAL_MULTI_HEADER_MAX(n) (64u + (n) * KOLVANE_SEAL_HEADER_MAX)
/** \{ */
/** Room for the output of elgamal_sealer_update on n bytes, and of
 * elgamal_sealer_final. */
#define KOLVANE_SEAL_UPDATE_MAX(n) \
    (((n) + KOLVANE_SEAL_CHUNK - 1) / KOLVANE_SEAL_CHUNK * KOLVANE_SEAL_SEALED_CHUNK)
#define KOLVANE_SEAL_FINAL_MAX KOLVANE_SEAL_SEALED_CHUNK
/** \} */
/** \{ */
/** Room for the output of elgamal_opener_update on n bytes, and of
 * elgamal_opener_final. */
#define KOLVANE_OPEN_UPDATE_MAX(n) \
    (((n) + KOLVANE_SEAL_SEALED_CHUNK - 1) / KOLVANE_SEAL_SEALED_CHUNK * KOLVANE_SEAL_CHUNK)
#define KOLVANE_OPEN_FINAL_MAX KOLVANE_SEAL_CHUNK
/** \} */

/** \{ */
/** Sealing and opening in memory: handles that a caller (a language
 * binding, say) feeds with bytes in pieces of any size, and that return
 * the output as it becomes due.  A handle holds a buffer of one chunk,
 * about 85 KiB in all; it keeps no pointer to the caller's records.  A
 * handle made by a context form (kolvane_elgamal_sealer_new(ctx, ...))
 * belongs to that context: it records its failures there and works with
 * its integers, so it is used by one thread at a time, the one using the
 * context; one made by the default form belongs to the default context.
 * Handles of different contexts may work at once. */
typedef struct elgamal_sealer elgamal_sealer;
typedef struct elgamal_opener elgamal_opener;
/** \} */

/** \{ */
/** *s <- a new sealer to pubk, and header[0 .. *length) <- the stream's
 * header, to be written before anything the sealer returns.  Reads pubk
 * (checked as elgamal_encrypt checks it; not kept), writes *s, header and
 * *length; one draw of k as elgamal_encrypt makes, and the key's D made
 * current.
 * Returns: 0; KOLVANE_ERR_SIZE when size < KOLVANE_SEAL_HEADER_MAX (before
 * anything else); KOLVANE_ERR_KEY for a key that encryption refuses;
 * KOLVANE_ERR_MEMORY.  On failure *s is NULL and nothing else is written. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_sealer_new(elgamal_sealer **s, uint8_t *header,
                                                              size_t size, size_t *length,
                                                              const elgamal_pubk *pubk);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_sealer_new(kolvane_context *ctx,
                                                                      elgamal_sealer **s,
                                                                      uint8_t *header, size_t size,
                                                                      size_t *length,
                                                                      const elgamal_pubk *pubk);
/** \} */

/** \{ */
/** elgamal_sealer_new under the key of a precomputed table, with its
 * combs: the same draw, g and stream key as elgamal_sealer_new under the
 * table's key.
 * Returns: as elgamal_sealer_new; KOLVANE_ERR_KEY for a NULL table. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_sealer_new_precomp(elgamal_sealer **s,
                                                                      uint8_t *header, size_t size,
                                                                      size_t *length,
                                                                      const elgamal_precomp *t);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_sealer_new_precomp(
    kolvane_context *ctx, elgamal_sealer **s, uint8_t *header, size_t size, size_t *length,
    const elgamal_precomp *t);
/** \} */

/** Takes in[0 .. in_length) as the next plaintext and writes to
 * out[0 .. *length) the chunks that are due: a full chunk is sealed once
 * the next byte after it arrives (the last chunk waits for
 * elgamal_sealer_final).  in and out must not overlap.
 * Returns: 0; KOLVANE_ERR_SIZE, with *length = 0 and nothing taken, when
 * size < KOLVANE_SEAL_UPDATE_MAX(in_length) or the sealer is finished. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_sealer_update(elgamal_sealer *s, uint8_t *out,
                                                                 size_t size, size_t *length,
                                                                 const uint8_t *in, size_t in_length);

/** Writes the final chunk to out[0 .. *length) (the plaintext still held,
 * KOLVANE_SEAL_OVERHEAD to KOLVANE_SEAL_SEALED_CHUNK bytes) and finishes
 * the sealer; its buffered plaintext and stream state are wiped.
 * Returns: 0; KOLVANE_ERR_SIZE, with *length = 0, when size <
 * KOLVANE_SEAL_FINAL_MAX or the sealer is already finished. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_sealer_final(elgamal_sealer *s, uint8_t *out,
                                                                size_t size, size_t *length);

/** Wipes and releases s; NULL is allowed.  A sealer released before
 * elgamal_sealer_final has sealed an incomplete stream, which opening
 * refuses. */
KOLVANE_API void elgamal_sealer_free(elgamal_sealer *s);

/** \{ */
/** *s <- a new sealer to the count keys keys[0 .. count), as
 * elgamal_sealer_new; header needs KOLVANE_SEAL_MULTI_HEADER_MAX(count)
 * bytes.  One key makes exactly elgamal_sealer_new's stream (version 1);
 * two or more make version 2: a random file key for the stream, and for
 * each key a line "k: ID (a,b) W" with the first 4 bytes of its digest,
 * its own key encapsulation g and the file key wrapped under a key
 * derived from g and its shared form (doc/formats.md).  The whole header
 * is bound to the first chunk, so a recipient added, dropped, changed or
 * swapped fails authentication.  An opener of any of the keys opens it.
 * Returns: as elgamal_sealer_new; KOLVANE_ERR_SIZE for count 0 or above
 * KOLVANE_SEAL_MAX_RECIPIENTS, or a header buffer too small, before
 * anything is drawn; KOLVANE_ERR_KEY for any key that encryption refuses.
 * On failure *s is NULL. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_sealer_new_multi(elgamal_sealer **s, uint8_t *header,
                                                                    size_t size, size_t *length,
                                                                    const elgamal_pubk *const *keys,
                                                                    size_t count);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_sealer_new_multi(kolvane_context *ctx,
                                                                            elgamal_sealer **s,
                                                                            uint8_t *header, size_t size,
                                                                            size_t *length,
                                                                            const elgamal_pubk *const *keys,
                                                                            size_t count);
/** \} */

/** \{ */
/** *o <- a new opener of streams sealed to pubk, opened with privk.  Reads
 * pubk and privk (copies of D, of the key's digest and of the exponent are
 * kept until the header is read; the exponent's copy is then wiped),
 * writes *o.  The pair is checked as elgamal_decrypt checks it (a = c^x,
 * one exponentiation the first time, remembered by the context).
 * Returns: 0; KOLVANE_ERR_KEY for a public key that the reader would
 * refuse, a private exponent of more bits than |D| or one that is not the
 * public key's; KOLVANE_ERR_MEMORY.
 * On failure *o is NULL. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_opener_new(elgamal_opener **o,
                                                              const elgamal_pubk *pubk,
                                                              const elgamal_privk *privk);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_opener_new(kolvane_context *ctx,
                                                                      elgamal_opener **o,
                                                                      const elgamal_pubk *pubk,
                                                                      const elgamal_privk *privk);
/** \} */

/** Takes in[0 .. in_length) as the next bytes of the sealed stream, the
 * header first, and writes to out[0 .. *length) the plaintext of every
 * chunk completed and authenticated.  Once the header is complete, its g
 * is checked and the stream's key derived (one exponentiation, the key's
 * D made current).  in and out must not overlap.
 * Returns: 0; KOLVANE_ERR_FORMAT or KOLVANE_ERR_AUTH as the header
 * comment says, with *length the bytes of the chunks authenticated before
 * the failure (to be thrown away with the rest); the opener then returns
 * that code to every later call.  KOLVANE_ERR_SIZE, with *length = 0 and
 * nothing taken, when size < KOLVANE_OPEN_UPDATE_MAX(in_length). */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_opener_update(elgamal_opener *o, uint8_t *out,
                                                                 size_t size, size_t *length,
                                                                 const uint8_t *in, size_t in_length);

/** Ends the stream: authenticates the chunk still held and writes its
 * plaintext to out[0 .. *length).  Only a 0 from here says the whole
 * stream is genuine.
 * Returns: 0 (again 0, with *length = 0, if called once more);
 * KOLVANE_ERR_FORMAT for a stream that ends inside its header;
 * KOLVANE_ERR_AUTH for one without its final chunk, or an earlier
 * failure's code; KOLVANE_ERR_SIZE, with *length = 0, when size <
 * KOLVANE_OPEN_FINAL_MAX. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_opener_final(elgamal_opener *o, uint8_t *out,
                                                                size_t size, size_t *length);

/** Wipes and releases o; NULL is allowed. */
KOLVANE_API void elgamal_opener_free(elgamal_opener *o);

/** \{ */
/** Sealing and opening between file descriptors, on the handles above:
 * reads in_fd to its end (a file, a pipe, a socket; EINTR is retried) and
 * writes the sealed stream, or the opened plaintext, to out_fd, in bounded
 * memory (about 600 KiB, whatever the length).  A write to a pipe whose
 * reader has gone fails with KOLVANE_ERR_WRITE and no SIGPIPE reaches the
 * process.  Neither descriptor is closed.
 * Returns: 0, or the codes of the handles' functions, KOLVANE_ERR_READ when
 * in_fd cannot be read, KOLVANE_ERR_WRITE when out_fd cannot be written.
 * elgamal_open_fd writes only authenticated plaintext, but on failure what
 * it wrote is to be thrown away (see above). */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_seal_fd(const elgamal_pubk *pubk, int in_fd,
                                                           int out_fd);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_seal_fd_precomp(const elgamal_precomp *t,
                                                                   int in_fd, int out_fd);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_open_fd(const elgamal_pubk *pubk,
                                                           const elgamal_privk *privk, int in_fd,
                                                           int out_fd);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_seal_fd(kolvane_context *ctx,
                                                                   const elgamal_pubk *pubk,
                                                                   int in_fd, int out_fd);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_seal_fd_precomp(kolvane_context *ctx,
                                                                           const elgamal_precomp *t,
                                                                           int in_fd, int out_fd);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_open_fd(kolvane_context *ctx,
                                                                   const elgamal_pubk *pubk,
                                                                   const elgamal_privk *privk,
                                                                   int in_fd, int out_fd);
/** \} */

/** \{ */
/** elgamal_seal_fd and elgamal_seal_file to the count keys keys[0 ..
 * count), as elgamal_sealer_new_multi makes the stream. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_seal_fd_multi(const elgamal_pubk *const *keys, size_t count,
                                                                 int in_fd, int out_fd);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_seal_file_multi(const elgamal_pubk *const *keys,
                                                                   size_t count, int in_fd, const char *path);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_seal_fd_multi(kolvane_context *ctx,
                                                                         const elgamal_pubk *const *keys,
                                                                         size_t count, int in_fd, int out_fd);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_seal_file_multi(kolvane_context *ctx,
                                                                           const elgamal_pubk *const *keys,
                                                                           size_t count, int in_fd,
                                                                           const char *path);
/** \} */

/** \{ */
/** The same between a descriptor and a named file, and a named input
 * opened for them, by the rules of the key files' readers and writers
 * (elgamal.h): every link on the path judged by the protected-symlinks
 * rule, another user's pipe, socket or device refused without waiting.
 *
 * elgamal_seal_file and elgamal_open_file write to path as the key
 * writers write a public key: a regular file (new, or replacing one) is
 * written to a temporary file beside it, which is renamed over path only
 * once the whole stream has been sealed, or opened and authenticated, and
 * flushed; on any failure it is removed, and a file already at path is
 * as it was.  A replaced file passes on only the permission bits of a
 * file of the caller's own (never set-user-ID, set-group-ID or sticky).
 * A pipe or device of the caller's or root's is written in place as the
 * bytes come: what it was given before a failure cannot be taken back.
 * Returns: as the descriptor forms, and KOLVANE_ERR_OPEN ("Cannot open
 * file %s!") or KOLVANE_ERR_WRITE ("Cannot write file %s!"), with
 * kolvane_error_reason() the errno behind it (ENOSPC for a full disk).
 *
 * elgamal_input_open: *fd <- a descriptor of path for reading, which the
 * caller closes.  Another user's pipe is refused before it is opened; the
 * caller's own named pipe waits for its writer, as a shell's reader does;
 * what was opened is checked again to be what was judged.  Returns: 0, or
 * KOLVANE_ERR_OPEN ("Cannot open file %s!") with the reason (ELOOP for a
 * link refused, EPERM for another user's pipe or device); *fd is
 * then -1. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_seal_file(const elgamal_pubk *pubk, int in_fd,
                                                             const char *path);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_open_file(const elgamal_pubk *pubk,
                                                             const elgamal_privk *privk, int in_fd,
                                                             const char *path);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_input_open(int *fd, const char *path);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_seal_file(kolvane_context *ctx,
                                                                     const elgamal_pubk *pubk,
                                                                     int in_fd, const char *path);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_open_file(kolvane_context *ctx,
                                                                     const elgamal_pubk *pubk,
                                                                     const elgamal_privk *privk,
                                                                     int in_fd, const char *path);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_input_open(kolvane_context *ctx, int *fd,
                                                                      const char *path);
/** \} */

/* One-shot sealing and opening of a buffer in memory.  The same streams
 * as the handles above make and read (they are made by those handles), so
 * a buffer sealed here opens with an opener or elgamal_open_fd, and a
 * stream sealed by any of them opens here. */

/** Room that elgamal_seal_buffer needs for n bytes of plaintext: an upper
 * bound for every key the library accepts, not the exact size (the
 * header's length depends on the key and on g).  The exact length of a
 * sealed buffer is the header's, plus n, plus KOLVANE_SEAL_OVERHEAD for
 * each of max(1, ceil(n / KOLVANE_SEAL_CHUNK)) chunks; the function
 * returns it in *length.  n must be small enough for the sum not to
 * overflow (elgamal_seal_buffer refuses an n for which it does). */
#define KOLVANE_SEALED_SIZE(n) \
    (KOLVANE_SEAL_HEADER_MAX + (n) + ((n) / KOLVANE_SEAL_CHUNK + 1) * KOLVANE_SEAL_OVERHEAD)

/** Room that elgamal_open_buffer needs for n bytes of sealed data: an upper
 * bound on their plaintext (every stream has a header and at least one
 * chunk of KOLVANE_SEAL_OVERHEAD bytes more than its plaintext). */
#define KOLVANE_OPENED_SIZE(n) ((n) > KOLVANE_SEAL_OVERHEAD ? (n) - KOLVANE_SEAL_OVERHEAD : 0)

/** \{ */
/** Seals in[0 .. in_length) to pubk into out[0 .. *length): the stream's
 * header, then its chunks, as elgamal_sealer_new, elgamal_sealer_update and
 * elgamal_sealer_final write them (one draw of k, the key's D made
 * current).  in and out must not overlap.
 *
 * Returns: 0; KOLVANE_ERR_SIZE ("Cannot seal or open into a buffer this
 *          small!") when size < KOLVANE_SEALED_SIZE(in_length) or that sum
 *          overflows, before anything is drawn or written;
 *          KOLVANE_ERR_KEY for a key that encryption refuses;
 *          KOLVANE_ERR_MEMORY.  *length is 0 on failure.
 * Args: ctx:       where a failure is recorded (default: the default
 *                  context).
 * Out:  out:       size bytes; length: the sealed bytes written.
 * In:   in:        in_length bytes of plaintext (NULL when in_length is 0);
 *       pubk:      the key sealed to (checked, not kept). */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_seal_buffer(uint8_t *out, size_t size,
                                                               size_t *length, const uint8_t *in,
                                                               size_t in_length,
                                                               const elgamal_pubk *pubk);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_seal_buffer(kolvane_context *ctx,
                                                                       uint8_t *out, size_t size,
                                                                       size_t *length,
                                                                       const uint8_t *in,
                                                                       size_t in_length,
                                                                       const elgamal_pubk *pubk);
/** \} */

/** \{ */
/** Opens the sealed stream in[0 .. in_length) into out[0 .. *length), as an
 * opener of pubk and privk fed the whole stream and ended by
 * elgamal_opener_final: the same checks of the pair, the header and every
 * chunk, in the same order.  Nothing is released on a failure: the
 * plaintext of the chunks authenticated before it is wiped from out, and
 * *length is 0.  in and out must not overlap.
 *
 * Returns: 0; KOLVANE_ERR_SIZE ("Cannot seal or open into a buffer this
 *          small!") when size < KOLVANE_OPENED_SIZE(in_length), before the
 *          keys are looked at; the codes of elgamal_opener_new
 *          (KOLVANE_ERR_KEY, KOLVANE_ERR_MEMORY), elgamal_opener_update and
 *          elgamal_opener_final (KOLVANE_ERR_FORMAT, KOLVANE_ERR_AUTH), with
 *          their messages.
 * Args: ctx:       where a failure is recorded (default: the default
 *                  context).
 * Out:  out:       size bytes (NULL when size is 0); length: the
 *                  plaintext's bytes, 0 on failure.
 * In:   in:        in_length bytes of sealed data;
 *       pubk, privk: the key pair sealed to. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_open_buffer(uint8_t *out, size_t size,
                                                               size_t *length, const uint8_t *in,
                                                               size_t in_length,
                                                               const elgamal_pubk *pubk,
                                                               const elgamal_privk *privk);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_open_buffer(kolvane_context *ctx,
                                                                       uint8_t *out, size_t size,
                                                                       size_t *length,
                                                                       const uint8_t *in,
                                                                       size_t in_length,
                                                                       const elgamal_pubk *pubk,
                                                                       const elgamal_privk *privk);
/** \} */

/** \{ */
/** elgamal_seal_file under the key of a precomputed table, with its combs
 * (elgamal_sealer_new_precomp): for sealing many files to one key, each
 * written to its path by the same rules.
 * Returns: as elgamal_seal_file; KOLVANE_ERR_KEY for a NULL table.
 * Args: ctx (the context form).
 * In:   t, in_fd, path. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int elgamal_seal_file_precomp(const elgamal_precomp *t,
                                                                     int in_fd, const char *path);
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int kolvane_elgamal_seal_file_precomp(
    kolvane_context *ctx, const elgamal_precomp *t, int in_fd, const char *path);
/** \} */

#ifdef __cplusplus
}
#endif

#endif
