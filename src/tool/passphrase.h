// Passphrases: read from the terminal (/dev/tty, echo off) or from a file
// descriptor the caller names, never from the command line or the
// environment; held in memory that is wiped when they go.
#ifndef KOLVANE_TOOL_PASSPHRASE_H
#define KOLVANE_TOOL_PASSPHRASE_H

#include <cstddef>
#include <string>

#include "kolvane/elgamal.h"

namespace kolvane::tool {

// A passphrase, wiped on destruction.
struct secret_text {
    char text[KOLVANE_PASSPHRASE_LENGTH_MAX + 1];
    size_t length = 0;
    secret_text() = default;
    ~secret_text();
    secret_text(const secret_text &) = delete;
    secret_text &operator=(const secret_text &) = delete;
};

// Where the command reads its passphrases: the descriptors of
// --passphrase-fd and --new-passphrase-fd (-1: the terminal).
void set_passphrase_fds(int current, int fresh);

// The passphrase of the protected key file operand: one line of
// --passphrase-fd, or asked at the terminal.  Returns 0, or status_failure
// after the message.
int current_passphrase(const std::string &operand, secret_text *p);

// A new passphrase for the file operand: one line of --new-passphrase-fd
// (from_new_fd, where given), else of --passphrase-fd, or asked twice at
// the terminal and compared; an empty one is refused.  Returns 0, or status_failure after the message.
int new_passphrase(const std::string &operand, bool from_new_fd, secret_text *p);

// The library's parameters for p, at the tool's defaults.
elgamal_passphrase parameters_of(const secret_text &p);

}  // namespace kolvane::tool

#endif
