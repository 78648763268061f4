// The commands' descriptions and help texts: one place for what the
// overview, "kolvane help NAME" and the refusals say about a command.
#include <cstdio>

#include "kolvane/version.h"
#include "cli.h"
#include "commands.h"

namespace kolvane::tool {

// The key pair of open and decrypt: how PUB and PRIV are told apart, and
// why a PUB is compared with PRIV's own.
#define KEY_PAIR_HELP \
    "\n" \
    "PRIV alone is enough when it carries its public key, as 'kolvane keygen'\n" \
    "writes it.  The form with PUB first still works: open tells the forms\n" \
    "apart by the first operand's first line ('Structure elgamal_privk' is\n" \
    "PRIV; anything else, a pipe included, is PUB; standard input is read once\n" \
    "and looked at), decrypt by the number of operands.  A PUB must be PRIV's\n" \
    "own: it is compared with the public key PRIV carries, or, for a private\n" \
    "file without one, checked against the private key (then PUB must be one\n" \
    "you trust); another is refused before anything is decrypted.\n"

// Every command that reads a key.
#define PASSPHRASE_HELP \
    "\n" \
    "A PRIV under a passphrase asks for it at the terminal (/dev/tty); with\n" \
    "--passphrase-fd N it is read as one line from descriptor N instead.  A\n" \
    "passphrase is never taken from the command line or the environment.\n"

// A macro rather than a constant, because only literals join with their neighbours into one
// details string at compile time. It opens with an empty line to set itself off from the text
// before it. Each of the seven commands whose options hold option_large ends its details with it:
// the bit makes parse accept --large-keys and this text explains it, so a command that gains or
// loses one must gain or lose the other.
#define LARGE_KEYS_HELP \
    "\n" \
    "Keys are read up to a |D| of 16389 bits, the largest that keygen makes;\n" \
    "a larger key is refused at once.  --large-keys reads keys up to the\n" \
    "library's largest, 32768 bits (each operation under such a key takes\n" \
    "many times as long).\n"

// The table is built at the first call and lives until the program ends, so it can be used from
// any point without depending on the order in which static objects are set up. Callers get a
// reference to that one table, never a copy.
const std::vector<command> &commands() {
    // A row follows the field order of command, its last three values being the options, the
    // fewest and the most operands. The bits and counts are what parse enforces, while synopsis
    // and details are only printed, so a change to one needs the same change in the other. The
    // counts cover every form of a command: open takes 1 (PRIV) to 4 (PUB PRIV IN OUT). seal
    // starts at 0 because -r can name the key, and -o lifts its maximum of 3. A new row also needs
    // its command_id and a case in run.
    static const std::vector<command> table = {
        {command_id::keygen, "keygen", "[--bits N] [--force] [--quiet] [--passphrase | --passphrase-fd N] PUB PRIV",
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
         "  --passphrase\n"
         "             protect PRIV under a passphrase, asked twice at the terminal\n"
         "  --passphrase-fd N\n"
         "             the same, the passphrase read as one line from descriptor N\n"
         "             (for scripts; never given on the command line)\n"
         "\n"
         "PUB may be '-' for standard output; PRIV may be '-' only when standard\n"
         "output is neither a terminal nor a file that holds data (which the key\n"
         "would replace).  Progress goes to standard error while it is a terminal,\n"
         "and the timing line to standard error at the end.\n",
         option_bits | option_force | option_quiet | option_passphrase_ask | option_passphrase_fd, 2, 2},
        {command_id::seal, "seal",
         "[--large-keys] PUB|-r PUB [-r PUB]... [IN [OUT]]\n   or: kolvane seal [--large-keys] PUB -o DIR FILE...",
         "seal a file or a stream to public keys",
         "Encrypts and authenticates IN under the public key PUB and writes the\n"
         "sealed data to OUT.  IN absent or '-' is standard input, OUT absent or '-'\n"
         "standard output; the data is streamed, so input of any length works.\n"
         "Sealed data is not written to a terminal.  A file OUT is written beside\n"
         "its path and put in place at the end; on a failure nothing is left there.\n"
         "\n"
         "  -r, --recipient PUB  seal to PUB; repeated, to each of them (at most 64):\n"
         "                       any one of their private keys opens the data.  With\n"
         "                       -r, the operands are IN and OUT alone.  One\n"
         "                       recipient gives the same data as PUB alone.\n"
         "  -o DIR, --output-dir DIR\n"
         "             seal each FILE to DIR/NAME.sealed, NAME being the FILE's last\n"
         "             component, with one table made from PUB (much faster per file\n"
         "             than one seal each); a FILE that fails is named on standard\n"
         "             error, the others are sealed all the same, and the status is\n"
         "             then 1.  A second FILE of the same NAME fails, as it would\n"
         "             replace the first one's output.\n"
         "\n"
         "A PUB is a public-key file, or a one-line key ('kolvane pubkey --line').\n"
         LARGE_KEYS_HELP,
         option_large | option_dir | option_recipient, 0, 3},
        {command_id::open, "open", "[--large-keys] [--passphrase-fd N] [PUB] PRIV [IN [OUT]]", "open sealed data with a key pair",
         "Checks and decrypts the sealed data IN with the key pair in PRIV and\n"
         "writes what it holds to OUT.  IN absent or '-' is standard input, OUT\n"
         "absent or '-' standard output.  Nothing that did not authenticate is\n"
         "written: a file OUT is written beside its path and put in place only when\n"
         "the whole input authenticated, and on a failure nothing is left at OUT;\n"
         "standard output receives each piece once it authenticated, so a failure\n"
         "ends it early (status 1).\n"
         KEY_PAIR_HELP PASSPHRASE_HELP LARGE_KEYS_HELP,
         option_large | option_passphrase_fd, 1, 4},
        {command_id::pubkey, "pubkey", "[--large-keys] [--line] PRIV|PUB", "print the public key of a key file",
         "Prints, on standard output, the public key that the private-key file PRIV\n"
         "carries after its own line, as 'kolvane keygen' writes it, once the two\n"
         "are checked to match; or the public key of the public-key file PUB.  A\n"
         "private-key file without it is refused.\n"
         "\n"
         "  --line  print the key on one line instead: 'kolvane1:', then base64 of\n"
         "          the key's canonical bytes and a checksum.  Wherever a public\n"
         "          key file is read, a file holding that line is read too, and so\n"
         "          is the line itself given in place of a path.\n"
         LARGE_KEYS_HELP,
         option_large | option_line, 1, 1},
        {command_id::fingerprint, "fingerprint", "[--large-keys] PUB|PRIV", "print a public key's fingerprint",
         "Prints the fingerprint of the public key in PUB, or of the one the\n"
         "private-key file PRIV carries ('-' for standard input): 'SHA256:' and the\n"
         "unpadded base64 of the SHA-256 digest of the key's canonical encoding, 43\n"
         "characters, as ssh-keygen -l shows its keys.\n"
         LARGE_KEYS_HELP,
         option_large, 1, 1},
        {command_id::encrypt, "encrypt", "[--large-keys] PUB MSG20 OUT", "encrypt one 20-byte message (no authentication)",
         "Encrypts one message of exactly 20 bytes, read from the file MSG20 ('-' for\n"
         "standard input), under PUB and writes the ciphertext file OUT ('-' for\n"
         "standard output).  This is the library's hashed ElGamal: it is not\n"
         "authenticated, so a changed ciphertext decrypts to other bytes without an\n"
         "error.  Use 'kolvane seal' for anything that matters.\n"
         LARGE_KEYS_HELP,
         option_large, 3, 3},
        {command_id::decrypt, "decrypt", "[--large-keys] [--passphrase-fd N] [PUB] PRIV IN", "decrypt a 20-byte message (no authentication)",
         "Decrypts the ciphertext file IN ('-' for standard input) with the key pair\n"
         "in PRIV and writes the 20 bytes of the message to standard output, as they\n"
         "are.  Not authenticated: a changed ciphertext gives 20 other bytes,\n"
         "without an error.\n"
         KEY_PAIR_HELP PASSPHRASE_HELP LARGE_KEYS_HELP,
         option_large | option_passphrase_fd, 2, 3},
        {command_id::passphrase, "passphrase",
         "[--large-keys] [--passphrase-fd N] [--new-passphrase-fd M | --remove] PRIV",
         "add, change or remove a private key's passphrase",
         "Writes the private-key file PRIV again under a new passphrase, asked twice\n"
         "at the terminal (or read as one line from descriptor M, else from N), or\n"
         "in the clear with --remove.  A passphrase PRIV already has is asked first\n"
         "(or read as one line from descriptor N).  The file is replaced whole or\n"
         "not at all; its public key is unchanged.\n"
         PASSPHRASE_HELP LARGE_KEYS_HELP,
         option_large | option_passphrase_fd | option_passphrase_change, 1, 1},
        {command_id::help, "help", "[COMMAND]", "print this overview or a command's help",
         "Prints the overview of the commands, or the help of COMMAND.\n", 0, 0, 1},
    };
    // The vector is const, so it never grows and its elements never move; a command_line's cmd and
    // the pointers from find_command stay valid for the whole run.
    return table;
}

// Decides whether a first argument is a command at all, for selects_subcommand and run_subcommand,
// and looks up the operand of "kolvane help". The match is exact and case-sensitive: "key" or
// "Seal" finds nothing. A word added to the table is therefore taken away from the three-argument
// form as a first argument.
const command *find_command(const std::string &name) {
    // c must be a reference: the address returned is that of the table's own element, where a copy
    // made by the loop would be gone after the return.
    for (const command &c : commands())
        if (name == c.name) return &c;
    // Each caller gives this its own meaning: selects_subcommand goes on to look for a leading
    // '-', run_subcommand tries the tool's own options, and run refuses the name as an unknown
    // command.
    return nullptr;
}

// Reached by "kolvane help" without an operand and by --help or -h as the first argument; after a
// command word those two print that command's help instead. It goes to standard output, as the
// answer to a request; a refusal prints only its message and a hint, on standard error.
void print_overview() {
    // fputs takes the text as it stands, with no format to interpret, and adds no line feed of its
    // own, so each line carries one. The last line, "Commands:", is the heading of the list that
    // the loop prints next.
    fputs("Usage: kolvane COMMAND [ARGUMENT]...\n"
          "       kolvane bit_size pubk_file privk_file\n"
          "\n"
          "Key pairs, sealed data and 20-byte messages under ElGamal in the class\n"
          "group of an imaginary quadratic order.\n"
          "\n"
          "Commands:\n",
          stdout);
    // The names are padded to 12 columns, so each summary starts after 2 + 12 + 1 = 15 characters.
    // The longest name, "fingerprint", has 11; one of more than 12 would push its summary out of
    // line, and the width would have to grow with it.
    for (const command &c : commands()) printf("  %-12s %s\n", c.name, c.summary);
    // Written by hand, unlike the list above: the options repeat what run_subcommand accepts, and
    // the exit statuses the values of status_ok, status_failure and status_usage, so a change
    // there has to be made here too.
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

// Serves both "kolvane help NAME" and "kolvane NAME --help", so the two print the same text. In
// both cases c is a row of the table.
void print_help(const command &c) {
    // The texts are arguments and not the format, so a '%' in them would print as itself. Nothing
    // is added after details, which must therefore end with its own line feed. Only the first
    // usage line gets the "Usage: kolvane NAME" prefix: the synopsis of seal, which has two forms,
    // brings the line feed and the "   or: kolvane seal" of its second line itself.
    printf("Usage: kolvane %s %s\n\n%s", c.name, c.synopsis, c.details);
}

// Reached by --version or -V as the first argument, and only when nothing follows it:
// run_subcommand refuses any further argument before it prints. The number comes from the library,
// so the tool keeps none of its own.
void print_version() { printf("kolvane %s\n", kolvane_version()); }

}  // namespace kolvane::tool
