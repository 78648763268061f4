/* Seals standard input to a public key, or opens it with the key pair,
 * onto standard output; prints the key's fingerprint with "fingerprint".
 *
 *     seal seal PUBK_FILE < plaintext > sealed
 *     seal open PUBK_FILE PRIVK_FILE < sealed > plaintext
 *     seal fingerprint PUBK_FILE
 *
 * On failure it prints the library's message and exits with status 1;
 * after a failed open, what it wrote must be thrown away.
 */
#include <stdio.h>
#include <string.h>

#include <kolvane/elgamal.h>

static int fail(int status) {
    fprintf(stderr, "%s\n", kolvane_error_message());
    return status ? 1 : 0;
}

int main(int argc, char **argv) {
    if (argc < 3 || (strcmp(argv[1], "open") == 0 && argc < 4)) {
        fprintf(stderr, "usage: seal seal|fingerprint PUBK_FILE | seal open PUBK_FILE PRIVK_FILE\n");
        return 2;
    }
    elgamal_pubk pub;
    elgamal_privk priv;
    elgamal_pubk_init(&pub);
    elgamal_privk_init(&priv);
    int status = elgamal_pubk_read(&pub, argv[2]);
    if (status == 0 && strcmp(argv[1], "seal") == 0) {
        status = elgamal_seal_fd(&pub, 0, 1);
    } else if (status == 0 && strcmp(argv[1], "open") == 0) {
        status = elgamal_privk_read(&priv, argv[3]);
        if (status == 0) status = elgamal_open_fd(&pub, &priv, 0, 1);
    } else if (status == 0) {
        char text[KOLVANE_FINGERPRINT_SIZE];
        status = elgamal_pubk_fingerprint(text, sizeof text, &pub);
        if (status == 0) printf("%s\n", text);
    }
    elgamal_privk_clear(&priv);
    elgamal_pubk_clear(&pub);
    return status ? fail(status) : 0;
}
