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
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "kolvane/elgamal.h"
#include "tool.h"

using namespace kolvane::tool;

int main(int argc, char **argv) {
    if (argc < 4) {
        fputs("Usage: kolvane bit_size pubk_file privk_file!\n", stderr);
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
    // A failure prints the library's message and ends with status 1.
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
