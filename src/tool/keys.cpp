/*
 * Reads key files into records the caller owns and prints public keys, turning library codes into
 * a message and an exit status.
 */
#include "keys.h"

#include "cli.h"
#include "streams.h"

namespace kolvane::tool {

int read_public_key(public_key *k, const std::string &operand) {
    const int code = elgamal_pubk_read(&k->r, input_path(operand));
    return code ? path_error(operand, library_reason(code)) : status_ok;
}

int read_private_key(private_key *k, const std::string &operand) {
    const int code = elgamal_privk_read(&k->r, input_path(operand));
    return code ? path_error(operand, library_reason(code)) : status_ok;
}

int print_public_key(const public_key &k) {
    // The lambda borrows k, so it must run before this function returns.
    return write_to_standard_output([&k](const char *path) { return elgamal_pubk_write(&k.r, path); });
}

}  // namespace kolvane::tool
