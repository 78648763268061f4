// The steps that the readers and writers of every record share: where the
// text comes from or goes (a file's path, or a caller's buffer), so that a
// buffer is read and written by the very code that reads and writes a
// file; and the reading of a form from outside.  Internal to the library.
#ifndef KOLVANE_IO_RECORD_TEXT_H
#define KOLVANE_IO_RECORD_TEXT_H

#include <cstddef>
#include <cstdio>

#include "classgroup/context.h"
#include "io/file_in.h"
#include "io/file_out.h"

namespace kolvane {

// Where a reader's text comes from: path, or the length bytes of text when
// path is null.
struct text_source {
    const char *path;
    const char *text;
    size_t length;
};

// Opens the source (recording "Cannot open file <path>!" under
// KOLVANE_ERR_OPEN, or a buffer that cannot be opened under
// KOLVANE_ERR_MEMORY), gives the readers' records of ctx their full size
// on first use and runs parse on the stream, which reads into them.
// Returns: 0 or the failure's code.
int read_record(kolvane_context *ctx, const text_source &from, int (*parse)(kolvane_context *, FILE *));

// The bounds that the limit of ctx sets for the readers: the digits of a
// value, and the bits of a value that knows no D.
inline size_t limit_digits(const kolvane_context *ctx) { return decimal_digits(ctx->max_disc_bits); }
inline size_t limit_bits(const kolvane_context *ctx) { return ctx->max_disc_bits; }

// Writes the text of record (print) to path with access, whole or not at
// all.  Returns: 0, KOLVANE_ERR_OPEN or KOLVANE_ERR_WRITE.
template <typename Record>
int write_record_file(kolvane_context *ctx, const char *path, file_access access,
                      void (*print)(text_out *, const Record *), const Record *record) {
    output o;
    if (const int status = output_open(&o, ctx->error, path, access)) return status;
    text_out t = {&o, nullptr, 0, 0, false};
    print(&t, record);
    if (const int status = output_finish(&o)) return status;
    return output_commit(&o);
}

// Reads a form that knows no D with format ("(%Zd,%Zd)" and the like): a
// positive, a and b of at most the limit's bits and digits.
bool read_form(kolvane_context *ctx, FILE *in, const char *format, qform *f);

// r <- f.
void copy_form(qform *r, const qform *f);

// Records the refusal of a buffer too small for a text (KOLVANE_ERR_SIZE),
// or of a text whose secret found no memory (KOLVANE_ERR_MEMORY).
int refuse_buffer(kolvane_context *ctx, const text_out &t);

// *length <- the bytes of the text of record, text <- the text and a NUL
// when size allows.  The text is measured first, so a buffer too small is
// left as it was.  Returns: 0, KOLVANE_ERR_SIZE, or KOLVANE_ERR_MEMORY.
template <typename Record>
int write_record_buffer(kolvane_context *ctx, char *text, size_t size, size_t *length,
                        void (*print)(text_out *, const Record *), const Record *record) {
    text_out measure = {nullptr, nullptr, 0, 0, false};
    print(&measure, record);
    *length = measure.length;
    if (measure.failed || size < measure.length + 1) return refuse_buffer(ctx, measure);
    text_out t = {nullptr, text, size, 0, false};
    print(&t, record);
    return t.failed ? refuse_buffer(ctx, t) : 0;
}

}  // namespace kolvane

#endif
