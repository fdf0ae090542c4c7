#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "units/curves.h"

namespace {
const float kNaN = std::numeric_limits<float>::quiet_NaN();
}

TEST(Curves, ExactValues) {
    const struct { int type; float x, y; } rows[] = {
        {Clip, 100.0f, 100.0f},       {Clip, 40000.0f, 32767.0f},   {Clip, -32768.0f, -32767.0f},
        {Fold, 32767.0f, 32767.0f},   {Fold, -32767.0f, -32767.0f}, {Fold, 32768.0f, 32766.0f},
        {Fold, 40000.0f, 25534.0f},   {Fold, -40000.0f, -25534.0f}, {Fold, -32768.0f, -32766.0f},
        {Fold, 163836.0f, 32766.0f},  {Fold, 98301.0f, -32767.0f},  {Fold, 5.5f, 5.5f},
        {6, 12345.5f, 12345.5f},      {255, -70000.0f, -70000.0f},  {-1, 3.0f, 3.0f},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "curve " << r.type << " x " << r.x);
        EXPECT_EQ(applyCurve(r.type, r.x), r.y);
    }
}

TEST(Curves, NaNHandling) {
    EXPECT_EQ(applyCurve(Clip, kNaN), -32767.0f);
    EXPECT_TRUE(std::isnan(applyCurve(Fold, kNaN)));
    // 0 x infinity and 0/0 at a zero input
    EXPECT_TRUE(std::isnan(applyCurve(SineWarp, 0.0f)));
    EXPECT_TRUE(std::isnan(applyCurve(TanhOddRipple, 0.0f)));
    EXPECT_FALSE(std::isnan(applyCurve(SoftClip, 0.0f)));
    EXPECT_FALSE(std::isnan(applyCurve(TanhEvenRipple, 0.0f)));
}

// The curves against their textbook forms, evaluated in long double.
TEST(Curves, MatchTheirClosedForms) {
    const long double k = 32767.0L;
    auto softClip = [&](long double x) { return k * std::tanh(x / k); };
    auto sineWarp = [&](long double x) { return std::sin(x * x * 16385.0L / 17592186044416.0L) * (k * k / x); };
    auto evenRipple = [&](long double x) {
        long double a = x * x * 1.5522989837979395e-10L;
        return (2 * std::tanh(x / k) + std::atan2(std::sin(a), std::cos(a) + 1.51L)) * 8191.75L;
    };
    auto oddRipple = [&](long double x) {
        long double u = x / k, q = x * x * 16385.0L / 17592186044416.0L;
        return 2 * std::tanh(u) * 12135.926L + std::atan2(std::sin(q * 1.811L), std::cos(q) + 1.9001L) / u * 9708.74L;
    };
    for (float x : {-32767.0f, -20000.0f, -3000.0f, -1.0f, 0.5f, 7.0f, 1000.0f, 16384.0f, 32767.0f, 50000.0f}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(applyCurve(SoftClip, x), double(softClip(x)), 0.02);
        EXPECT_NEAR(applyCurve(SineWarp, x), double(sineWarp(x)), 0.02);
        EXPECT_NEAR(applyCurve(TanhEvenRipple, x), double(evenRipple(x)), 0.02);
        EXPECT_NEAR(applyCurve(TanhOddRipple, x), double(oddRipple(x)), 0.05);
    }
    // The asymmetry of the even ripple at full scale.
    EXPECT_NEAR(applyCurve(TanhEvenRipple, 32767.0f), 13021.0, 1.0);
    EXPECT_NEAR(applyCurve(TanhEvenRipple, -32767.0f), -11934.0, 1.0);
}

// Every curve keeps finite inputs, however large, inside the 16-bit range;
// the hyperbolic curves saturate instead of overflowing to inf or NaN.
TEST(Curves, BoundedForLargeInputs) {
    const struct { int type; float peak; } rows[] = {
        {Clip, 32767.0f}, {Fold, 32767.0f}, {SoftClip, 32767.01f},
        {SineWarp, 27900.0f}, {TanhEvenRipple, 22320.0f}, {TanhOddRipple, 26350.0f},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.type);
        float worst = 0;
        for (double m = 1.0; m < 1e12; m *= 1.37) {
            for (float x : {float(m), float(-m)}) {
                float y = applyCurve(r.type, x);
                ASSERT_TRUE(std::isfinite(y)) << x;
                worst = std::max(worst, std::fabs(y));
            }
        }
        EXPECT_LE(worst, r.peak);
    }
    EXPECT_EQ(applyCurve(SoftClip, 1e7f), 32767.0f);
    EXPECT_EQ(applyCurve(SoftClip, -1e9f), -32767.0f);
}

