// kolvane bit_size pubk_file privk_file: generates an ElGamal key pair in
// the class group of a new discriminant, prints the processor time that
// the generation took and writes the public and the private key file.
//
// Both key files are opened before the key is generated, so that a path
// that cannot be written is reported at once, with nothing generated and
// nothing printed on standard output; then the pair is written and put in
// place whole or not at all (elgamal_keypair_commit: both files complete
// on disk before either is renamed, the old public key put back when the
// private key cannot be put in place).  A failure of either file (a path
// that cannot be opened, a directory, a full disk, a size limit) leaves
// the old pair as it was, and so does a kill before the renames (it may
// leave temporary files ".pub.<hex>" or ".priv.<hex>" behind).  A kill or
// crash between the two renames leaves the new public key beside the old
// private key, the old public key and the new private key under temporary
// names beside them.  A device or a pipe at a path (/dev/stdout) is
// written after the timing line.  The same path twice ends with the
// private key, 0600.
//
// A first argument that names a subcommand or an option (a '-' and a
// letter or a second '-') runs the subcommands of cli.h instead;
// every other first argument keeps this form, exactly as it was.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "kolvane/elgamal.h"
#include "cli.h"
#include "tool.h"

using namespace kolvane::tool;

int main(int argc, char **argv) {
    if (argc >= 2 && selects_subcommand(argv[1])) return run_subcommand(argc, argv);
    if (argc < 4) {
        fputs("Usage: kolvane bit_size pubk_file privk_file!\n", stderr);
        fputs("Try 'kolvane --help' for the other commands.\n", stderr);
        return 1;
    }
    // As atoi reads it: leading blanks, a sign, then digits up to the first
    // other character; no digits give 0.  A number that does not fit an
    // int is out of range (atoi would wrap it: 4294967301 would be 5).
    // Sizes the generator cannot finish are refused before anything is
    // generated or written.
    errno = 0;
    const long size = std::strtol(argv[1], nullptr, 10);
    const bool fits = errno != ERANGE && size >= INT_MIN && size <= INT_MAX;
    if (!fits || !bit_size_accepted(static_cast<int32_t>(size))) {
        fprintf(stderr, "kolvane: bit_size must be a number from %d to %d!\n",
                static_cast<int>(min_bit_size), static_cast<int>(max_bit_size));
        return 1;
    }
    // A failure prints the library's message and ends with status 1.
    const auto bit_size = static_cast<int32_t>(size);
    elgamal_keypair_file *keys;
    if (elgamal_keypair_open(&keys, argv[2], argv[3], 0) != 0) {
        fprintf(stderr, "%s\n", kolvane_error_message());
        return 1;
    }
    elgamal_pubk pubk;
    elgamal_privk privk;
    elgamal_pubk_init(&pubk);
    elgamal_privk_init(&privk);
    const clock_t start = clock();
    // The size was accepted; only a kernel that refuses random bytes fails.
    if (elgamal_keygen(bit_size, &pubk, &privk) != 0) {
        fprintf(stderr, "%s\n", kolvane_error_message());
        elgamal_keypair_discard(keys);
        return 1;
    }
    const clock_t end = clock();
    const elapsed_time t = split_elapsed(static_cast<long>(end - start));
    printf(timing_format, t.seconds, t.hundredths);
    // The timing line leaves before anything reaches a key file, even one
    // that is this process's standard output.
    fflush(stdout);
    const int status = elgamal_keypair_commit(keys, &pubk, &privk);
    if (status != 0) fprintf(stderr, "%s\n", kolvane_error_message());
    elgamal_pubk_clear(&pubk);
    elgamal_privk_clear(&privk);
    return status != 0 ? 1 : 0;
}
