// The envelope clock's wraps give floorModFloat's bits for every input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "music/wrap_time.h"

namespace {
uint32_t bits(float x) {
    uint32_t u;
    std::memcpy(&u, &x, 4);
    return u;
}
}  // namespace

TEST(WrapTime, SameBitsAsFloorModFloat) {
    std::mt19937 rng(7);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min(), most = std::numeric_limits<float>::max();
    const float cycles[] = {88200.0f, 176400.0f, 5512.5f, 2000.0f, 3.0f, 0.75f, 1e-3f, 1e7f, 0.0f, -500.0f, inf, nan,
                            tiny, 3 * tiny, 1e-40f, most, std::nextafter(0.0f, -1.0f)};
    for (float b : cycles) {
        SCOPED_TRACE(b);
        std::vector<float> as = {0.0f, -0.0f, inf, -inf, nan, 1e30f, -1e30f, tiny, -tiny, most, -most};
        // Values at and one float either side of multiples of b, near and far
        // (the hint is taken up to quotients of 2^28).
        for (int k : {-3, -1, 1, 2, 7, 1000, 100000, 30000000, 268435455, 268435456, 268435457, -268435455,
                      -268435456, -268435457}) {
            float m = float(double(k) * double(b));
            as.push_back(m);
            as.push_back(std::nextafter(m, inf));
            as.push_back(std::nextafter(m, -inf));
        }
        std::uniform_real_distribution<float> wide(-4e6f, 4e6f);
        for (int i = 0; i < 2000; ++i) as.push_back(wide(rng));
        // Rising runs, as a block evaluates them.
        for (float start : {0.0f, 87000.5f, 1411200.0f, -3000.0f}) {
            for (int j = 0; j < 3000; ++j) as.push_back(start + float(j));
        }
        double q = 0;
        for (float a : as) {
            uint32_t want = bits(floorModFloat(a, b));
            EXPECT_EQ(bits(wrapTime(a, b)), want) << a;
            EXPECT_EQ(bits(wrapTimeHint(a, b, q)), want) << a;
        }
        // A stale or absurd hint changes nothing.
        for (double stale : {0.0, -1.0, 5.0, 1e12, -1e12, std::nan("")}) {
            for (size_t i = 0; i < as.size(); i += 37) {
                double h = stale;
                EXPECT_EQ(bits(wrapTimeHint(as[i], b, h)), bits(floorModFloat(as[i], b))) << as[i] << " " << stale;
            }
        }
    }
}

// Envelope lookups skip the blend between equal values; that relies on it
// being exact for every weight in [0, 1].
TEST(WrapTime, BlendOfEqualEndsIsExact) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> weights = {0.0f, 1.0f, 1e-30f, 1e-8f, 0.5f, std::nextafter(1.0f, 0.0f), 1.4e-45f};
    for (int i = 0; i < 5000; ++i) weights.push_back(unit(rng));
    for (float a : {0.0f, -0.0f, 1.0f, -1.0f, 255.0f, -32768.0f, 32767.0f, 12.0f, 0.1f, 3.4e38f, -1e-38f,
                    std::numeric_limits<float>::max(), -std::numeric_limits<float>::denorm_min()}) {
        for (float t : weights) EXPECT_EQ(bits(lerp(a, a, t)), bits(a)) << a << " " << t;
    }
}