namespace {

// The curves step by step with the library's functions, as they are defined.
float definition(int type, float x) {
    auto limit = [](double scaled, double a, double scale) {
        float s = float(scaled);
        return std::isinf(s) ? (a > 0 ? scale : -scale) : double(s) / std::cosh(a);
    };
    if (type == SineWarp)
        return float(std::sin(double(x * x) * 9.313794180343393e-10) * double(1073676288.0f / x));
    if (type == SoftClip) {
        double a = double(x) * double(3.0518509447574615e-05f);
        float num = 32767 * float(std::sinh(a));
        if (std::isinf(num)) return a > 0 ? 32767.0f : -32767.0f;
        return float(double(num) / std::cosh(a));
    }
    float xx = x * x;
    if (type == TanhEvenRipple) {
        // a and b are single-precision values; b is a float product
        float a = float(double(xx) * 1.5522989837979395e-10);
        float t = float(std::atan2(std::sin(double(a)), double(float(std::cos(double(a))) + 1.51f)));
        float b = x * 3.0518509447574615e-05f;
        return float((limit(2.0 * std::sinh(double(b)), double(b), 2.0) + double(t)) * 8191.75);
    }
    float u = x * 3.0518509447574615e-05f;
    double q = double(xx) * 9.313794180343393e-10;
    float t = float(std::atan2(std::sin(double(float(q) * 1.811f)), double(float(std::cos(q)) + 1.9001f)));
    return float(limit(2.0 * std::sinh(double(u)), double(u), 2.0) * double(12135.92578125f) +
                 double(t / u * 9708.740234375f));
}

bool sameFloat(float a, float b) { return std::memcmp(&a, &b, 4) == 0 || (std::isnan(a) && std::isnan(b)); }

// The float at which pred(x) turns true, and the one before it (x > 0).
template <class Pred>
std::array<float, 2> flipAt(Pred pred) {
    uint32_t lo = 0, hi = 0x7f800000u;  // +0 .. inf as bits
    auto at = [](uint32_t u) { float f; std::memcpy(&f, &u, 4); return f; };
    EXPECT_FALSE(pred(at(lo)));
    EXPECT_TRUE(pred(at(hi)));
    while (hi - lo > 1) {
        uint32_t mid = lo + (hi - lo) / 2;
        (pred(at(mid)) ? hi : lo) = mid;
    }
    return {at(lo), at(hi)};
}

}  // namespace

// The curves' shortcuts give exactly the values of their
// definitions, step by step with the library's functions.
TEST(Curves, ShortcutsMatchTheDefinitionsBitForBit) {
    const float gains[] = {1.0f, 1.03125f, 1.375f, 2.25f, 3.0f, 8.9375f, 33.0f, 2048.96875f};
    for (int type : {SoftClip, SineWarp, TanhEvenRipple, TanhOddRipple}) {
        SCOPED_TRACE(type);
        for (float g : gains) {
            for (int x = -32768; x <= 32767; ++x) {
                float in = float(x) * g;
                float want = definition(type, in), got = applyCurve(type, in);
                ASSERT_EQ(std::memcmp(&want, &got, 4), 0) << in;
            }
        }
        // and arbitrary floats across the whole useful range
        uint32_t state = 12345;
        for (int i = 0; i < 500000; ++i) {
            state = state * 1664525u + 1013904223u;
            float in = std::ldexp(float(state >> 8) / 16777216.0f, int(state % 40) - 18) * ((state & 0x80) ? -1 : 1);
            float want = definition(type, in), got = applyCurve(type, in);
            ASSERT_EQ(std::memcmp(&want, &got, 4), 0) << in;
        }
    }
}

// Where the shortcuts' own tests flip: the one-exp paths of the soft clip
// and the ripples hold for 2^-20 <= |a| <= 20, the polynomial sine of the
// warp below an angle of 2^20, and the limits where the single-precision
// sinh terms overflow. The floats on both sides of each, both signs, and
// the extremes.
TEST(Curves, ShortcutsMatchTheDefinitionsAtTheirEdges) {
    const double k = double(3.0518509447574615e-05f);
    const float kf = 3.0518509447574615e-05f;
    std::vector<float> xs = {0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                             1.0f, 32767.0f, 1e19f, std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::infinity()};
    for (double edge : {0x1p-20, 20.0}) {
        for (float x : flipAt([&](float x) { return double(x) * k > edge; })) xs.push_back(x);   // soft clip
        for (float x : flipAt([&](float x) { return double(x * kf) > edge; })) xs.push_back(x);  // ripples
    }
    for (float x : flipAt([&](float x) { return std::isinf(32767 * float(std::sinh(double(x) * k))); })) xs.push_back(x);
    for (float x : flipAt([&](float x) { return std::isinf(float(std::sinh(double(x) * k))); })) xs.push_back(x);
    for (float x : flipAt([&](float x) { return std::isinf(float(2 * std::sinh(double(x * kf)))); })) xs.push_back(x);
    for (float x : flipAt([&](float x) { return double(x * x) * 9.313794180343393e-10 >= 1048576.0; })) xs.push_back(x);
    for (float x : flipAt([&](float x) { return std::isinf(x * x); })) xs.push_back(x);
    const size_t positive = xs.size();
    for (size_t i = 0; i < positive; ++i) xs.push_back(-xs[i]);
    xs.push_back(std::nanf(""));
    for (int type : {SoftClip, SineWarp, TanhEvenRipple, TanhOddRipple}) {
        for (float x : xs) {
            const float want = definition(type, x);
            EXPECT_TRUE(sameFloat(applyCurve(type, x), want)) << "curve " << type << " x " << x << ": "
                                                              << applyCurve(type, x) << ", defined " << want;
        }
    }
}
