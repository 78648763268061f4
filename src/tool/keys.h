// Key records owned for the length of a command, and the key files read
// with the tool's messages.
#ifndef KOLVANE_TOOL_KEYS_H
#define KOLVANE_TOOL_KEYS_H

#include <string>

#include "kolvane/elgamal.h"

namespace kolvane::tool {

// A record of the library's owned for the length of a command: initialised
// on construction, cleared on destruction, never copied.
template <class Record, void (*init)(Record *), void (*clear)(Record *)>
struct owned {
    Record r;
    owned() { init(&r); }
    ~owned() { clear(&r); }
    owned(const owned &) = delete;
    owned &operator=(const owned &) = delete;
};

using public_key = owned<elgamal_pubk, elgamal_pubk_init, elgamal_pubk_clear>;
using private_key = owned<elgamal_privk, elgamal_privk_init, elgamal_privk_clear>;
using ciphertext = owned<elgamal_enc, elgamal_enc_init, elgamal_enc_clear>;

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
