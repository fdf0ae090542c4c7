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
        double alone;
        ASSERT_TRUE(approxSin(x, alone));
        ASSERT_EQ(alone, s) << x;
        worst = std::max({worst, std::fabs(s - std::sin(x)), std::fabs(c - std::cos(x))});
        float want = float(std::sin(x)), got = sinToFloat(x);
        ASSERT_EQ(std::memcmp(&want, &got, 4), 0) << x;
    }
    // a quarter of the bound is for our own error. mingw-w64's sin and cos
    // (x87 based) are several ulps off for large arguments, which takes
    // half of the bound; the outputs above are still the library's bits.
#ifdef _WIN32
    EXPECT_LT(worst, kTrigError / 2);
#else
    EXPECT_LT(worst, kTrigError / 4);
#endif
    double s, c;
    EXPECT_FALSE(approxSinCos(2e6, s, c));
    EXPECT_FALSE(approxSinCos(NAN, s, c));
    EXPECT_FALSE(approxSinCos(INFINITY, s, c));
    EXPECT_TRUE(std::isnan(sinToFloat(INFINITY)));
    EXPECT_EQ(sinToFloat(0.0), 0.0f);
}

TEST(FastTrig, ArctangentWithinTheBoundOfTheLibrary) {
    uint32_t state = 7;
    double worst = 0;
    for (int i = 0; i < 3000000; ++i) {
        state = state * 1664525u + 1013904223u;
        double x = std::ldexp(double(state) / 4294967296.0, int(state % 80) - 40) * ((state & 0x100) ? -1 : 1);
        double a;
        ASSERT_TRUE(approxAtan(x, a)) << x;
        worst = std::max(worst, std::fabs(a - std::atan(x)) / std::fabs(std::atan(x)));
        float want = float(std::atan(x)), got = atanToFloat(x);
        ASSERT_EQ(std::memcmp(&want, &got, 4), 0) << x;
    }
    EXPECT_LT(worst, kTrigError / 4);
    for (double x : {0.0, -0.0, 1e-300, 0.4375, 0.6875, 1.1875, 2.4375, 1e20, -1e80, double(INFINITY), -double(INFINITY)}) {
        float want = float(std::atan(x)), got = atanToFloat(x);
        EXPECT_EQ(std::memcmp(&want, &got, 4), 0) << x;
    }
    EXPECT_TRUE(std::isnan(atanToFloat(NAN)));
}
