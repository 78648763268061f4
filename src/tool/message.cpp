// encrypt and decrypt: one 20-byte message under the hashed ElGamal of the
// library, its ciphertext in the library's text file.  The message is
// given as a file (or standard input) because it is 20 arbitrary bytes,
// which an argument cannot carry (no NUL) and which would show in the
// process list; decrypt writes the 20 bytes to standard output, so that
// "kolvane decrypt ... > file" gives back the file that encrypt read.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "commands.h"
#include "keys.h"
#include "streams.h"

namespace kolvane::tool {

namespace {

constexpr size_t message_size = 20;

// Exactly 20 bytes from the operand: one more is read to tell a longer
// input from one of the right length.
int read_message(const std::string &operand, uint8_t message[message_size]) {
    const int fd = open_input(operand);
    if (fd < 0) return path_error(operand, strerror(errno));
    uint8_t bytes[message_size + 1];
    const long n = read_full(fd, bytes, sizeof bytes);
    const int error = errno;
    if (fd != 0) close(fd);
    if (n < 0) return path_error(operand, strerror(error));
    if (n != static_cast<long>(message_size))
        return path_error(operand, n > static_cast<long>(message_size)
                                       ? "more than 20 bytes: a message is exactly 20 bytes"
                                       : std::to_string(n) + " bytes: a message is exactly 20 bytes");
    memcpy(message, bytes, message_size);
    explicit_bzero(bytes, sizeof bytes);
    return status_ok;
}

}  // namespace

int run_encrypt(const command_line &l) {
    const std::string &pub = l.operands[0], &in = l.operands[1], &out = l.operands[2];
    if (is_standard(pub) && is_standard(in)) return usage_error(l.cmd, "standard input given twice");
    use_second_processor();  // its thread starts while the key is read
    public_key k;
    if (const int status = read_public_key(&k, pub)) return status;
    uint8_t message[message_size];
    if (const int status = read_message(in, message)) return status;
    ciphertext c;
    const int code = kolvane_elgamal_encrypt(key_context(), &k.r, message, &c.r);
    explicit_bzero(message, sizeof message);
    if (code) return path_error(pub, key_reason(code));
    if (is_standard(out))
        return write_to_standard_output([&c](const char *path) { return elgamal_enc_write(&c.r, path); });
    if (const int failed = elgamal_enc_write(&c.r, out.c_str())) return path_error(out, library_reason(failed));
    return status_ok;
}

// decrypt PRIV IN (the private file carries its public key) or decrypt
// PUB PRIV IN: told apart by their number.
int run_decrypt(const command_line &l) {
    const bool alone = l.operands.size() == 2;
    const std::string *pub = alone ? nullptr : &l.operands[0];
    const std::string &priv = l.operands[alone ? 0 : 1], &in = l.operands[alone ? 1 : 2];
    int standard = 0;
    for (const std::string &operand : l.operands) standard += is_standard(operand);
    if (standard > 1) return usage_error(l.cmd, "standard input given twice");
    public_key k;
    private_key x;
    ciphertext c;
    if (const int status = read_key_pair(&k, &x, pub, priv)) return status;
    if (const int code = kolvane_elgamal_enc_read(key_context(), &c.r, input_path(in)))
        return path_error(in, key_reason(code));
    uint8_t message[message_size];
    if (kolvane_elgamal_decrypt(key_context(), &k.r, &x.r, &c.r, message) != 0)
        return path_error(in, "not a ciphertext under this public key");
    const bool written = write_full(1, message, sizeof message);
    const int error = errno;
    explicit_bzero(message, sizeof message);
    return written ? status_ok : path_error("standard output", strerror(error));
}

}  // namespace kolvane::tool
