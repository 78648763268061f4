// seal and open: any stream under the library's authenticated sealing,
// from a file or standard input to a file or standard output.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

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
// header", "of an unknown version", ...).
std::string refusal() {
    std::string text = kolvane_context_error_message(key_context());
    const std::string lead = "Cannot open sealed data";
    if (text.compare(0, lead.size(), lead) == 0) text.erase(0, lead.size());
    if (text.compare(0, 2, ": ") == 0) text.erase(0, 2);
    else if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    if (!text.empty() && text.back() == '!') text.pop_back();
    return text;
}

// The operand a failure of the sealing or the opening belongs to, and its
// reason.  Data that fails authentication from its first chunk, or whose
// header is longer than the key allows, is sealed data all the same: to
// another key, or changed.
int stream_error(int code, const std::string &in, const std::string &out) {
    const std::string why = refusal();
    switch (code) {
        case KOLVANE_ERR_WRITE: return path_error(out, key_reason(code));
        case KOLVANE_ERR_AUTH:
            if (why == "not sealed to this key") return path_error(in, why);
            if (why == "authentication failed" || why == "its header is longer than this key allows")
                return path_error(in, "sealed to another key, or changed (" + why + ")");
            return path_error(in, "does not authenticate (" + why + ")");
        case KOLVANE_ERR_FORMAT: return path_error(in, "not sealed data (" + why + ")");
        default: return path_error(in, key_reason(code));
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
    if (code == KOLVANE_ERR_OPEN) return path_error(out, key_reason(code));
    return code ? stream_error(code, in, out) : status_ok;
}

// The last component of a FILE operand, its output's name in DIR: empty
// for one that names no file of its own ("/", "..", "dir/.").
std::string last_component(const std::string &path) {
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    const size_t begin = path.rfind('/', end == 0 ? 0 : end - 1);
    const std::string name = path.substr(begin == std::string::npos ? 0 : begin + 1,
                                         end - (begin == std::string::npos ? 0 : begin + 1));
    return name == "." || name == ".." ? std::string() : name;
}

// seal PUB -o DIR FILE...: one table for all the files, each output put in
// place by the library's writer; a failing FILE is reported and the others
// go on, as a user sealing a directory of a million files expects.
int seal_many(const command_line &l, const elgamal_pubk *pubk) {
    elgamal_precomp *table = kolvane_elgamal_precomp_new(key_context(), pubk);
    if (table == nullptr) return path_error(l.operands[0], "cannot make the key's table (out of memory)");
    int status = status_ok;
    std::set<std::string> names;
    for (size_t i = 1; i < l.operands.size(); ++i) {
        const std::string &in = l.operands[i];
        const std::string name = last_component(in);
        if (name.empty()) {
            status = path_error(in, "names no file to seal");
            continue;
        }
        if (!names.insert(name).second) {
            status = path_error(in, "another FILE of this name was sealed to " + l.dir + "/" + name + ".sealed");
            continue;
        }
        const std::string out = l.dir + "/" + name + ".sealed";
        // out is never standard output: the first form is not used.
        if (stream(in, out, [](int, int) { return KOLVANE_ERR_WRITE; }, [&](int in_fd, const char *path) {
                return kolvane_elgamal_seal_file_precomp(key_context(), table, in_fd, path);
            }) != status_ok)
            status = status_failure;
    }
    elgamal_precomp_free(table);
    return status;
}

}  // namespace

// seal PUB [IN [OUT]] or seal -r PUB [-r PUB]... [IN [OUT]].
int run_seal(const command_line &l) {
    if (l.has_dir) {
        if (l.operands.size() < 2) return usage_error(l.cmd, "-o DIR needs a FILE to seal");
        for (size_t i = 1; i < l.operands.size(); ++i)
            if (is_standard(l.operands[i])) return usage_error(l.cmd, "standard input is not a FILE for -o DIR");
        use_second_processor();  // its thread starts while the key is read
        public_key k;
        if (const int status = read_public_key(&k, l.operands[0])) return status;
        return seal_many(l, &k.r);
    }
    const bool listed = !l.recipients.empty();
    if (!listed && l.operands.empty()) return usage_error(l.cmd, "too few arguments");
    if (listed && l.operands.size() > 2) return usage_error(l.cmd, "unexpected argument '" + shown(l.operands[2]) + "'");
    if (l.recipients.size() > KOLVANE_SEAL_MAX_RECIPIENTS)
        return usage_error(l.cmd, "more than " + std::to_string(KOLVANE_SEAL_MAX_RECIPIENTS) + " recipients");
    const std::vector<std::string> pubs = listed ? l.recipients : std::vector<std::string>{l.operands[0]};
    const size_t first = listed ? 0 : 1;
    const std::string &in = operand_or_standard(l, first), &out = operand_or_standard(l, first + 1);
    const size_t standard = static_cast<size_t>(std::count_if(pubs.begin(), pubs.end(), is_standard));
    if (standard + is_standard(in) > 1) return usage_error(l.cmd, "standard input given twice");
    if (is_standard(out) && isatty(1))
        return path_error("-", "standard output is a terminal: sealed data is not written there");
    use_second_processor();  // its thread starts while the keys are read
    std::vector<public_key> keys(pubs.size());
    std::vector<const elgamal_pubk *> records;
    for (size_t i = 0; i < pubs.size(); ++i) {
        if (const int status = read_public_key(&keys[i], pubs[i])) return status;
        records.push_back(&keys[i].r);
    }
    return stream(
        in, out,
        [&](int in_fd, int out_fd) {
            return kolvane_elgamal_seal_fd_multi(key_context(), records.data(), records.size(), in_fd, out_fd);
        },
        [&](int in_fd, const char *path) {
            return kolvane_elgamal_seal_file_multi(key_context(), records.data(), records.size(), in_fd, path);
        });
}

// open PRIV [IN [OUT]] or open PUB PRIV [IN [OUT]]: one operand is the
// first form, four the second; with two or three, the first operand's
// first line decides (standard input is looked at through its copy in
// memory).  A private-key file there is the first form; anything else (a
// public-key file, a file of other text, a pipe) keeps the second, as
// before.
int run_open(const command_line &l) {
    const size_t n = l.operands.size();
    if (n == 1 && is_standard(l.operands[0])) return usage_error(l.cmd, "standard input given twice");
    const key_kind first = n == 1 || n == 4 ? key_kind::unknown : kind_of_key_file(l.operands[0]);
    if (first == key_kind::unreadable) return status_failure;
    const bool alone = n == 1 || first == key_kind::private_file;
    const size_t keys = alone ? 1 : 2;
    const std::string *pub = keys == 2 ? &l.operands[0] : nullptr;
    const std::string &priv = l.operands[keys - 1], &in = operand_or_standard(l, keys),
                      &out = operand_or_standard(l, keys + 1);
    if ((pub && is_standard(*pub)) + is_standard(priv) + is_standard(in) > 1)
        return usage_error(l.cmd, "standard input given twice");
    public_key k;
    private_key x;
    if (const int status = read_key_pair(&k, &x, pub, priv)) return status;
    return stream(
        in, out,
        [&](int in_fd, int out_fd) {
            return kolvane_elgamal_open_fd(key_context(), &k.r, &x.r, in_fd, out_fd);
        },
        [&](int in_fd, const char *path) {
            return kolvane_elgamal_open_file(key_context(), &k.r, &x.r, in_fd, path);
        });
}

}  // namespace kolvane::tool
