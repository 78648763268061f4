// kolvane bit_size pubk_file privk_file: generates an ElGamal key pair in
// the class group of a new discriminant, prints the processor time that
// the generation took and writes the public and the private key file.
//
// The pair is replaced whole or not at all.  Both files are first written
// complete to temporary files beside them and flushed to disk (the public
// key first; when it fails, the private key is not tried).  Only when
// both are complete are they renamed over the two paths, the public key
// first, under an advisory lock (flock) on the private key's directory, so
// that tools writing the same paths at once end with one matching pair.
// A failure of either file (a path that cannot be opened, a directory, a
// full disk, a size limit) leaves the old pair as it was, and so does a
// kill before the renames (it may leave a temporary file ".pub.<hex>" or
// ".priv.<hex>" behind).  One window is left: a kill or a crash during
// the first rename or between the two (tens of microseconds; the replaced
// files are freed only after both) leaves the new public key beside the
// old private key, which then no longer match; a failure of the second
// rename itself does the same and is reported.  A device or a pipe at a
// path (/dev/stdout) is written as its file is prepared.  The same path
// twice ends with the private key, 0600.
//
// A first argument that names a subcommand or an option (a '-' and a
// letter or a second '-') runs the subcommands of cli.h instead;
// every other first argument keeps this form, exactly as it was.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/error.h"
#include "io/file_out.h"
#include "elgamal/keyfile.h"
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
    // atoi: leading blanks, a sign, then digits up to the first other
    // character; no digits give 0.  Sizes the generator cannot finish are
    // refused before anything is generated or written.
    const int32_t bit_size = std::atoi(argv[1]);
    if (!bit_size_accepted(bit_size)) {
        fprintf(stderr, "kolvane: bit_size must be a number from %d to %d!\n",
                static_cast<int>(min_bit_size), static_cast<int>(max_bit_size));
        return 1;
    }
    elgamal_pubk pubk;
    elgamal_privk privk;
    elgamal_pubk_init(&pubk);
    elgamal_privk_init(&privk);
    const clock_t start = clock();
    elgamal_keygen(bit_size, &pubk, &privk);
    const clock_t end = clock();
    const elapsed_time t = split_elapsed(static_cast<long>(end - start));
    printf(timing_format, t.seconds, t.hundredths);
    // The timing line leaves before anything reaches a key file, even one
    // that is this process's standard output.
    fflush(stdout);
    // A failure prints its message and ends the process with status 1.
    kolvane::output pub, priv;
    kolvane::exit_on_failure(kolvane::pubk_prepare(&pub, &pubk, argv[2]));
    if (const int status = kolvane::privk_prepare(&priv, &privk, argv[3])) {
        kolvane::output_discard(&pub);
        kolvane::exit_on_failure(status);
    }
    kolvane::exit_on_failure(kolvane::output_commit_pair(&pub, &priv));
    elgamal_pubk_clear(&pubk);
    elgamal_privk_clear(&privk);
    return 0;
}
