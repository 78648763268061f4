// The record of a context's last failure: the code returned to the caller,
// the one-line message that the exiting forms print and the reason (an
// errno).  Internal to the library.
#ifndef KOLVANE_BASE_ERROR_H
#define KOLVANE_BASE_ERROR_H

#include <climits>

namespace kolvane {

// Kept inside its context, so that recording a failure can itself never
// fail.  message is "" before the first failure.
struct error_record {
    // Room for the longest path a system call accepts, every byte of it
    // escaped, and the words around it.
    char message[4 * PATH_MAX + 64];
    int reason;  // errno of the system call behind the failure, 0 when none
};

// Records "Cannot <what> file <path>!", or "Cannot <what> file <path>:
// <why>!" when why is given, under code, with reason (an errno value, 0
// for none) as the failure's reason; returns code.
int fail_path(error_record &e, int code, const char *what, const char *path, int reason,
              const char *why = nullptr);

// Records "Cannot load member <member>!" under KOLVANE_ERR_MEMBER, with
// no reason; returns that code.
int fail_member(error_record &e, char member);

// Records the fixed text under code, with no reason; returns code.
int fail_text(error_record &e, int code, const char *text);

// For the exiting forms: when status is not 0, prints the message of the
// last failure and a line feed to standard error and ends the process with
// exit status 1.
void exit_on_failure(const error_record &e, int status);

}  // namespace kolvane

#endif
