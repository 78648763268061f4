// The command line of the subcommands: the choice of the command, its
// options and operands, and the shared messages.
#include "cli.h"

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kolvane/error.h"
#include "commands.h"
#include "keys.h"
#include "passphrase.h"
#include "tool.h"

namespace kolvane::tool {

namespace {

// The size test keeps a lone "-" an operand, since commands read it as standard input or output;
// an empty argument is an operand too. Anything longer that starts with '-' counts as an option,
// "-5" included.
bool is_option(const std::string &arg) { return arg.size() > 1 && arg[0] == '-'; }

// Each case returns the command's own exit status; help alone breaks out of the switch and is
// served by the lines below it, where c is the help command itself and its single optional operand
// names the command to describe.
int run(const command &c, const command_line &l) {
    switch (c.id) {
        case command_id::keygen: return run_keygen(l);
        case command_id::seal: return run_seal(l);
        case command_id::open: return run_open(l);
        case command_id::pubkey: return run_pubkey(l);
        case command_id::fingerprint: return run_fingerprint(l);
        case command_id::encrypt: return run_encrypt(l);
        case command_id::decrypt: return run_decrypt(l);
        case command_id::passphrase: return run_passphrase(l);
        case command_id::help: break;
    }
    if (l.operands.empty()) {
        print_overview();
        return status_ok;
    }
    const command *about = find_command(l.operands[0]);
    if (!about) return usage_error(&c, "unknown command '" + shown(l.operands[0]) + "'");
    print_help(*about);
    return status_ok;
}

// Takes an option's value from "--name=value" or from the next argument.
bool option_value(const std::vector<std::string> &args, size_t *i, const std::string &name,
                  std::string *value, bool *given) {
    // A reference to the element, not to the position: it still names the option after *i has
    // moved on to the value.
    const std::string &arg = args[*i];
    if (arg == name) {
        *given = true;
        // A missing value is the one failure reported by false. Otherwise *i is advanced onto the
        // value, so that the caller's loop steps over it; the next argument is taken whatever it
        // looks like, even with a leading '-'.
        if (*i + 1 >= args.size()) return false;
        *value = args[++*i];
        return true;
    }
    // The '=' is part of the comparison, so a longer option with the same beginning does not
    // match. For "--bits=1824" the first 7 characters equal "--bits=" and the value is what
    // follows, "1824"; "--bits=" gives an empty value, which is left to the caller to judge.
    if (arg.compare(0, name.size() + 1, name + "=") == 0) {
        *given = true;
        *value = arg.substr(name.size() + 1);
        return true;
    }
    *given = false;
    // Not this option is still true: callers must look at *given to tell it from a value that was
    // taken.
    return true;
}

// A descriptor number: digits alone, of a descriptor that is open.
bool parse_fd(const std::string &text, int *fd) {
    // Nine digits reach at most 999999999, which fits an int, so the sum below cannot overflow.
    if (text.empty() || text.size() > 9) return false;
    int value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    // F_GETFD only queries the descriptor's flags, and fails when the number names no open
    // descriptor. *fd is written after this, so a refused number leaves it as it was.
    if (fcntl(value, F_GETFD) < 0) return false;
    *fd = value;
    return true;
}

// The passphrase options; returns -1 when arg is none of them, else the
// parse's status.
int passphrase_option(const command &c, const std::vector<std::string> &args, size_t *i, command_line *l) {
    const std::string &arg = args[*i];
    // Tested before the bits of c.options, so every command gives this explanation instead of
    // "unknown option". The '=' in the names keeps "--passphrase-fd=3" out of it.
    for (const char *name : {"--passphrase=", "--new-passphrase="})
        if (arg.rfind(name, 0) == 0)
            return usage_error(&c, "a passphrase is never taken from the command line (it would be seen in the "
                                   "process list): --passphrase asks for it at the terminal, --passphrase-fd N "
                                   "reads it from a descriptor");
    if (arg == "--passphrase" && (c.options & option_passphrase_ask)) {
        l->passphrase = true;
        return status_ok;
    }
    if (arg == "--remove" && (c.options & option_passphrase_change)) {
        l->remove = true;
        return status_ok;
    }
    // Pairs each descriptor option with the bit that allows it and the field it fills, so both go
    // through the same checks.
    const struct { const char *name; unsigned option; int *fd; } fds[] = {
        {"--passphrase-fd", option_passphrase_fd, &l->passphrase_fd},
        {"--new-passphrase-fd", option_passphrase_change, &l->new_passphrase_fd},
    };
    for (const auto &f : fds) {
        if (!(c.options & f.option)) continue;
        std::string value;
        bool given;
        if (!option_value(args, i, f.name, &value, &given))
            return usage_error(&c, std::string(f.name) + " needs a descriptor number");
        if (!given) continue;
        if (!parse_fd(value, f.fd))
            return usage_error(&c, std::string(f.name) + " needs the number of an open descriptor, not '" +
                                       shown(value) + "'");
        return status_ok;
    }
    // Outside the range of the exit statuses (0 to 2), so parse can tell "not mine, try the next
    // option" from success and from a refusal.
    return -1;
}

// Options and operands of c from args.  --help wherever it stands prints
// the command's help: *help is set and nothing else is checked.
int parse(const command &c, const std::vector<std::string> &args, command_line *l, bool *help) {
    *l = {&c, {}, default_bits, false, false, false, false, {}};
    *help = false;
    // Set by "--": every later argument is then an operand, which lets a file whose name starts
    // with '-' be given.
    bool operands_only = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (operands_only || !is_option(arg)) {
            l->operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            operands_only = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            *help = true;
            // Returns before the operand counts are checked, so "kolvane seal --help" works
            // without a key. An option refused earlier in the line still wins, as the arguments
            // are taken from left to right.
            return status_ok;
        }
        if (arg == "--force" && (c.options & option_force)) {
            l->force = true;
            continue;
        }
        if (arg == "--quiet" && (c.options & option_quiet)) {
            l->quiet = true;
            continue;
        }
        if (arg == "--large-keys" && (c.options & option_large)) {
            l->large_keys = true;
            continue;
        }
        if (c.options & option_dir) {
            std::string value;
            bool given, given_short;
            // When -o matched, the || stops before the second call: i already stands on the
            // directory, and looking there for --output-dir would examine the wrong argument.
            // given is unset in that case, which is why given_short is tested first below.
            if (!option_value(args, &i, "-o", &value, &given_short) ||
                (!given_short && !option_value(args, &i, "--output-dir", &value, &given)))
                return usage_error(&c, "-o needs a directory");
            if (given_short || given) {
                if (value.empty()) return usage_error(&c, "-o needs a directory");
                l->has_dir = true;
                l->dir = value;
                continue;
            }
        }
        // A status of 0 means the option was consumed, 2 that it was refused with its message
        // already printed, and -1 lets the tests below have the argument.
        if (const int status = passphrase_option(c, args, &i, l); status >= 0) {
            if (status != status_ok) return status;
            continue;
        }
        if (arg == "--line" && (c.options & option_line)) {
            l->line = true;
            continue;
        }
        if (c.options & option_recipient) {
            std::string value;
            bool given = false;
            for (const char *name : {"-r", "--recipient"}) {
                if (!option_value(args, &i, name, &value, &given)) return usage_error(&c, std::string(name) + " needs a public key");
                // Stops at the spelling that matched; another turn would set given back to false
                // and look at the key as if it were an option.
                if (given) break;
            }
            if (given) {
                l->recipients.push_back(value);
                continue;
            }
        }
        if (c.options & option_bits) {
            std::string value;
            bool given;
            if (!option_value(args, &i, "--bits", &value, &given))
                return usage_error(&c, "--bits needs a number");
            if (given) {
                if (!parse_bits(value, &l->bits))
                    return usage_error(&c, "--bits must be a number from " + std::to_string(min_bit_size) +
                                               " to " + std::to_string(max_bit_size) + ", not '" +
                                               shown(value) + "'");
                continue;
            }
        }
        // An option that exists but whose bit c lacks ends here as well: "kolvane pubkey --force"
        // is told that --force is unknown.
        return usage_error(&c, "unknown option '" + shown(arg) + "'");
    }
    const int n = static_cast<int>(l->operands.size());
    if (n < c.min_operands) return usage_error(&c, "too few arguments");
    // With -o the operands are a key and a list of files, so the upper bound is lifted. The
    // operand named is the first one too many: with a maximum of 1 and two operands, it is
    // operands[1].
    if (n > c.max_operands && !l->has_dir)
        return usage_error(&c, "unexpected argument '" + shown(l->operands[static_cast<size_t>(c.max_operands)]) + "'");
    return status_ok;
}

}  // namespace

