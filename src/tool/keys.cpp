#include "keys.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "streams.h"

namespace kolvane::tool {

int read_public_key(public_key *k, const std::string &operand) {
    const int code = elgamal_pubk_read(&k->k, input_path(operand));
    return code ? path_error(operand, library_reason(code)) : status_ok;
}

int read_private_key(private_key *k, const std::string &operand) {
    const int code = elgamal_privk_read(&k->k, input_path(operand));
    return code ? path_error(operand, library_reason(code)) : status_ok;
}

int print_public_key(const public_key &k) {
    const elgamal_pubk &p = k.k;
    if (gmp_printf("Structure elgamal_pubk\nD: %Zd\nc: (%Zd,%Zd)\na: (%Zd,%Zd)\n", p.D, p.c.a, p.c.b, p.a.a,
                   p.a.b) < 0 ||
        fflush(stdout) != 0)
        return path_error("standard output", strerror(errno));
    return status_ok;
}

}  // namespace kolvane::tool
