// The last failure's message, kept in a buffer of static storage so that
// recording a failure can itself never fail.
#include "elgamal/error.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "kolvane/elgamal.h"

namespace {

// Room for the longest path a system call accepts, and the words around it.
char message[PATH_MAX + 64];

}  // namespace

namespace kolvane {

int fail_path(int code, const char *what, const char *path) {
    snprintf(message, sizeof message, "Cannot %s file %s!", what, path);
    return code;
}

int fail_member(char member) {
    snprintf(message, sizeof message, "Cannot load member %c!", member);
    return KOLVANE_ERR_MEMBER;
}

int fail_text(int code, const char *text) {
    snprintf(message, sizeof message, "%s", text);
    return code;
}

void exit_on_failure(int status) {
    if (status == 0) return;
    fprintf(stderr, "%s\n", message);
    exit(1);
}

}  // namespace kolvane

extern "C" const char *kolvane_error_message(void) { return message; }
