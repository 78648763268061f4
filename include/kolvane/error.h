/** \file
 * kolvane: the codes and messages of the operations that report failure.
 *
 * An operation that checks its input returns 0 or one of these codes and
 * records a one-line message; it never ends the process.  classgroup.h and
 * elgamal.h include this header.
 *
 * Memory.  One failure is out of the library's hands: GMP allocates the
 * limbs of every integer itself and, when that allocation fails, prints
 * "GNU MP: Cannot allocate memory" and aborts the process; GMP has no way
 * to return such a failure, and its replaceable allocation functions may
 * not return one either.  KOLVANE_ERR_MEMORY and the NULL results promised
 * in these headers cover only the library's own allocations (the block of
 * a context, group, record, table or handle, a buffer for digits).  The
 * calls that can still end the process that way are those that give
 * integers new limbs: kolvane_context_new and kolvane_group_new, key
 * generation, elgamal_precomp_new, the sealer and opener constructors, the
 * readers and every call that stores a value into a caller's record (the
 * record's integers grow to hold it), and any operation of a context at a
 * size larger than the context was made for.  A context made for the size
 * it works at asks for no more memory in its arithmetic.  A program that
 * must outlive an exhaustion of memory runs the library in a process of
 * its own.
 */
#ifndef KOLVANE_ERROR_H
#define KOLVANE_ERROR_H

#include "kolvane/export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KOLVANE_ERR_OPEN   1  /**< a file cannot be opened */
#define KOLVANE_ERR_WRITE  2  /**< a file cannot be written or closed whole */
#define KOLVANE_ERR_MEMBER 3  /**< a member of a file cannot be read or is refused */
#define KOLVANE_ERR_SIZE   4  /**< a size outside what the operation accepts */
#define KOLVANE_ERR_KEY    5  /**< a key that is not a valid key of its D */
#define KOLVANE_ERR_EXISTS 6  /**< a file exists where the caller asked for a new one */
#define KOLVANE_ERR_AUTH   7  /**< sealed data that fails authentication (changed, cut short, another key) */
#define KOLVANE_ERR_FORMAT 8  /**< sealed data whose header is malformed or of an unknown version */
#define KOLVANE_ERR_RANDOM 9  /**< the kernel's random generator failed */
#define KOLVANE_ERR_MEMORY 10 /**< memory for a context, group, table or handle ran out */
#define KOLVANE_ERR_READ   11 /**< an input stream (file descriptor) cannot be read */
#define KOLVANE_ERR_PASSPHRASE 12 /**< a private key file under a passphrase: none given, or a wrong one */

/** The message of the last failure of an operation that returns a code, as
 * the exiting forms print it but without the line feed ("Cannot open file
 * x.pub!", "Cannot load member c!"; a refused size gives "Cannot generate
 * a discriminant of this size!", a refused key "Cannot encrypt under a
 * malformed key!", a failed random generator "Cannot read the kernel's
 * random generator!"); "" before the first.  The text stays valid until the
 * next failing call.  This is the message of the default context, the one
 * behind the functions without a context argument; a context made by
 * kolvane_context_new keeps its own (kolvane_context_error_message, and
 * kolvane_context_error_reason for the reason below). */
KOLVANE_API const char *kolvane_error_message(void);

/** The errno of the system call behind the last failure, so that a caller
 * can tell a missing directory (ENOENT) from a full disk (ENOSPC) without
 * parsing the message; 0 when there was none (a refused member, a refused
 * size or key) and before the first failure.  A refusal by the library's
 * own rules gives the errno that the kernel's matching rule gives: a
 * symbolic link that is not followed ELOOP, a file of another user that is
 * not written (a pipe, a device, a private key's file) EPERM, a directory
 * EISDIR, a file where KOLVANE_PAIR_NO_REPLACE asked for a new one
 * EEXIST. */
KOLVANE_API int kolvane_error_reason(void);

#ifdef __cplusplus
}
#endif

#endif
