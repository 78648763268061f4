// The last failure's message, kept in a buffer of static storage so that
// recording a failure can itself never fail.
#include "base/error.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kolvane/error.h"

namespace {

// Room for the longest path a system call accepts, every byte of it
// escaped, and the words around it.
char message[4 * PATH_MAX + 64];
int reason;  // the errno behind the failure of the message, or 0

// Appends path to message from position at, so that it cannot break the
// message's line or speak to the terminal: a line feed as \n, every other
// control character (0x00 to 0x1F, 0x7F) as \xHH; everything else, a
// backslash and bytes above 0x7F included, as it is, so an ordinary path
// reads exactly as given.  Returns the new end, or the end of the buffer
// less room for the final "!" when the path does not fit.
size_t append_escaped(size_t at, const char *path) {
    const size_t last = sizeof message - 2;
    for (const char *p = path; *p && at < last; ++p) {
        const unsigned char ch = static_cast<unsigned char>(*p);
        char escaped[5] = {static_cast<char>(ch), '\0'};
        if (ch == '\n') snprintf(escaped, sizeof escaped, "\\n");
        else if (ch < 0x20 || ch == 0x7F) snprintf(escaped, sizeof escaped, "\\x%02X", ch);
        const size_t n = strlen(escaped);
        if (at + n > last) break;
        memcpy(message + at, escaped, n);
        at += n;
    }
    return at;
}

}  // namespace

namespace kolvane {

int fail_path(int code, const char *what, const char *path, int errno_value, const char *why) {
    const int n = snprintf(message, sizeof message, "Cannot %s file ", what);
    size_t end = append_escaped(static_cast<size_t>(n), path);
    // why is the library's own short text; it is dropped rather than cut
    // where a long path left no room for it.
    if (why && end + strlen(why) + 2 < sizeof message - 1)
        end += static_cast<size_t>(snprintf(message + end, sizeof message - end, ": %s", why));
    message[end] = '!';
    message[end + 1] = '\0';
    reason = errno_value;
    return code;
}

int fail_member(char member) {
    snprintf(message, sizeof message, "Cannot load member %c!", member);
    reason = 0;
    return KOLVANE_ERR_MEMBER;
}

int fail_text(int code, const char *text) {
    snprintf(message, sizeof message, "%s", text);
    reason = 0;
    return code;
}

void exit_on_failure(int status) {
    if (status == 0) return;
    fprintf(stderr, "%s\n", message);
    exit(1);
}

}  // namespace kolvane

extern "C" const char *kolvane_error_message(void) { return message; }

extern "C" int kolvane_error_reason(void) { return reason; }
