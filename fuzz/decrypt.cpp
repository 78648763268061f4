// elgamal_decrypt under a fixed key on forms built from arbitrary bytes.
// Byte 0 chooses the signs and the mode, byte 1 the length of the first
// integer, the rest holds the two integers (big-endian).  In the raw mode
// they are g's a and b; in the derived mode g is c^t translated by s,
// (a, b + 2as), a valid form of the key's D that decryption must take
// exactly when b stays within the bits of |D|.  Whatever is accepted must
// decrypt as its reduced form does.
#include <cstring>

#include "kolvane/elgamal.h"
#include "files.h"

namespace {

elgamal_pubk pub;
elgamal_privk priv;
mpz_t first, second, twice_a;

void import(mpz_t x, const uint8_t *bytes, size_t count) {
    mpz_import(x, count, 1, 1, 0, 0, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    elgamal_pubk_init(&pub);
    elgamal_privk_init(&priv);
    mpz_inits(first, second, twice_a, nullptr);
    // D and c from the seeded public stream; x comes from the kernel, so it
    // is fixed here (and a made to match) for runs to be repeatable.
    gmp_randseed_ui(rand_state, 20261220);
    if (elgamal_keygen(128, &pub, &priv) != 0) fuzz::violated("the fixed key");
    mpz_set_str(priv.a, "12345678901234567891", 10);
    qform_pow(&pub.a, &pub.c, priv.a);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    const size_t length = data[1] < size - 2 ? data[1] : size - 2;
    import(first, data + 2, length);
    import(second, data + 2 + length, size - 2 - length);
    if (flags & 1) mpz_neg(first, first);
    if (flags & 2) mpz_neg(second, second);

    elgamal_enc e, reduced;
    elgamal_enc_init(&e);
    elgamal_enc_init(&reduced);
    for (int i = 0; i < 20; ++i) e.C[i] = static_cast<uint8_t>(i);
    const bool derived = flags & 4;
    if (derived) {
        disc_set_current(pub.D);
        mpz_fdiv_r_2exp(first, first, 64);  // t, kept small for the speed of the run
        qform_pow(&e.g, &pub.c, first);
        mpz_mul_2exp(twice_a, e.g.a, 1);
        mpz_addmul(e.g.b, twice_a, second);
    } else {
        mpz_set(e.g.a, first);
        mpz_set(e.g.b, second);
    }

    uint8_t message[20], again[20];
    memset(message, 0xA5, 20);
    const int status = elgamal_decrypt(&pub, &priv, &e, message);
    fuzz::require(status == 0 || status == 1, "decryption returns 0 or 1");
    if (derived) {
        const bool within = mpz_sizeinbase(e.g.b, 2) <= mpz_sizeinbase(pub.D, 2);
        fuzz::require(status == (within ? 0 : 1), "a valid form within the bound is taken");
    }
    if (status == 0) {
        qform_reduce(&reduced.g, &e.g);
        memcpy(reduced.C, e.C, 20);
        fuzz::require(elgamal_decrypt(&pub, &priv, &reduced, again) == 0, "the reduced form is taken");
        fuzz::require(memcmp(message, again, 20) == 0, "g decrypts as its reduced form");
    } else {
        for (int i = 0; i < 20; ++i) fuzz::require(message[i] == 0xA5, "a refusal leaves the message");
    }
    elgamal_enc_clear(&reduced);
    elgamal_enc_clear(&e);
    return 0;
}
