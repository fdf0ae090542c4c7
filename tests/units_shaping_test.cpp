// Shaper and Drive on a channel block.
#include <cmath>

#include "units/curves.h"
#include "units_fixture.h"

using Shaping = UnitTest;

namespace {
const int16_t kInputs[] = {-32768, -32767, -20000, -1000, -1, 0, 1, 777, 16384, 32767};
constexpr int kInputCount = sizeof kInputs / sizeof kInputs[0];
int16_t inputAt(int i, int side) { return kInputs[(i + side) % kInputCount]; }
}  // namespace

TEST_F(Shaping, ShaperCurves) {
    const struct { uint8_t curve; uint16_t gain; uint8_t level; std::function<int(int)> expect; } rows[] = {
        // the plain clip at unit gain is the identity except for -32768
        {Clip, 0, 255, [](int x) { return x == -32768 ? -32767 : x; }},
        // zero maps to NaN and is stored as 0
        {SineWarp, 0, 255, [](int x) { return x == 0 ? 0 : int(applyCurve(SineWarp, float(x))); }},
        {TanhOddRipple, 0, 255, [](int x) { return x == 0 ? 0 : int(applyCurve(TanhOddRipple, float(x))); }},
        // no curve: gain 1 + 32/32 and level only, wrapping beyond 16 bits
        {6, 32, 255, [](int x) { return int(int16_t(uint16_t(2 * x))); }},
        // half level after a x3 gain through the clip
        {Clip, 64, 128, [](int x) {
             return int(std::fmax(-32767.0, std::fmin(32767.0, 3.0 * x)) * (128.0f / 255.0f)); }},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(int(r.curve));
        b = StreamBuilder();
        unit(op::Shaper).set<uint8_t>(ShaperRec::curve, r.curve).set<uint16_t>(ShaperRec::gain, r.gain);
        b.set<uint8_t>(ShaperRec::outputLevel, r.level);
        load();
        fillBlock(inputAt);
        runUnit();
        for (int i = 0; i < kBlockFrames; ++i) {
            ASSERT_EQ(left(i), r.expect(inputAt(i, 0))) << i;
            ASSERT_EQ(right(i), r.expect(inputAt(i, 1))) << i;
        }
    }
}

TEST_F(Shaping, ShaperModulatedLevelAndBypass) {
    unit(op::Shaper).set<uint8_t>(ShaperRec::curve, Clip).set<uint8_t>(ShaperRec::outputLevel, 255);
    modulate(2, 0);  // output level from pattern slot 32, per sample
    load();
    patternCurve(0, [](int i) { return float(i % 256); });
    fillBlock([](int, int side) { return int16_t(side ? -10000 : 10000); });
    runUnit();
    for (int i : {0, 1, 100, 255, 256, 600}) {
        EXPECT_EQ(left(i), int(10000 * float(i % 256) * (1.0f / 255.0f))) << i;
        EXPECT_EQ(right(i), -left(i)) << i;
    }

    // Bypassed: the block stays and the children are not run.
    unitRecord()[ShaperRec::bypass] = 1;
    clearUnitSlots();
    fillBlock(inputAt);
    runUnit();
    EXPECT_FALSE(slotActive(2));
    for (int i = 0; i < kBlockFrames; ++i) ASSERT_EQ(left(i), inputAt(i, 0));
}

TEST_F(Shaping, DriveCases) {
    const double s157 = std::sin(double(1.57f));
    const struct {
        const char* name;
        uint8_t preGain, bias;
        int16_t exponent;
        uint8_t level, blend;
        std::function<double(int)> expect;  // before truncation
    } rows[] = {
        {"gentle saturation", 0, 0, 0, 255, 0, [](int x) { return 32767 * std::sin(1.57 * x / 32767.0); }},
        {"raw power curve", 0, 0, 0, 255, 255, [](int x) { return x == -32768 ? -32767.0 : double(x); }},
        {"bias lifts silence", 0, 255, 0, 255, 0,
         [](int x) {
             double u = std::pow(std::fabs(x / 32767.0 + 1), 1);
             return 32767 * std::fmax(-1.0, std::fmin(1.0, std::sin(1.57 * (x < 0 ? -u : u))));
         }},
        {"power 0 keeps the sign", 0, 0, -255, 255, 0,
         [=](int x) { return (x < 0 ? -1 : 1) * s157 * 32767; }},
        {"x9 gain squared at half level", 255, 0, 255, 128, 255,
         [](int x) {
             double u = std::pow(9.0 * x / 32767.0, 2) * (x < 0 ? -1 : 1);
             return std::fmax(-1.0, std::fmin(1.0, u)) * 128.0 / 255 * 32767;
         }},
        // power -1 with a zero biased input: infinite u, NaN blend, clipped to -1
        {"power below 0", 0, 0, -510, 255, 0,
         // (at |x| = 1 the sine's argument is too large to compare)
         [](int x) { return x == 0 ? -32767.0 : std::abs(x) == 1 ? NAN : 32767 * std::sin(1.57 * 32767.0 / x); }},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        b = StreamBuilder();
        unit(op::Drive).set<uint8_t>(DriveRec::preGain, r.preGain).set<uint8_t>(DriveRec::bias, r.bias);
        b.set<int16_t>(DriveRec::exponent, r.exponent).set<uint8_t>(DriveRec::outputLevel, r.level);
        b.set<uint8_t>(DriveRec::blend, r.blend);
        load();
        fillBlock(inputAt);
        runUnit();
        for (int i = 0; i < kInputCount; ++i) {
            int x = inputAt(i, 0);
            SCOPED_TRACE(x);
            if (std::isnan(r.expect(x))) continue;
            EXPECT_NEAR(left(i), std::trunc(r.expect(x)), 1.0);
        }
    }
}
