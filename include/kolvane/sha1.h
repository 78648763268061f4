/** \file
 * kolvane: the SHA-1 digest (FIPS 180-1) of a byte string fed in pieces.
 *
 * The caller owns the context; the module allocates nothing and keeps no
 * static data, so any thread may use it on a context of its own.  Result
 * codes: 0 success; 1 a null pointer argument, or the sticky error of a
 * message of 2^64 bits or more; 3 input after the digest was produced
 * (sticky until the next reset).
 */
#ifndef KOLVANE_SHA1_H
#define KOLVANE_SHA1_H

#include <stddef.h>
#include <stdint.h>
#include "kolvane/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The state of one digest; the caller owns it (see above). */
typedef struct sha1_context {
    uint32_t chaining_value[5]; /**< H0..H4 */
    uint32_t bit_count_low;     /**< message length in bits, low word */
    uint32_t bit_count_high;    /**< and high word */
    int16_t  block_used;        /**< bytes held in block, 0..63 between calls */
    uint8_t  block[64];         /**< the bytes of the block not yet absorbed */
    int      finished;          /**< 1 once the digest has been produced */
    int      error;             /**< 0, or the sticky code 1 or 3 */
} sha1_context;

/** Starts a new message in ctx (output).
 * Returns: 0, or 1 if ctx is null. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int sha1_reset(sha1_context *ctx);

/** Absorbs length bytes into ctx.
 * Returns: 0 on success, and for length 0 whatever the other arguments;
 * else 1 for a null pointer, 3 after the digest, or the sticky error. */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int sha1_input(sha1_context *ctx, const uint8_t *bytes, size_t length);

/** Finishes the message of ctx (once) and writes the 20-byte digest
 * (output; the context comes first, as it is also updated).
 * Returns: 0, 1 for a null pointer, or the sticky error (then nothing is
 * written). */
KOLVANE_API KOLVANE_WARN_UNUSED_RESULT int sha1_result(sha1_context *ctx, uint8_t digest[20]);

#ifdef __cplusplus
}
#endif

#endif
