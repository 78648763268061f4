// seal and open: any stream under the library's authenticated sealing,
// from a file or standard input to a file or standard output.
#include <unistd.h>

#include <cstring>

#include "commands.h"
#include "keys.h"
#include "streams.h"

namespace kolvane::tool {

namespace {

const std::string &operand_or_standard(const command_line &l, size_t i) {
    static const std::string standard = "-";
    return i < l.operands.size() ? l.operands[i] : standard;
}

// The library's words for sealed data it refuses, after "Cannot open
// sealed data" ("authentication failed", "cut short", "malformed
// header", "of an unknown version").
std::string refusal() {
    std::string text = kolvane_error_message();
    const std::string lead = "Cannot open sealed data";
    if (text.compare(0, lead.size(), lead) == 0) text.erase(0, lead.size());
    if (text.compare(0, 2, ": ") == 0) text.erase(0, 2);
    else if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    if (!text.empty() && text.back() == '!') text.pop_back();
    return text;
}

// The operand a failure of the sealing or the opening belongs to, and its
// reason.
int stream_error(int code, const std::string &in, const std::string &out) {
    switch (code) {
        case KOLVANE_ERR_WRITE: return path_error(out, library_reason(code));
        case KOLVANE_ERR_AUTH: return path_error(in, "does not authenticate (" + refusal() + ")");
        case KOLVANE_ERR_FORMAT: return path_error(in, "not sealed data (" + refusal() + ")");
        default: return path_error(in, library_reason(code));
    }
}

// Runs the sealing or the opening from in to out: to_fd on standard
// output (which has what was released until a failure), to_file on a
// path, where the library's writer puts the file in place only when the
// whole stream succeeded.
template <typename ToFd, typename ToFile>
int stream(const std::string &in, const std::string &out, ToFd to_fd, ToFile to_file) {
    const int in_fd = open_input(in);
    if (in_fd < 0) return path_error(in, strerror(errno));
    const int code = is_standard(out) ? to_fd(in_fd, 1) : to_file(in_fd, out.c_str());
    if (in_fd != 0) close(in_fd);
    // The writer names its file in its failures: KOLVANE_ERR_OPEN is the
    // output's here, as the input was opened above.
    if (code == KOLVANE_ERR_OPEN) return path_error(out, library_reason(code));
    return code ? stream_error(code, in, out) : status_ok;
}

}  // namespace

int run_seal(const command_line &l) {
    const std::string &pub = l.operands[0], &in = operand_or_standard(l, 1), &out = operand_or_standard(l, 2);
    if (is_standard(pub) && is_standard(in)) return usage_error(l.cmd, "standard input given twice");
    if (is_standard(out) && isatty(1))
        return path_error("-", "standard output is a terminal: sealed data is not written there");
    public_key k;
    if (const int status = read_public_key(&k, pub)) return status;
    return stream(
        in, out, [&](int in_fd, int out_fd) { return elgamal_seal_fd(&k.r, in_fd, out_fd); },
        [&](int in_fd, const char *path) { return elgamal_seal_file(&k.r, in_fd, path); });
}

int run_open(const command_line &l) {
    const std::string &pub = l.operands[0], &priv = l.operands[1], &in = operand_or_standard(l, 2),
                      &out = operand_or_standard(l, 3);
    if (is_standard(pub) + is_standard(priv) + is_standard(in) > 1)
        return usage_error(l.cmd, "standard input given twice");
    public_key k;
    private_key x;
    if (const int status = read_public_key(&k, pub)) return status;
    if (const int status = read_private_key(&x, priv)) return status;
    return stream(
        in, out, [&](int in_fd, int out_fd) { return elgamal_open_fd(&k.r, &x.r, in_fd, out_fd); },
        [&](int in_fd, const char *path) { return elgamal_open_file(&k.r, &x.r, in_fd, path); });
}

}  // namespace kolvane::tool
