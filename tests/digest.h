// SHA-1 of a whole byte string through the library, for tests.
#ifndef KOLVANE_TESTS_DIGEST_H
#define KOLVANE_TESTS_DIGEST_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "kolvane/sha1.h"

namespace test {

using Digest = std::array<uint8_t, 20>;
using Bytes = std::vector<uint8_t>;

// The digest of m in one input call.
inline Digest sha1_of(const Bytes &m) {
    sha1_context ctx;
    Digest d{};
    EXPECT_EQ(sha1_reset(&ctx), 0);
    EXPECT_EQ(sha1_input(&ctx, m.data(), m.size()), 0);
    EXPECT_EQ(sha1_result(&ctx, d.data()), 0);
    return d;
}

}  // namespace test

#endif