bool selects_subcommand(const char *first) {
    if (find_command(first)) return true;
    // "-5" and a lone "-" give false and go to the key generator. The cast is needed because
    // isalpha is undefined for a negative char.
    return first[0] == '-' && (first[1] == '-' || std::isalpha(static_cast<unsigned char>(first[1])));
}

// Expects selects_subcommand to have accepted argv[1], so argc is at least 2 and the range that
// starts at argv + 2 is valid.
int run_subcommand(int argc, char **argv) {
    const std::string first = argv[1];
    const std::vector<std::string> rest(argv + 2, argv + argc);
    const command *c = find_command(first);
    if (!c) {
        const bool help = first == "--help" || first == "-h";
        const bool version = first == "--version" || first == "-V";
        if (!help && !version) return usage_error(nullptr, "unknown option '" + shown(first) + "'");
        if (!rest.empty()) return usage_error(nullptr, "unexpected argument '" + shown(rest[0]) + "'");
        if (help) print_overview();
        else print_version();
        return status_ok;
    }
    command_line l;
    bool help;
    if (const int status = parse(*c, rest, &l, &help)) return status;
    // Comes after a successful parse, so a mistyped line opens no key context, and is skipped for
    // a command's help. keygen and help lack option_large and go on without it.
    if (!help && (c->options & option_large))
        if (const int status = open_key_context(l.large_keys)) return status;
    // A descriptor that was not given is passed as -1, the default of command_line. This has to
    // precede run, where the commands do their work.
    set_passphrase_fds(l.passphrase_fd, l.new_passphrase_fd);
    if (!help) return run(*c, l);
    print_help(*c);
    return status_ok;
}

