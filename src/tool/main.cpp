// kolvane bit_size pubk_file privk_file: generates an ElGamal key pair in
// the class group of a new discriminant, prints the processor time that
// the generation took and writes the public and the private key file.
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
    elgamal_pubk pubk;
    elgamal_privk privk;
    elgamal_pubk_init(&pubk);
    elgamal_privk_init(&privk);
    const clock_t start = clock();
    elgamal_keygen(bit_size, &pubk, &privk);
    const clock_t end = clock();
    const elapsed_time t = split_elapsed(static_cast<long>(end - start));
    printf(timing_format, t.seconds, t.hundredths);
    // The writers end the process with status 1 when a file cannot be
    // opened or written whole.
    elgamal_pubk_save(&pubk, argv[2]);
    elgamal_privk_save(&privk, argv[3]);
    elgamal_pubk_clear(&pubk);
    elgamal_privk_clear(&privk);
    return 0;
}
