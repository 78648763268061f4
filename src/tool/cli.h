// The subcommands of kolvane: how the first argument chooses between them
// and the three-argument key generator, the description of each command
// (its operands, options and help text), the parsed command line, and the
// messages and exit statuses that every command shares.  Over the public
// headers only.
#ifndef KOLVANE_TOOL_CLI_H
#define KOLVANE_TOOL_CLI_H

#include <cstdint>
#include <string>
#include <vector>

namespace kolvane::tool {

// Exit statuses: success, a failure of the work (a file, a key, sealed data
// that does not authenticate), and a command line that is not understood.
constexpr int status_ok = 0;
constexpr int status_failure = 1;
constexpr int status_usage = 2;

// The options a command may take, as bits of command::options.
constexpr unsigned option_bits = 1u;   // --bits N
constexpr unsigned option_force = 2u;  // --force
constexpr unsigned option_quiet = 4u;  // --quiet
constexpr unsigned option_large = 8u;  // --large-keys
constexpr unsigned option_dir = 16u;   // -o DIR, --output-dir DIR: any number of operands
constexpr unsigned option_passphrase_fd = 32u;       // --passphrase-fd N
constexpr unsigned option_passphrase_ask = 64u;      // --passphrase (keygen)
constexpr unsigned option_passphrase_change = 128u;  // --new-passphrase-fd N, --remove
constexpr unsigned option_line = 256u;       // --line
constexpr unsigned option_recipient = 512u;  // -r PUB, --recipient PUB (repeated)

enum class command_id { keygen, seal, open, pubkey, fingerprint, encrypt, decrypt, passphrase, help };

struct command {
    command_id id;
    const char *name;
    const char *synopsis;  // what follows "kolvane NAME" in the usage line
    const char *summary;   // one line of the overview
    const char *details;   // the text of "kolvane help NAME", after the usage line
    unsigned options;
    int min_operands, max_operands;
};

// The commands in the order of the overview.
const std::vector<command> &commands();

// The command named name, or nullptr.
const command *find_command(const std::string &name);

// A command line after its options were taken out.
struct command_line {
    const command *cmd;
    std::vector<std::string> operands;
    int32_t bits;  // --bits, or the default size
    bool force, quiet, large_keys;
    bool has_dir;
    std::string dir;  // -o DIR
    bool passphrase = false, remove = false;  // --passphrase, --remove
    int passphrase_fd = -1, new_passphrase_fd = -1;
    bool line = false;
    std::vector<std::string> recipients = {};  // -r, in the order given
};

// The default size of keygen: |D| of at least 1827 bits, the 128-bit level.
constexpr int32_t default_bits = 1824;

// Whether argv[1] selects a subcommand or an option of the tool: a command
// word, or a '-' followed by a letter or a second '-'.  Every other first
// argument (a number as atoi reads it: blanks, a sign, digits; and any
// other text) keeps the three-argument key generator: those that could
// succeed before behave exactly as before, and so does every one of the
// others but the command words and options, which always failed.
bool selects_subcommand(const char *first);

// Runs the subcommand or the tool's option that argv[1] names; returns the
// exit status.
int run_subcommand(int argc, char **argv);

// Reads a decimal size: digits alone, no sign, blank or prefix, within
// [min_bit_size, max_bit_size].  Returns false for anything else.
bool parse_bits(const std::string &text, int32_t *bits);

// A path as the messages show it: a line feed as \n and every other
// control character as \xHH, so that no name forges a line of its own.
std::string shown(const std::string &path);

// "kolvane: <text>" and the hint to the command's help on standard error;
// returns status_usage.  cmd may be nullptr for the tool's own options.
int usage_error(const command *cmd, const std::string &text);

// "kolvane: <path>: <reason>" on standard error; returns status_failure.
int path_error(const std::string &path, const std::string &reason);

// The reason of the library's last failure, whose code is given, in the
// words of path_error; reason_of gives it from a context's errno and
// message.
std::string library_reason(int code);
std::string reason_of(int code, int reason, const std::string &message);

// The operand "-": standard input or output.
inline bool is_standard(const std::string &operand) { return operand == "-"; }

}  // namespace kolvane::tool

#endif