bool parse_bits(const std::string &text, int32_t *bits) {
    if (text.empty() || text.size() > 9) return false;
    int32_t value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    // The digits are summed first, "1824" as 1, 18, 182, 1824, and the range is judged on the
    // whole number. On a refusal *bits keeps its earlier value.
    if (!bit_size_accepted(value)) return false;
    *bits = value;
    return true;
}

std::string shown(const std::string &path) {
    std::string text;
    for (const char ch : path) {
        // As a plain char, a byte from 0x80 up could be negative and pass for a control character;
        // as unsigned it is copied unchanged, so UTF-8 names stay readable.
        const auto byte = static_cast<unsigned char>(ch);
        if (byte == '\n') {
            text += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            // Room for a backslash, 'x', two hex digits and the NUL: escape, 0x1B, becomes \x1B.
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02X", byte);
            text += hex;
        } else {
            text += ch;
        }
    }
    return text;
}

// text is printed as it is given, so callers pass whatever comes from the command line through
// shown first.
int usage_error(const command *cmd, const std::string &text) {
    if (cmd)
        fprintf(stderr, "kolvane %s: %s\nTry 'kolvane help %s' for more information.\n", cmd->name,
                text.c_str(), cmd->name);
    else
        fprintf(stderr, "kolvane: %s\nTry 'kolvane --help' for more information.\n", text.c_str());
    return status_usage;
}

int path_error(const std::string &path, const std::string &reason) {
    fprintf(stderr, "kolvane: %s: %s\n", shown(path).c_str(), reason.c_str());
    return status_failure;
}

// The errno and the message are fetched here while the code comes from the caller, so all three
// must belong to the same failure.
std::string library_reason(int code) { return reason_of(code, kolvane_error_reason(), kolvane_error_message()); }

std::string reason_of(int code, int reason, const std::string &message) {
    // A system error number says more than the library's code, so it takes precedence; 0 means
    // there was none.
    if (reason) return strerror(reason);
    switch (code) {
        case KOLVANE_ERR_OPEN: return "cannot be opened";
        case KOLVANE_ERR_WRITE: return "cannot be written";
        case KOLVANE_ERR_MEMBER: {
            // "Cannot load member X!": the member is the last letter.
            const size_t at = message.size() >= 2 ? message.size() - 2 : 0;
            // "Cannot load member X!" has 21 characters, so index 19 is the X before the '!'. A
            // message under two characters gives index 0, which in an empty string reads its
            // terminating NUL.
            return std::string("cannot read member ") + message[at];
        }
        case KOLVANE_ERR_KEY: return "not a valid key";
        default: {
            // "Cannot load file <path>: <why>!": the why, the path being shown
            // by the caller.
            const std::string load = "Cannot load file ";
            // Searched from the end, so a ": " within the path does not cut the reason short. In
            // "Cannot load file a.key: bad form!" it stands at 22 of 33 characters, and the 33 -
            // 22 - 3 = 8 characters from 24 on are "bad form". The closing '!' guarantees at least
            // three characters from there, so the length cannot go below zero.
            const size_t why = message.rfind(": ");
            if (message.rfind(load, 0) == 0 && why != std::string::npos && message.back() == '!')
                return message.substr(why + 2, message.size() - why - 3);
            return message;
        }
    }
}

}  // namespace kolvane::tool
