// Recording a failure: its message, kept in the caller's context.
#include "base/error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kolvane/error.h"

namespace {

using kolvane::error_record;

// Appends path to the message from position at, so that it cannot break
// the message's line or speak to the terminal: a line feed as \n, every
// other control character (0x00 to 0x1F, 0x7F) as \xHH; everything else, a
// backslash and bytes above 0x7F included, as it is, so an ordinary path
// reads exactly as given.  Returns the new end, or the end of the buffer
// less room for the final "!" when the path does not fit.
size_t append_escaped(error_record &e, size_t at, const char *path) {
    const size_t last = sizeof e.message - 2;
    for (const char *p = path; *p && at < last; ++p) {
        const unsigned char ch = static_cast<unsigned char>(*p);
        char escaped[5] = {static_cast<char>(ch), '\0'};
        if (ch == '\n') snprintf(escaped, sizeof escaped, "\\n");
        else if (ch < 0x20 || ch == 0x7F) snprintf(escaped, sizeof escaped, "\\x%02X", ch);
        const size_t n = strlen(escaped);
        if (at + n > last) break;
        memcpy(e.message + at, escaped, n);
        at += n;
    }
    return at;
}

}  // namespace

namespace kolvane {

int fail_path(error_record &e, int code, const char *what, const char *path, int reason,
              const char *why) {
    const int n = snprintf(e.message, sizeof e.message, "Cannot %s file ", what);
    size_t end = append_escaped(e, static_cast<size_t>(n), path);
    // why is the library's own short text; it is dropped rather than cut
    // where a long path left no room for it.
    if (why && end + strlen(why) + 2 < sizeof e.message - 1)
        end += static_cast<size_t>(snprintf(e.message + end, sizeof e.message - end, ": %s", why));
    e.message[end] = '!';
    e.message[end + 1] = '\0';
    e.reason = reason;
    return code;
}

int fail_member(error_record &e, char member) {
    e.reason = 0;
    snprintf(e.message, sizeof e.message, "Cannot load member %c!", member);
    return KOLVANE_ERR_MEMBER;
}

int fail_text(error_record &e, int code, const char *text) {
    e.reason = 0;
    snprintf(e.message, sizeof e.message, "%s", text);
    return code;
}

void exit_on_failure(const error_record &e, int status) {
    if (status == 0) return;
    fprintf(stderr, "%s\n", e.message);
    exit(1);
}

}  // namespace kolvane
