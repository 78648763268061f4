/* An application that defines functions of the library's own names and
 * links the shared library: the library's decryption must still call its
 * own SHA-1, so the stored ciphertext decrypts to its message and none of
 * the application's functions is entered from inside the library.
 *   interpose_test <folder of kat.pub, kat.priv and kat.enc> */
#include <stdio.h>
#include <string.h>

#include "kat_message.h"
#include "kolvane/elgamal.h"

static int calls;

/* Wrong on purpose: a digest taken through these is not SHA-1's. */
int sha1_reset(sha1_context *ctx) {
    (void)ctx;
    ++calls;
    return 3;
}

int sha1_input(sha1_context *ctx, const uint8_t *bytes, size_t length) {
    (void)ctx, (void)bytes, (void)length;
    ++calls;
    return 3;
}

int hash_reset(sha1_context *ctx) {
    (void)ctx;
    ++calls;
    return 3;
}

static void path_of(char *path, size_t size, const char *dir, const char *name) {
    snprintf(path, size, "%s/%s", dir, name);
}

int main(int argc, char **argv) {
    static const uint8_t expected[20] = KOLVANE_KAT_MESSAGE;
    char path[4096];
    elgamal_pubk pub;
    elgamal_privk priv;
    elgamal_enc enc;
    uint8_t m[20];
    sha1_context ctx;
    int decrypted, ok;
    if (argc < 2) return 2;
    elgamal_pubk_init(&pub);
    elgamal_privk_init(&priv);
    elgamal_enc_init(&enc);
    path_of(path, sizeof path, argv[1], "kat.pub");
    elgamal_pubk_load(&pub, path);
    path_of(path, sizeof path, argv[1], "kat.priv");
    elgamal_privk_load(&priv, path);
    path_of(path, sizeof path, argv[1], "kat.enc");
    elgamal_enc_load(&enc, path);
    decrypted = elgamal_decrypt(&pub, &priv, &enc, m);
    ok = decrypted == 0 && memcmp(m, expected, sizeof m) == 0 && calls == 0;
    printf("decryption %d, message %s, application's functions called %d times by the library\n",
           decrypted, memcmp(m, expected, sizeof m) == 0 ? "right" : "wrong", calls);
    /* The application's own calls reach its own definitions. */
    ok = ok && sha1_reset(&ctx) == 3 && calls == 1;
    elgamal_pubk_clear(&pub);
    elgamal_privk_clear(&priv);
    elgamal_enc_clear(&enc);
    return ok ? 0 : 1;
}
