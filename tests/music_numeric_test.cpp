// The shared numeric helpers at the edges of their ranges: the conversions
// against their definitions by comparison, the clamp against its two tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "music/numeric.h"

namespace {
int32_t truncDefinition(float x) {
    if (x >= -2147483648.0f && x < 2147483648.0f) return int32_t(x);
    return INT32_MIN;
}
float clampDefinition(float x, float lo, float hi) {
    if (!(x > lo)) return lo;
    if (x > hi) return hi;
    return x;
}
}  // namespace

TEST(Numeric, ConversionsAndClampAtTheirEdges) {
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f, -0.0f, 0.5f, -0.5f, 0.99999994f, -1.0f, 32767.0f, 32767.5f, 32768.0f, -32768.0f,
                            -32769.0f, 65535.0f, 65536.0f, -65537.0f, 2147483520.0f, 2147483648.0f, -2147483648.0f,
                            -2147483904.0f, 3e38f, -3e38f, inf, -inf, std::nanf(""), -std::nanf(""), 1e-45f};
    for (float x : values) {
        SCOPED_TRACE(x);
        EXPECT_EQ(truncToInt32Bits(x), truncDefinition(x));
        EXPECT_EQ(toSample16(x), int16_t(uint16_t(uint32_t(truncDefinition(x)) & 0xFFFFu)));
        // bounds in order, equal, reversed and signed zeros
        const float bounds[][2] = {{-32767.0f, 32767.0f}, {-1.0f, 1.0f}, {0.0f, 0.0f}, {5.0f, -5.0f}, {-0.0f, 0.0f}};
        for (auto& b : bounds) {
            float want = clampDefinition(x, b[0], b[1]), got = clampValue(x, b[0], b[1]);
            EXPECT_EQ(std::memcmp(&want, &got, 4), 0) << b[0] << " " << b[1];
        }
    }
}
