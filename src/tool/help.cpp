// The commands' descriptions and help texts: one place for what the
// overview, "kolvane help NAME" and the refusals say about a command.
#include <cstdio>

#include "kolvane/version.h"
#include "cli.h"
#include "commands.h"

namespace kolvane::tool {

// Hands out one shared table that find_command searches and print_overview lists, so a command
// added here reaches both. A row holds, in order, the id, name, synopsis, summary, details, the
// options taken as a bit set, and the fewest and most operands. The two counts must agree with the
// run functions, which index operands without checking how many there are: open has 2 and 4
// because run_open reads operands[0] and operands[1] directly, while an absent third or fourth
// becomes "-".
const std::vector<command> &commands() {
    // Built once, on the first call, even if several threads make it, and const afterwards, so
    // pointers and references to its rows stay good until static objects are destroyed at exit.
    // Row order is the order of the overview. Every details text ends with its own line feed,
    // because print_help adds none.
    static const std::vector<command> table = {
        {command_id::keygen, "keygen", "[--bits N] [--force] [--quiet] PUB PRIV",
         "generate a key pair",
         "Generates a key pair: the public key to PUB and the private key to PRIV,\n"
         "which also carries the public key (so that 'kolvane pubkey PRIV' prints it).\n"
         "Both paths are checked before anything is generated.  An existing file at\n"
         "either path is refused unless --force is given; the pair is put in place\n"
         "whole or not at all.\n"
         "\n"
         "  --bits N   the size of the discriminant in bits, 5 to 16384; default 1824,\n"
         "             the 128-bit security level\n"
         "  --force    replace existing files at PUB and PRIV\n"
         "  --quiet    print neither progress nor the timing line\n"
         "\n"
         "PUB may be '-' for standard output; PRIV may be '-' only when standard\n"
         "output is neither a terminal nor a file that holds data (which the key\n"
         "would replace).  Progress goes to standard error while it is a terminal,\n"
         "and the timing line to standard error at the end.\n",
         option_bits | option_force | option_quiet, 2, 2},
        {command_id::seal, "seal", "PUB [IN [OUT]]", "seal a file or a stream to a public key",
         "Encrypts and authenticates IN under the public key PUB and writes the\n"
         "sealed data to OUT.  IN absent or '-' is standard input, OUT absent or '-'\n"
         "standard output; the data is streamed, so input of any length works.\n"
         "Sealed data is not written to a terminal.  A file OUT is written beside\n"
         "its path and put in place at the end; on a failure nothing is left there.\n",
         0, 1, 3},
        {command_id::open, "open", "PUB PRIV [IN [OUT]]", "open sealed data with a key pair",
         "Checks and decrypts the sealed data IN with the key pair PUB and PRIV and\n"
         "writes what it holds to OUT.  IN absent or '-' is standard input, OUT\n"
         "absent or '-' standard output.  Nothing that did not authenticate is\n"
         "written: a file OUT is written beside its path and put in place only when\n"
         "the whole input authenticated, and on a failure nothing is left at OUT;\n"
         "standard output receives each piece once it authenticated, so a failure\n"
         "ends it early (status 1).\n",
         0, 2, 4},
        {command_id::pubkey, "pubkey", "PRIV", "print the public key a private-key file carries",
         "Prints, on standard output, the public key that the private-key file PRIV\n"
         "carries after its own line, as 'kolvane keygen' writes it, once the two\n"
         "are checked to match.  A private-key file without it is refused.\n",
         0, 1, 1},
        {command_id::fingerprint, "fingerprint", "PUB", "print a public key's fingerprint",
         "Prints the fingerprint of the public key in PUB ('-' for standard input):\n"
         "'SHA256:' and the unpadded base64 of the SHA-256 digest of the key's\n"
         "canonical encoding, 43 characters, as ssh-keygen -l shows its keys.\n",
         0, 1, 1},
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

// Compares whole names, case included: "seal" finds its row, while "Seal", "sea" and an empty name
// give nullptr, which a caller must test before using the result. The pointer refers into the
// static table, so it is not the caller's to free.
const command *find_command(const std::string &name) {
    for (const command &c : commands())
        if (name == c.name) return &c;
    return nullptr;
}

void print_overview() {
    // The text goes through fputs, not printf, so a percent sign added to it would print as it
    // stands; fputs adds no line feed, hence the one after "Commands:" that starts the first row
    // on a new line.
    fputs("Usage: kolvane COMMAND [ARGUMENT]...\n"
          "       kolvane bit_size pubk_file privk_file\n"
          "\n"
          "Key pairs, sealed data and 20-byte messages under ElGamal in the class\n"
          "group of an imaginary quadratic order.\n"
          "\n"
          "Commands:\n",
          stdout);
    // Names are padded to 12 columns: "seal" gets 8 blanks, "fingerprint" (11 letters) gets one,
    // and every summary starts after 15 characters. A name longer than 12 would not be cut but
    // would push its own summary out of line.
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

// Takes a reference, so a caller that got its row from find_command must have ruled out nullptr
// first. For pubkey the first line is "Usage: kolvane pubkey PRIV", then a blank line and the
// details.
void print_help(const command &c) {
    printf("Usage: kolvane %s %s\n\n%s", c.name, c.synopsis, c.details);
}

// The number is asked of kolvane_version() at each call, so no copy of it is kept here.
void print_version() { printf("kolvane %s\n", kolvane_version()); }

}  // namespace kolvane::tool
