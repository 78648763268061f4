// One function per subcommand, each given its parsed command line and
// returning the exit status; and the help texts' printers.
#ifndef KOLVANE_TOOL_COMMANDS_H
#define KOLVANE_TOOL_COMMANDS_H

#include "cli.h"

namespace kolvane::tool {

int run_keygen(const command_line &l);
int run_seal(const command_line &l);
int run_open(const command_line &l);
int run_pubkey(const command_line &l);
int run_fingerprint(const command_line &l);
int run_encrypt(const command_line &l);
int run_decrypt(const command_line &l);
int run_passphrase(const command_line &l);

// On standard output.
void print_overview();
void print_help(const command &c);
void print_version();

}  // namespace kolvane::tool

#endif
