/* Several threads using the library at once: one key pair and one
 * precomputed table, made once and shared; each thread has a context of its
 * own, encrypts messages with the shared table, decrypts them with the
 * shared keys and checks that they came back.
 *
 *     threads [bit_size] [threads] [messages per thread]
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kolvane/elgamal.h>

struct shared {
    elgamal_pubk pub;
    elgamal_privk priv;
    elgamal_precomp *table;
    int messages;
};

struct worker {
    pthread_t thread;
    const struct shared *shared;
    int number;
    int recovered;
};

static void *work(void *argument) {
    struct worker *w = argument;
    kolvane_context *ctx;
    elgamal_enc enc;
    int i;
    /* A context per thread, seeded from the kernel; never shared. */
    if (kolvane_context_new(&ctx, (uint32_t)mpz_sizeinbase(w->shared->pub.D, 2)) != 0) return NULL;
    elgamal_enc_init(&enc);
    for (i = 0; i < w->shared->messages; ++i) {
        uint8_t message[20], decrypted[20];
        memset(message, 0, sizeof message);
        message[0] = (uint8_t)w->number;
        message[1] = (uint8_t)i;
        message[2] = (uint8_t)(i >> 8);
        if (kolvane_elgamal_encrypt_precomp(ctx, w->shared->table, message, &enc) != 0 ||
            kolvane_elgamal_decrypt(ctx, &w->shared->pub, &w->shared->priv, &enc, decrypted) != 0) {
            fprintf(stderr, "thread %d: %s\n", w->number, kolvane_context_error_message(ctx));
            break;
        }
        w->recovered += memcmp(message, decrypted, sizeof message) == 0;
    }
    elgamal_enc_clear(&enc);
    kolvane_context_free(ctx);
    return NULL;
}

int main(int argc, char **argv) {
    const int32_t bits = argc > 1 ? atoi(argv[1]) : 1024;
    const int count = argc > 2 ? atoi(argv[2]) : 4;
    struct shared s;
    struct worker *workers;
    kolvane_context *ctx;
    int i, recovered = 0;
    s.messages = argc > 3 ? atoi(argv[3]) : 10;
    if (count < 1 || s.messages < 0) return 2;

    /* The key and the table, made before the threads start; they only read
     * them afterwards. */
    elgamal_pubk_init(&s.pub);
    elgamal_privk_init(&s.priv);
    if (kolvane_context_new(&ctx, (uint32_t)bits) != 0 ||
        kolvane_elgamal_keygen(ctx, bits, &s.pub, &s.priv) != 0) {
        fprintf(stderr, "cannot make a key\n");
        return 1;
    }
    s.table = kolvane_elgamal_precomp_new(ctx, &s.pub);
    kolvane_context_free(ctx);
    if (s.table == NULL) return 1;

    workers = calloc((size_t)count, sizeof *workers);
    if (workers == NULL) return 1;
    for (i = 0; i < count; ++i) {
        workers[i].shared = &s;
        workers[i].number = i;
        if (pthread_create(&workers[i].thread, NULL, work, &workers[i]) != 0) return 1;
    }
    for (i = 0; i < count; ++i) {
        pthread_join(workers[i].thread, NULL);
        recovered += workers[i].recovered;
    }
    printf("%d threads, %d-bit key: %d of %d messages recovered\n", count, bits, recovered,
           count * s.messages);

    free(workers);
    elgamal_precomp_free(s.table);
    elgamal_privk_clear(&s.priv);
    elgamal_pubk_clear(&s.pub);
    return recovered == count * s.messages ? 0 : 1;
}
