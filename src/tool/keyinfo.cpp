// pubkey and fingerprint: what a key file tells about its public key,
// from the public file or from a private file that carries it.
#include <cstdio>

#include "commands.h"
#include "keys.h"
#include "streams.h"

namespace kolvane::tool {

int run_pubkey(const command_line &l) {
    public_key k;
    if (const int status = read_any_public_key(&k, l.operands[0])) return status;
    return l.line ? print_public_key_line(k, l.operands[0]) : print_public_key(k);
}

int run_fingerprint(const command_line &l) {
    const std::string &file = l.operands[0];
    public_key k;
    if (const int status = read_any_public_key(&k, file)) return status;
    char text[KOLVANE_FINGERPRINT_SIZE];
    if (const int code = kolvane_elgamal_pubk_fingerprint(key_context(), text, sizeof text, &k.r))
        return path_error(file, key_reason(code));
    printf("%s\n", text);
    return status_ok;
}

}  // namespace kolvane::tool
