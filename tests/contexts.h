// Owned contexts and groups for tests.
#ifndef KOLVANE_TESTS_CONTEXTS_H
#define KOLVANE_TESTS_CONTEXTS_H

#include <gtest/gtest.h>
#include <gmpxx.h>

#include <cstdint>

#include "classgroup/context.h"
#include "kolvane/context.h"

namespace test {

// A context seeded with the big-endian bytes of seed (so that its stream is
// the one gmp_randseed_ui(state, seed) gives), preallocated for bits.
struct Context {
    kolvane_context *ctx = nullptr;
    gmp_randstate_t replay;
    bool replaying = false;
    explicit Context(unsigned long seed, uint32_t bits = 0) {
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(seed >> (56 - 8 * i));
        EXPECT_EQ(kolvane_context_new_seeded(&ctx, bits, bytes, sizeof bytes), 0);
    }
    ~Context() {
        kolvane_context_free(ctx);
        if (replaying) gmp_randclear(replay);
    }
    // The context's secrets from now on from a state seeded with seed (the
    // testing build's replay), as test::ReplayedSecrets makes the default
    // context's: the same seed gives both the same secrets.
    void replay_secrets(unsigned long seed) {
        if (!replaying) gmp_randinit_mt(replay);
        gmp_randseed_ui(replay, seed);
        replaying = true;
        ctx->own_replay = replay;
    }
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;
    operator kolvane_context *() const { return ctx; }
};

// A group of D, made in ctx.
struct Group {
    kolvane_group *g = nullptr;
    Group(kolvane_context *ctx, const mpz_class &D) {
        EXPECT_EQ(kolvane_group_new(ctx, &g, D.get_mpz_t()), 0) << kolvane_context_error_message(ctx);
    }
    ~Group() { kolvane_group_free(g); }
    Group(const Group &) = delete;
    Group &operator=(const Group &) = delete;
    operator const kolvane_group *() const { return g; }
};

}  // namespace test

#endif
