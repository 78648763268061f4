/* kolvane: the mark of the library's public interface.
 *
 * The library is compiled with hidden visibility, so only declarations
 * marked KOLVANE_API are exported from the shared library; everything else
 * stays internal to it.  For a program that includes the headers the mark
 * is harmless.
 */
#ifndef KOLVANE_EXPORT_H
#define KOLVANE_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define KOLVANE_API __attribute__((visibility("default")))
#else
#define KOLVANE_API
#endif

#endif
