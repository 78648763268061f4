/** \file
 * kolvane: the marks of the library's public interface.
 *
 * The library is compiled with hidden visibility, so only declarations
 * marked KOLVANE_API are exported from the shared library; everything else
 * stays internal to it.  For a program that includes the headers the mark
 * is harmless.
 *
 * KOLVANE_WARN_UNUSED_RESULT marks every function whose result is a code
 * or a value the caller must look at (a failure code, a new object): the
 * compiler warns where a call ignores it.
 */
#ifndef KOLVANE_EXPORT_H
#define KOLVANE_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define KOLVANE_API __attribute__((visibility("default")))
#define KOLVANE_WARN_UNUSED_RESULT __attribute__((warn_unused_result))
#else
#define KOLVANE_API
#define KOLVANE_WARN_UNUSED_RESULT
#endif

#endif
