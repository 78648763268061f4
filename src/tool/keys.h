// Key records owned for the length of a command, and the key files read
// with the tool's messages, in a context whose limit on |D| is that of the
// keys the tool generates.
#ifndef KOLVANE_TOOL_KEYS_H
#define KOLVANE_TOOL_KEYS_H

#include <cstdint>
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

// The largest |D| in bits the tool reads without --large-keys: just above
// the largest it generates (16384 bits asked give |D| of up to 16389 bits),
// so that a key from elsewhere costs no more than the tool's own largest.
constexpr uint32_t key_limit_bits = 16389;

// The context in which the commands that read keys read them and work
// with them (made by open_key_context, released at exit); its limit is
// key_limit_bits, or the library's KOLVANE_MAX_DISC_BITS with
// --large-keys.  Returns 0, or status_failure after the message.
int open_key_context(bool large_keys);
kolvane_context *key_context();

// Gives the key context its second worker when the process may run on
// more than one processor (sched_getaffinity), for the commands that raise
// two powers at once (seal, encrypt).
void use_second_processor();

// The reason of the key context's last failure, whose code is given, in
// the words of path_error (library_reason for the key context).
std::string key_reason(int code);

// What a key file says it is by its first line ("Structure elgamal_pubk"
// or "Structure elgamal_privk", after any white space).  Only a regular
// file is looked at (read from its start by a descriptor of its own, so
// that nothing is taken from the reader that comes after); standard input,
// a pipe or anything else is unknown, as is a file of other text;
// unreadable is standard input that could not be read (the message
// printed).
// A private file under a passphrase ("Structure elgamal_privk_sealed") is
// a private_file too; is_protected tells it apart.
enum class key_kind { public_file, private_file, unknown, unreadable };
bool is_protected(const std::string &operand);
key_kind kind_of_key_file(const std::string &operand);

// Read the key file that operand names ("-": standard input).  Return 0,
// or status_failure after "kolvane: <operand>: <reason>".
int read_public_key(public_key *k, const std::string &operand);

// The public key that the file names, either file: a public-key file, or
// a private-key file that carries its public key (checked to match).
int read_any_public_key(public_key *k, const std::string &operand);

// The key pair of a command that raises the private exponent: from the
// private file alone (pub nullptr; it must carry its public key), or from
// PUB and PRIV.  Where PRIV carries its public key, the given PUB must be
// the same key (compared, nothing raised in PUB's group); where it does
// not, PUB is taken as its own and checked (a = c^x).  A PUB that is not
// PRIV's is refused with "not the public key of PRIV", before any group
// operation on input.  Returns 0, or status_failure after the message.
// A PRIV under a passphrase asks for it (current_passphrase).
int read_key_pair(public_key *k, private_key *x, const std::string *pub, const std::string &priv);

// Prints k on standard output as the public-key file holds it (the
// library's writer makes the text).  Returns 0, or status_failure after
// the message.
int print_public_key(const public_key &k);

// Prints k on one line (the library's one-line form) and a line feed;
// operand names the key in a failure.
int print_public_key_line(const public_key &k, const std::string &operand);

// Whether operand is a one-line public key itself: it starts with the
// line's prefix, has no '/' and names no file (a file of that name is
// read as a key file).
bool is_key_line(const std::string &operand);

}  // namespace kolvane::tool

#endif
