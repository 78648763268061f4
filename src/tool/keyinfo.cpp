// pubkey and fingerprint: what a key file tells about its public key.
#include <cstdio>

#include "commands.h"
#include "keys.h"
#include "streams.h"

namespace kolvane::tool {

int run_pubkey(const command_line &l) {
    const std::string &priv = l.operands[0];
    public_key k;
    private_key x;
    // One file fills both records, though only k is printed; x is cleared by its destructor on
    // every return. KOLVANE_ERR_MEMBER alone gets the longer reason.
    if (const int code = elgamal_keypair_read(&k.r, &x.r, input_path(priv)))
        return path_error(priv, code == KOLVANE_ERR_MEMBER
                                    ? library_reason(code) + ": no public key after the private one, or a malformed one"
                                    : library_reason(code));
    return print_public_key(k);
}

int run_fingerprint(const command_line &l) {
    const std::string &pub = l.operands[0];
    public_key k;
    // read_public_key has already printed the message, so its status is passed on without a second
    // one.
    if (const int status = read_public_key(&k, pub)) return status;
    // Must hold "SHA256:" and 43 characters, 50 in all, plus the ending NUL that %s needs.
    char text[KOLVANE_FINGERPRINT_SIZE];
    if (const int code = elgamal_pubk_fingerprint(text, sizeof text, &k.r)) return path_error(pub, library_reason(code));
    printf("%s\n", text);
    return status_ok;
}

}  // namespace kolvane::tool
