/* Generates a key pair, writes and reloads the keys, encrypts a 20-byte
 * message, writes and reloads the ciphertext, decrypts it and checks that
 * the message came back.
 *
 *     roundtrip [bit_size] [directory]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kolvane/elgamal.h>

/* Everything after key generation works on the reloaded copies pub2, priv2 and enc2, so a value
   changed on its way through a file shows up as a failed comparison. The exit status is 0 only
   when the message came back. */
int main(int argc, char **argv) {
    const int32_t bits = argc > 1 ? atoi(argv[1]) : 1024;
    const char *dir = argc > 2 ? argv[2] : ".";
    char pub_path[4096], priv_path[4096], enc_path[4096];
    snprintf(pub_path, sizeof pub_path, "%s/example.pub", dir);
    snprintf(priv_path, sizeof priv_path, "%s/example.priv", dir);
    snprintf(enc_path, sizeof enc_path, "%s/example.enc", dir);

    elgamal_pubk pub, pub2;
    elgamal_privk priv, priv2;
    elgamal_enc enc, enc2;
    /* The library writes only into initialised objects, so each record, including the three that
       are loaded, is set up before its first use. */
    elgamal_pubk_init(&pub);
    elgamal_pubk_init(&pub2);
    elgamal_privk_init(&priv);
    elgamal_privk_init(&priv2);
    elgamal_enc_init(&enc);
    elgamal_enc_init(&enc2);

    if (elgamal_keygen(bits, &pub, &priv) != 0) {
        fprintf(stderr, "%s\n", kolvane_error_message());
        return 1;
    }
    elgamal_pubk_save(&pub, pub_path);
    elgamal_privk_save(&priv, priv_path);
    elgamal_pubk_load(&pub2, pub_path);
    elgamal_privk_load(&priv2, priv_path);

    /* The text has 19 characters, and its terminating NUL is the twentieth byte, encrypted and
       compared like the others. */
    const uint8_t message[20] = "twenty bytes, exact";
    uint8_t decrypted[20];
    if (elgamal_encrypt(&pub2, message, &enc) != 0) {
        fprintf(stderr, "%s\n", kolvane_error_message());
        return 1;
    }
    elgamal_enc_save(&enc, enc_path);
    elgamal_enc_load(&enc2, enc_path);
    const int status = elgamal_decrypt(&pub2, &priv2, &enc2, decrypted);
    /* Testing status first keeps memcmp from reading decrypted when decryption was refused. */
    const int ok = status == 0 && memcmp(message, decrypted, sizeof message) == 0;
    /* mpz_sizeinbase ignores the sign of D. The size printed exceeds the request: 1024 gives 1027
       or 1028 bits. */
    printf("%d-bit key, |D| of %zu bits: %s\n", bits, mpz_sizeinbase(pub.D, 2),
           ok ? "message recovered" : "ROUND TRIP FAILED");

    elgamal_enc_clear(&enc2);
    elgamal_enc_clear(&enc);
    elgamal_privk_clear(&priv2);
    elgamal_privk_clear(&priv);
    elgamal_pubk_clear(&pub2);
    elgamal_pubk_clear(&pub);
    return ok ? 0 : 1;
}
