// The library's record of its last failure: a code returned to the caller
// and the one-line message that the exiting forms print.  Internal to the
// library.
#ifndef KOLVANE_BASE_ERROR_H
#define KOLVANE_BASE_ERROR_H

namespace kolvane {

// Records "Cannot <what> file <path>!", or "Cannot <what> file <path>:
// <why>!" when why is given, under code, with reason (an errno value, 0
// for none) as the failure's reason; returns code.
int fail_path(int code, const char *what, const char *path, int reason,
              const char *why = nullptr);

// Records "Cannot load member <member>!" under KOLVANE_ERR_MEMBER, with
// no reason; returns that code.
int fail_member(char member);

// Records the fixed text under code, with no reason; returns code.
int fail_text(int code, const char *text);

// For the exiting forms: when status is not 0, prints the message of the
// last failure and a line feed to standard error and ends the process with
// exit status 1.
void exit_on_failure(int status);

}  // namespace kolvane

#endif
