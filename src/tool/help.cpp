// The commands' descriptions and help texts: one place for what the
// overview, "kolvane help NAME" and the refusals say about a command.
#include <cstdio>

#include "kolvane/version.h"
#include "cli.h"
#include "commands.h"

namespace kolvane::tool {

const std::vector<command> &commands() {
    static const std::vector<command> table = {
        {command_id::encrypt, "encrypt", "PUB MSG20 OUT", "encrypt one 20-byte message (no authentication)",
         "Encrypts one message of exactly 20 bytes, read from the file MSG20 ('-' for\n"
         "standard input), under PUB and writes the ciphertext file OUT ('-' for\n"
         "standard output).  This is the library's hashed ElGamal: it is not\n"
         "authenticated, so a changed ciphertext decrypts to other bytes without an\n"
         "error, and a wrong private key goes unnoticed.  Use 'kolvane seal' for\n"
         "anything that matters.\n",
         0, 3, 3},
        {command_id::decrypt, "decrypt", "PUB PRIV IN", "decrypt a 20-byte message (no authentication)",
         "Decrypts the ciphertext file IN ('-' for standard input) with PUB and PRIV\n"
         "and writes the 20 bytes of the message to standard output, as they are.\n"
         "Not authenticated: a changed ciphertext or a wrong private key gives 20\n"
         "other bytes, without an error.\n",
         0, 3, 3},
        {command_id::help, "help", "[COMMAND]", "print this overview or a command's help",
         "Prints the overview of the commands, or the help of COMMAND.\n", 0, 0, 1},
    };
    return table;
}

const command *find_command(const std::string &name) {
    for (const command &c : commands())
        if (name == c.name) return &c;
    return nullptr;
}

void print_overview() {
    fputs("Usage: kolvane COMMAND [ARGUMENT]...\n"
          "       kolvane bit_size pubk_file privk_file\n"
          "\n"
          "Key pairs, sealed data and 20-byte messages under ElGamal in the class\n"
          "group of an imaginary quadratic order.\n"
          "\n"
          "Commands:\n",
          stdout);
    for (const command &c : commands()) printf("  %-12s %s\n", c.name, c.summary);
    fputs("\n"
          "Options:\n"
          "  -h, --help     print this help\n"
          "  -V, --version  print the version\n"
          "\n"
          "The form 'kolvane bit_size pubk_file privk_file' (a first argument that is\n"
          "a number) generates a key pair as it always has, replacing existing files.\n"
          "Run 'kolvane help COMMAND' for the arguments of a command.  Exit status: 0\n"
          "on success, 1 on a failure, 2 for a command line that is not understood.\n",
          stdout);
}

void print_help(const command &c) {
    printf("Usage: kolvane %s %s\n\n%s", c.name, c.synopsis, c.details);
}

void print_version() { printf("kolvane %s\n", kolvane_version()); }

}  // namespace kolvane::tool
