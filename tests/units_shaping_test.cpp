// Shaper and Drive on a channel block.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/audio_capture.h"
#include "timeline/stream.h"
#include "text/asm.h"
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

namespace {
// The Drive at bias 1/255 and no pre-gain, in double precision (where the
// sine's argument does not overflow).
double biasedDrive(int x, int exponent, int blend) {
    double u = std::pow(std::fabs(x / 32767.0 + 1 / 255.0), exponent / 255.0 + 1) * (x < 0 ? -1 : 1);
    double t = blend / 255.0;
    return std::fmax(-1.0, std::fmin(1.0, (1 - t) * std::sin(1.57 * u) + t * u));
}
}  // namespace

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
        // bias 1 and power -4330/255 + 1: u = (1/255)^-15.98, about 2.9e38 at
        // x = 0 and 2.5e38 to 3.2e38 at x = +-1. 1.57 u is a single-precision
        // product and overflows from u = 2.1674036e38: the sine is NaN, and
        // so is the blend at any weight, which the clip makes -1.
        {"sine overflowed, half blend", 0, 1, -4330, 255, 128,
         [](int x) { return std::abs(x) <= 1 ? -32767.0 : 32767 * biasedDrive(x, -4330, 128); }},
        {"sine overflowed, full blend", 0, 1, -4330, 255, 255,
         [](int x) { return std::abs(x) <= 1 ? -32767.0 : 32767 * biasedDrive(x, -4330, 255); }},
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

// A whole stream whose Drive sits in the overflow window at every sample of
// the song: the silent oscillator gives x = 0, so u is about 2.9e38 and the
// sine's argument is infinite. Each sample is the Drive's -1 through the
// Mixer: -32767 x 127/255 left and x 128/255 right, truncated.
TEST(DriveInAStream, OverflowedSineClipsToMinusOne) {
    for (int blend : {128, 255}) {
        SCOPED_TRACE(blend);
        const std::string text =
            "ProjectHeader\n"
            "  LoopStart\n"
            "  SongNode\n"
            "    Channel name=\"ch0\" volume=255\n"
            "      Pattern steps=1 repeats=100 tempo=120\n"
            "        Steps 48\n"
            "      Oscillator volume=0 waveform=0\n"
            "      Drive preGain=0 bias=1 exponent=-4330 outputLevel=255 blend=" +
            std::to_string(blend) +
            "\n"
            "    Mixer\n"
            "TimelineEnd\n";
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(assembleText(text, "/nonexistent/drive.fxp", bytes, error)) << error;
        ASSERT_TRUE(loadProjectStream(bytes.data(), bytes.size(), &error)) << error;
        const int32_t blocks = 6;
        ASSERT_EQ(captureAudio(blocks), -1);
        const std::vector<uint8_t> wav = playbackWav(blocks);
        ASSERT_EQ(wav.size(), 44u + blocks * 2940u);
        for (int32_t frame = 0; frame < blocks * kBlockFrames; ++frame) {
            int16_t lr[2];
            std::memcpy(lr, wav.data() + 44 + 4 * frame, 4);
            ASSERT_EQ(lr[0], -16319) << "frame " << frame;
            ASSERT_EQ(lr[1], -16447) << "frame " << frame;
        }
    }
}
