// The polynomial sine and cosine stay inside their error bound, and the
// single-precision values taken through them are the library's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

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

// Where the polynomials hand over: |x| = 2^20 for the sine, the reduction's
// range boundaries, the tiny and huge arguments of the arctangent; the
// doubles on both sides of each, with zeros, subnormals and the extremes.
TEST(FastTrig, LibraryBitsAtTheEdges) {
    auto same = [](float a, float b) { return std::memcmp(&a, &b, 4) == 0 || (std::isnan(a) && std::isnan(b)); };
    const double inf = INFINITY, most = 1.7976931348623157e308, tiny = 4.9406564584124654e-324;
    std::vector<double> sines = {0.0, tiny, 2.2250738585072014e-308, 1e-300, 1048576.0, most, inf, NAN};
    // multiples of pi/2 up to the end of the range, where sin x is tiny or 1
    for (double k : {1.0, 2.0, 3.0, 1000.0, 667544.0, 667543.0, 1e6}) sines.push_back(k * 1.5707963267948966);
    for (size_t i = 0, n = sines.size(); i < n; ++i) {
        sines.push_back(std::nextafter(sines[i], 0.0));
        sines.push_back(std::nextafter(sines[i], inf));
    }
    for (size_t i = 0, n = sines.size(); i < n; ++i) sines.push_back(-sines[i]);
    for (double x : sines) {
        EXPECT_TRUE(same(sinToFloat(x), float(std::sin(x)))) << x;
        double s = 0, c = 0;
        if (approxSinCos(x, s, c)) {
            EXPECT_LT(std::fabs(s - std::sin(x)), kTrigError) << x;
            EXPECT_LT(std::fabs(c - std::cos(x)), kTrigError) << x;
        }
    }
    double s = 0, c = 0;
    EXPECT_FALSE(approxSinCos(1048576.0, s, c));
    EXPECT_TRUE(approxSinCos(std::nextafter(1048576.0, 0.0), s, c));

    std::vector<double> atans = {0.0, tiny, 1e-300, 0x1p-29, 0.4375, 0.6875, 1.1875, 2.4375, 0x1p66, most, inf};
    for (size_t i = 0, n = atans.size(); i < n; ++i) {
        atans.push_back(std::nextafter(atans[i], 0.0));
        atans.push_back(std::nextafter(atans[i], inf));
    }
    for (size_t i = 0, n = atans.size(); i < n; ++i) atans.push_back(-atans[i]);
    atans.push_back(NAN);
    for (double x : atans) EXPECT_TRUE(same(atanToFloat(x), float(std::atan(x)))) << x;
}
