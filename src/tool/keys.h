// Key records owned for the length of a command, and the key files read
// with the tool's messages.
#ifndef KOLVANE_TOOL_KEYS_H
#define KOLVANE_TOOL_KEYS_H

#include <string>

#include "kolvane/elgamal.h"

namespace kolvane::tool {

struct public_key {
    elgamal_pubk k;
    public_key() { elgamal_pubk_init(&k); }
    ~public_key() { elgamal_pubk_clear(&k); }
    public_key(const public_key &) = delete;
    public_key &operator=(const public_key &) = delete;
};

struct private_key {
    elgamal_privk k;
    private_key() { elgamal_privk_init(&k); }
    ~private_key() { elgamal_privk_clear(&k); }
    private_key(const private_key &) = delete;
    private_key &operator=(const private_key &) = delete;
};

// Read the key file that operand names ("-": standard input).  Return 0,
// or status_failure after "kolvane: <operand>: <reason>".
int read_public_key(public_key *k, const std::string &operand);
int read_private_key(private_key *k, const std::string &operand);

// Prints k on standard output as the public-key file holds it (the
// library's writer makes the text).  Returns 0, or status_failure after
// the message.
int print_public_key(const public_key &k);

}  // namespace kolvane::tool

#endif
