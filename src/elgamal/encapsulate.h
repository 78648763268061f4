// The key encapsulation shared by the 20-byte scheme and sealing: a fresh
// ephemeral k, the form g = c^k that travels with the ciphertext, and the
// shared form a^k = g^x that only the two ends know.  The shared form stays
// in the context from encapsulate (or decapsulate) until take_shared_form
// feeds it into a digest and wipes it; k never outlives the call that draws
// it.  Internal to the library.
#ifndef KOLVANE_ELGAMAL_ENCAPSULATE_H
#define KOLVANE_ELGAMAL_ENCAPSULATE_H

#include "elgamal/layout.h"
#include "kolvane/elgamal.h"

namespace kolvane {

// g <- c^k and the context's shared form <- a^k for a fresh k, drawn as
// elgamal_encrypt documents; D becomes current in ctx and k is wiped.  The
// key must pass the public-key reader's checks.
// Returns: 0, or KOLVANE_ERR_KEY ("Cannot encrypt under a malformed key!")
// without drawing and without touching g, or KOLVANE_ERR_RANDOM.
int encapsulate(kolvane_context *ctx, qform *g, const elgamal_pubk *pubk);

// The same under the table's key, with its combs; the same draw, so the
// same g and shared form as encapsulate for the same k.
// Returns: 0, KOLVANE_ERR_KEY for a NULL table, or KOLVANE_ERR_RANDOM.
int encapsulate_precomp(kolvane_context *ctx, qform *g, const elgamal_precomp *t);

// The context's shared form <- g^x under the key (D, c, a), D made
// current; g must be an accepted form of D.  x is raised on a blinded base
// (blind.h), so the operations depend only on the public bound on the
// length of x (or on x's own length, if longer) and on nothing chosen in g.
// Returns: 0, or blinded_power's failure.
int decapsulate(kolvane_context *ctx, const mpz_t D, const qform *c, const qform *a, const qform *g,
                const mpz_t x);

// Feeds the shared form's layout into sink, then wipes the form.
void take_shared_form(kolvane_context *ctx, byte_sink sink);

}  // namespace kolvane

#endif
