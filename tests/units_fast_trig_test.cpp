// The polynomial sine and cosine stay inside their error bound, and the
// single-precision values taken through them are the library's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "units/fast_trig.h"

TEST(FastTrig, WithinTheBoundOfTheLibrary) {
    uint32_t state = 99;
    double worst = 0;
    for (int i = 0; i < 3000000; ++i) {
        state = state * 1664525u + 1013904223u;
        // from tiny angles to a million radians, both signs
        double x = std::ldexp(double(state) / 4294967296.0, int(state % 43) - 22) * ((state & 0x100) ? -1 : 1);
        double s, c;
        ASSERT_TRUE(approxSinCos(x, s, c)) << x;
        worst = std::max({worst, std::fabs(s - std::sin(x)), std::fabs(c - std::cos(x))});
        float want = float(std::sin(x)), got = sinToFloat(x);
        ASSERT_EQ(std::memcmp(&want, &got, 4), 0) << x;
    }
    // a quarter of the bound is for our own error
    EXPECT_LT(worst, kTrigError / 4);
    double s, c;
    EXPECT_FALSE(approxSinCos(2e6, s, c));
    EXPECT_FALSE(approxSinCos(NAN, s, c));
    EXPECT_FALSE(approxSinCos(INFINITY, s, c));
    EXPECT_TRUE(std::isnan(sinToFloat(INFINITY)));
    EXPECT_EQ(sinToFloat(0.0), 0.0f);
}
