// The unit handlers against their straightforward versions: the same blocks,
// the same record state, the same phases and the same generator state after
// every block, over varied parameters, modulation and input.
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "music/numeric.h"
#include "music/random.h"
#include "units/oscillator.h"
#include "units_fixture.h"
#include "units_reference.h"

namespace {

struct OpUnderTest {
    const char* name;
    uint8_t opcode;
    void (*reference)();
    std::vector<uint8_t> slots;  // unit slots the op reads
    // Randomises the parameter fields of a fresh record.
    void (*randomize)(StreamBuilder&, std::mt19937&);
    // The Chorus's cost grows with its voice count: smaller curves, no division.
    float curveScale = 1;
    int maxCombine = 4;
};

int pick(std::mt19937& g, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }

// A parameter value that often sits on the interesting edges.
template <typename T>
T field(std::mt19937& g, int lo, int hi) {
    switch (pick(g, 0, 5)) {
    case 0: return T(lo);
    case 1: return T(hi);
    case 2: return T(0);
    default: return T(pick(g, lo, hi));
    }
}

const OpUnderTest kOps[] = {
    {"Oscillator", op::Oscillator, ref_oscillator::run, {0, 2, 3, 4, 5, 6, 7},
     [](StreamBuilder& b, std::mt19937& g) {
         b.set<uint8_t>(OscillatorRec::volume, field<uint8_t>(g, 0, 255));
         b.set<uint8_t>(OscillatorRec::waveform, uint8_t(pick(g, 0, 6)));
         b.set<uint8_t>(OscillatorRec::shape, field<uint8_t>(g, 0, 255));
         b.set<int8_t>(OscillatorRec::width, field<int8_t>(g, -128, 127));
         b.set<uint8_t>(OscillatorRec::harmonic, field<uint8_t>(g, 0, 255));
         b.set<uint8_t>(OscillatorRec::vibratoDepth, field<uint8_t>(g, 0, 255));
         b.set<uint8_t>(OscillatorRec::vibratoRate, field<uint8_t>(g, 0, 255));
         b.set<uint8_t>(OscillatorRec::keyTrack, field<uint8_t>(g, 0, 255));
         b.set<uint8_t>(OscillatorRec::keyTrackNote, field<uint8_t>(g, 0, 100));
     }},
    {"Drive", op::Drive, ref_drive::run, {0, 1, 2, 3, 4},
     [](StreamBuilder& b, std::mt19937& g) {
         b.set<uint8_t>(DriveRec::preGain, field<uint8_t>(g, 0, 255));
         b.set<uint8_t>(DriveRec::bias, field<uint8_t>(g, 0, 255));
         const int16_t exps[] = {0, -255, 255, 100, -510, -100};
         b.set<int16_t>(DriveRec::exponent, pick(g, 0, 1) ? exps[pick(g, 0, 5)] : field<int16_t>(g, -600, 2000));
         b.set<uint8_t>(DriveRec::outputLevel, field<uint8_t>(g, 0, 255));
         b.set<uint8_t>(DriveRec::blend, field<uint8_t>(g, 0, 255));
     }},
    {"Shaper", op::Shaper, ref_shaper::run, {1, 2},
     [](StreamBuilder& b, std::mt19937& g) {
         b.set<uint8_t>(ShaperRec::curve, uint8_t(pick(g, 0, 7)));
         b.set<uint16_t>(ShaperRec::gain, field<uint16_t>(g, 0, 65535));
         b.set<uint8_t>(ShaperRec::outputLevel, field<uint8_t>(g, 0, 255));
     }},
    {"Filter", op::Filter, ref_filter::run, {0, 1, 2, 3, 4, 5, 7},
     [](StreamBuilder& b, std::mt19937& g) {
         b.set<uint8_t>(FilterRec::type, uint8_t(pick(g, 0, 5)));
         b.set<int16_t>(FilterRec::frequency, field<int16_t>(g, -100, 20000));
         b.set<int16_t>(FilterRec::gain, field<int16_t>(g, -40, 40));
         b.set<int16_t>(FilterRec::bandwidth, field<int16_t>(g, -300, 600));
         b.set<int8_t>(FilterRec::inputGain, field<int8_t>(g, -128, 127));
         b.set<uint8_t>(FilterRec::curve, uint8_t(pick(g, 0, 6)));
         b.set<uint8_t>(FilterRec::dry, field<uint8_t>(g, 0, 255));
     }},
    {"Chorus", op::Chorus, ref_chorus::run, {0, 1, 2},
     [](StreamBuilder& b, std::mt19937& g) {
         b.set<uint8_t>(ChorusRec::voices, field<uint8_t>(g, 0, 255));
         b.set<uint16_t>(ChorusRec::spread, field<uint16_t>(g, 0, 1000));
         b.set<int8_t>(ChorusRec::gain, field<int8_t>(g, -128, 127));
     }, 0.02f, 3},
    {"Delay", op::Delay, ref_delay::run, {0, 2, 3, 4, 5, 6},
     [](StreamBuilder& b, std::mt19937& g) {
         b.set<uint16_t>(DelayRec::delayTime, field<uint16_t>(g, 0, 50000));
         b.set<uint16_t>(DelayRec::delaySteps, field<uint16_t>(g, 0, 8));
         b.set<int8_t>(DelayRec::feedback, field<int8_t>(g, -128, 127));
         b.set<uint16_t>(DelayRec::jitter, field<uint16_t>(g, 0, 2000));
         b.set<uint16_t>(DelayRec::sweepDepth, field<uint16_t>(g, 0, 3000));
         b.set<uint16_t>(DelayRec::sweepRate, field<uint16_t>(g, 0, 3000));
         b.set<uint16_t>(DelayRec::spread, field<uint16_t>(g, 0, 3000));
     }},
};

// Input blocks: noise, silence, a held value, a sine, runs of repeats.
int16_t inputSample(int kind, int n, int side, uint32_t salt) {
    switch (kind) {
    case 0: return int16_t(((n * 2654435761u + side * 40503u + salt) >> 13) & 0xFFFF);
    case 1: return 0;
    case 2: return int16_t(side ? -12345 : 23456);
    case 3: return int16_t(20000 * std::sin(n * 0.02 + side));
    default: return int16_t(((n / 37) * 7919 + side) % 60000 - 30000);
    }
}

// Modulation curves: constants (held parameters), ramps, steps, noise.
float curveValue(int kind, int i, float scale, uint32_t salt) {
    switch (kind) {
    case 0: return scale;
    case 1: return scale * (i / 734.0f);
    case 2: return (i / 100) % 2 ? scale : -scale / 3;
    case 3: return scale * (float((i * 2246822519u + salt) % 2001) / 1000.0f - 1.0f);
    default: return float(((i / 50) * 131 + salt) % 400) * scale / 400;
    }
}

}  // namespace

// Runs an op and then its straightforward version from the same state (the
// record, the input block, the phases and the generator): both must leave
// the same block, record, phases and generator state, bit for bit.
struct Equivalence : UnitTest {
    void expectSameAsReference(const OpUnderTest& u, int32_t frame, uint32_t seed) {
        const int32_t recordSize = OpTable[u.opcode].recordSize;
        const std::vector<uint8_t> record(unitRecord(), unitRecord() + recordSize);
        const std::vector<int16_t> input(channelBlock(), channelBlock() + 2 * kBlockFrames);
        const double phase = oscPhase()[0], vib = vibPhase()[0];

        fxSrand(seed);
        runUnit(frame);
        const int randAfter = fxRand();
        const std::vector<uint8_t> recordAfter(unitRecord(), unitRecord() + recordSize);
        const std::vector<int16_t> output(channelBlock(), channelBlock() + 2 * kBlockFrames);
        const double phaseAfter = oscPhase()[0], vibAfter = vibPhase()[0];

        std::memcpy(unitRecord(), record.data(), record.size());
        std::memcpy(channelBlock(), input.data(), input.size() * 2);
        oscPhase()[0] = phase, vibPhase()[0] = vib;
        fxSrand(seed);
        timeline().currentRecord = unitRecord();
        u.reference();

        for (int i = 0; i < 2 * kBlockFrames; ++i)
            ASSERT_EQ(channelBlock()[i], output[i]) << "frame " << i / 2 << (i & 1 ? " right" : " left");
        for (int32_t at = 0; at < recordSize; ++at)
            ASSERT_EQ(unitRecord()[at], recordAfter[at]) << "record byte " << at;
        ASSERT_EQ(fxRand(), randAfter);
        // the same bits, or NaN both (a NaN phase stays NaN until a restart,
        // and every sample of it is the clip's -32767, whatever its bits)
        auto same = [](double a, double b) { return std::memcmp(&a, &b, 8) == 0 || (std::isnan(a) && std::isnan(b)); };
        ASSERT_TRUE(same(oscPhase()[0], phaseAfter)) << oscPhase()[0] << ", the handler's " << phaseAfter;
        ASSERT_TRUE(same(vibPhase()[0], vibAfter)) << vibPhase()[0] << ", the handler's " << vibAfter;
    }
};

struct UnitEquivalence : Equivalence, testing::WithParamInterface<int> {};

TEST_P(UnitEquivalence, MatchesStraightforwardVersion) {
    {
        const OpUnderTest& u = kOps[GetParam()];
        std::mt19937 g(1234);
        // the last configurations modulate nothing: the held-parameter paths
        for (int config = 0; config < 52; ++config) {
            SCOPED_TRACE(testing::Message() << u.name << " config " << config);
            b = StreamBuilder();
            resetMusic();
            passTime().playing = pick(g, 0, 3) != 0;
            passTime().priming = 0;
            const int32_t frame = pick(g, 0, 30);
            livePattern(frame * kBlockFrames + pick(g, -800, 1500), int16_t(pick(g, 1, 32)), int16_t(pick(g, 60, 200)));
            unit(u.opcode);
            u.randomize(b, g);
            std::vector<uint8_t> modulated;
            for (uint8_t slot : u.slots) {
                if (config >= 40 || pick(g, 0, 2) == 0) continue;
                modulate(slot, uint8_t(modulated.size()), uint8_t(pick(g, 0, u.maxCombine)));
                modulated.push_back(slot);
            }
            load();
            const float pitchScale = float(pick(g, 0, 90));
            const int curveKinds = int(modulated.size());
            std::vector<int> kinds(curveKinds);
            std::vector<float> scales(curveKinds);
            for (int j = 0; j < curveKinds; ++j) {
                kinds[j] = pick(g, 0, 4);
                scales[j] = float(pick(g, 0, 3) == 0 ? 0 : pick(g, -300, 3000)) / float(pick(g, 1, 10)) * u.curveScale;
            }
            const int inputKind = pick(g, 0, 4);
            const uint8_t pitchKind = uint8_t(pick(g, 0, 2));

            for (int blk = 0; blk < 3; ++blk) {
                SCOPED_TRACE(blk);
                const uint32_t salt = uint32_t(config * 7 + blk);
                for (int j = 0; j < curveKinds; ++j)
                    patternCurve(uint8_t(j), [&](int i) { return curveValue(kinds[j], i, scales[j], salt); });
                modulation().slots[kPitchSlot].active = pitchKind != 0;
                modulation().slots[kPitchSlot].combine = CombineReplace;
                for (int i = 0; i < kBlockFrames; ++i)
                    modulation().slotCurve[kPitchSlot][i] = pitchKind == 2 ? pitchScale + i / 100.0f : pitchScale;
                sequencer().note.noteGate = uint8_t(pick(g, 0, 4) != 0);
                sequencer().note.noteStart = pick(g, 0, 1) ? kNoNote : float(pick(g, 0, 2000));
                fillBlock([&](int i, int side) { return inputSample(inputKind, blk * kBlockFrames + i, side, salt); });
                expectSameAsReference(u, frame + blk, salt * 31u);
                if (HasFatalFailure()) return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Units, UnitEquivalence, testing::Range(0, int(sizeof kOps / sizeof kOps[0])),
                         [](const testing::TestParamInfo<int>& p) { return std::string(kOps[p.param].name); });

// ---- the shortcuts at the float extremes
//
// Each shortcut of the handlers holds where a comparison says so. These tests
// solve for the inputs where that comparison flips and run the floats on both
// sides of it, with the extremes (zeros of both signs, subnormals, the
// largest floats, infinities, NaN), one case per sample of a block.

namespace {

const OpUnderTest& opFor(uint8_t opcode) {
    for (const OpUnderTest& u : kOps)
        if (u.opcode == opcode) return u;
    throw std::logic_error("no such op");
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();
const float kNaN = std::nanf("");

// Floats in order as integers: -0 just below +0, and the NaNs left out.
int64_t ordinal(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return (u & 0x80000000u) ? -int64_t(u & 0x7fffffffu) - 1 : int64_t(u);
}
float fromOrdinal(int64_t o) {
    uint32_t u = o < 0 ? uint32_t(-(o + 1)) | 0x80000000u : uint32_t(o);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// The two neighbouring floats between lo and hi at which pred changes
// (pred(lo) != pred(hi)): the last float on lo's side and the first on hi's.
template <class Pred>
std::array<float, 2> flipAt(float lo, float hi, Pred pred) {
    const bool atLo = pred(lo);
    EXPECT_NE(atLo, pred(hi)) << "no flip between " << lo << " and " << hi;
    int64_t a = ordinal(lo), z = ordinal(hi);
    while (z - a > 1) {
        int64_t mid = a + (z - a) / 2;
        (pred(fromOrdinal(mid)) == atLo ? a : z) = mid;
    }
    return {fromOrdinal(a), fromOrdinal(z)};
}

// A slot curve value c that the op reads as exactly `want` (c x 1/scale).
float curveFor(float want, float scale) {
    const float k = 1.0f / scale;
    if (!std::isfinite(want) || want == 0) return want;
    float c = float(double(want) / double(k));
    for (int n = 0; n < 16; ++n, c = std::nextafter(c, want * scale > c * k * scale ? kInf : -kInf))
        if (c * k == want) return c;
    ADD_FAILURE() << want << " is not c x 1/" << scale << " for any float c";
    return c;
}

}  // namespace

struct UnitEdges : Equivalence {
    // A Modulator child that activates unit slot `slot` without writing its
    // curve (a mode with no source): the test writes the curve itself.
    void direct(uint8_t slot, uint8_t combine = CombineReplace) {
        b.add(op::Modulator).set<uint8_t>(ModulatorRec::mode, 3).set<uint8_t>(ModulatorRec::target, slot);
        b.set<uint8_t>(ModulatorRec::combine, combine);
    }
    static void curve(uint8_t slot, const std::vector<float>& values) {
        ASSERT_LE(values.size(), size_t(kBlockFrames));
        for (int i = 0; i < kBlockFrames; ++i) modulation().slotCurve[slot][i] = values[size_t(i) % values.size()];
    }
    // The stream: a live pattern far from the block (no restarts) and the op.
    StreamBuilder& start(uint8_t opcode, bool freshMusic = true) {
        b = StreamBuilder();
        if (freshMusic) resetMusic();
        passTime().playing = 1;
        livePattern(-100000000, 16, 120);
        return unit(opcode);
    }
};

// driveValue: the clip test holds for t in [0, 1] where 1.57 u is finite,
// the full-blend skip at t = 1 where 1.57 u is finite. 1.57 u overflows from
// u = 2.1674036e38, u itself (x^2 of a float l) from l = 1.8446743e19.
TEST_F(UnitEdges, Drive) {
    const float k = 1.0f / 255.0f;
    const float mOne = curveFor(1.0f, 255);  // power 2: u = l x l, exactly rounded
    auto square = [&](float c) { float l = c * k; return float(double(l) * double(l)); };
    const auto sineOverflow = flipAt(1e18f, kMax, [&](float c) { return std::isinf(1.57f * square(c)); });
    const auto uOverflow = flipAt(1e18f, kMax, [&](float c) { return std::isinf(square(c)); });
    // the clip's edges at t = 128/255, power 1 (u = l at x = 0, -|l - 1/32767| at x = -1)
    const float tHalf = 128 * k;
    const auto clipHigh = flipAt(0, 1e6f, [&](float c) { return lerp(-1.0f, c * k, tHalf) > 1.0f; });
    const auto clipLow = flipAt(0, 1e6f, [&](float c) {
        return lerp(1.0f, -std::fabs(-1 * 3.0518509447574615e-05f + c * k), tHalf) < -1.0f;
    });

    struct Case { int16_t x; float l, m; };  // curve values of slots 1 and 2
    std::vector<Case> cases;
    for (int16_t x : {0, -1}) {
        for (float c : {sineOverflow[0], sineOverflow[1], uOverflow[0], uOverflow[1], kMax, 1e19f})
            cases.push_back({x, c, mOne});
    }
    // bias 1, power -4317/255 + 1 to -4338/255 + 1: u from below the window to inf
    for (float m : {-4317.0f, -4318.0f, -4330.0f, -4337.0f, -4338.0f}) cases.push_back({0, 1, m});
    for (float c : clipHigh) cases.push_back({0, c, 0});
    for (float c : clipLow) cases.push_back({-1, c, 0});
    cases.push_back({0, 0, 0});                                  // u = +0
    cases.push_back({-1, curveFor(3.0518509447574615e-05f, 255), 0});  // u = -0
    cases.push_back({16384, 0, 0});
    cases.push_back({0, kNaN, 0});
    cases.push_back({0, kInf, -600});  // inf^-: u = +0
    cases.push_back({0, kTiny, -600});  // tiny^-: u = inf

    const float tOne = curveFor(1.0f, 255);
    const std::vector<float> blends = {-0.0f, 0, kTiny, -kTiny, 128, std::nextafter(tOne, 0.0f), tOne,
                                       std::nextafter(tOne, kInf), 300, kNaN, kInf, -kInf};
    std::vector<float> x, l, m, t;
    for (float blend : blends) {
        for (const Case& c : cases) {
            x.push_back(c.x), l.push_back(c.l), m.push_back(c.m), t.push_back(blend);
        }
    }
    ASSERT_LE(x.size(), size_t(kBlockFrames));

    start(op::Drive).set<uint8_t>(DriveRec::outputLevel, 255);
    direct(1);
    direct(2);
    direct(4);
    load();
    curve(1, l);
    curve(2, m);
    curve(4, t);
    fillBlock([&](int i, int) { return x[size_t(i) % x.size()]; });
    expectSameAsReference(opFor(op::Drive), 10, 1);

    // Held parameters (each block's values kept per sample): the issue's
    // bias and powers, at each blend, on inputs around 0.
    for (int16_t exponent : {-4317, -4318, -4330, -4337, -4338}) {
        for (uint8_t blend : {0, 1, 128, 254, 255}) {
            SCOPED_TRACE(testing::Message() << "exponent " << exponent << " blend " << int(blend));
            start(op::Drive, false).set<uint8_t>(DriveRec::bias, 1).set<int16_t>(DriveRec::exponent, exponent);
            b.set<uint8_t>(DriveRec::outputLevel, 255).set<uint8_t>(DriveRec::blend, blend);
            load();
            const int16_t inputs[] = {0, 1, -1, 2, -2, 0, 0, 777, 32767, -32768};
            fillBlock([&](int i, int side) { return inputs[(i + 3 * side) % 10]; });
            expectSameAsReference(opFor(op::Drive), 10, 1);
        }
    }
}

// sweptTime: no sine at depth 0 where the angle is finite, the polynomial
// sine below |angle| 2^20; linePos: the three ranges around the line that
// need no division.
TEST_F(UnitEdges, Delay) {
    const std::vector<float> depths = {0, -0.0f, kTiny, -kTiny, 1, 1000, kMax, -kMax, kInf, kNaN};
    const std::vector<float> rates = {0, -0.0f, kTiny, 1, 3000, 1e30f, kMax, kInf, -kInf, kNaN};
    auto lines = [&] {
        uint8_t* rec = unitRecord();
        for (int p = 0; p < DelayRec::lineLength; ++p) {
            wr<float>(rec, DelayRec::lineL + 4 * p, float(p % 30011 - 15000));
            wr<float>(rec, DelayRec::lineR + 4 * p, float(-(p % 29989) + 15000));
        }
    };
    for (double blockCount : {0.0, 1e6, 1e300, double(INFINITY), double(NAN)}) {
        SCOPED_TRACE(testing::Message() << "blockCount " << blockCount);
        std::vector<float> depth, rate;
        for (float d : depths) {
            for (float r : rates) depth.push_back(d), rate.push_back(r);
        }
        // the rate at which the angle reaches 2^20 at this sample
        for (float d : {0.0f, 1.0f, 1000.0f}) {
            for (int side = 0; side < 2; ++side) {
                const double time = blockCount * 735 + double(depth.size());
                if (!(time > 0 && std::isfinite(time))) break;
                auto below = [&](float r) { return std::fabs(double(r) * time * double(0.0001f)) < 1048576.0; };
                if (!below(kMax)) {
                    depth.push_back(d);
                    rate.push_back(flipAt(0, kMax, below)[side]);
                }
            }
        }
        start(op::Delay, false).set<int8_t>(DelayRec::feedback, 64).set<uint16_t>(DelayRec::delayTime, 300);
        direct(4);
        direct(5);
        load();
        wr<double>(unitRecord(), DelayRec::blockCount, blockCount);
        lines();
        curve(4, depth);
        curve(5, rate);
        fillBlock([](int i, int side) { return int16_t(i * 37 - side * 5000); });
        expectSameAsReference(opFor(op::Delay), 10, 3);
    }

    // Read positions writePos - d + i at the edges of the ranges.
    const int64_t positions[] = {INT32_MIN, INT32_MIN + 1, -2 * 44100 - 1, -44101, -44100, -44099, -1, 0, 1,
                                 44099, 44100, 44101, 88199, 88200, 88201, INT32_MAX - 1, INT32_MAX};
    for (int32_t writePos : {0, 44099, 20000, INT32_MAX - 300, INT32_MIN + 5}) {
        SCOPED_TRACE(testing::Message() << "writePos " << writePos);
        std::vector<float> times;
        for (int i = 0; i < kBlockFrames; ++i) {
            const int64_t v = positions[i % (sizeof positions / sizeof positions[0])];
            times.push_back(float(wrap32(int64_t(writePos) + i - v)));
        }
        start(op::Delay, false).set<int8_t>(DelayRec::feedback, 64);
        direct(0);
        load();
        wr<int32_t>(unitRecord(), DelayRec::writePos, writePos);
        lines();
        curve(0, times);
        fillBlock([](int i, int side) { return int16_t(i * 41 - side * 7000); });
        expectSameAsReference(opFor(op::Delay), 10, 3);
    }
}

// Chorus: ceil(c) taps, at most kChorusMaxTaps; 16 outputs summed side by
// side, with one set of tap offsets where their ranges are one float (kept
// for the next group with the same range) and each lane's own otherwise.
TEST_F(UnitEdges, Chorus) {
    const std::vector<float> voices = {-kInf, -1, -0.0f, 0, kTiny, std::nextafter(1.0f, 0.0f), 1,
                                       std::nextafter(1.0f, 2.0f), 1.5f, 19, std::nextafter(19.0f, 20.0f),
                                       std::nextafter(255.0f, 0.0f), 255, 65536, kInf, kNaN};
    std::vector<float> ranges = {-kInf, -1, -0.0f, 0, kTiny, 0.5f, 1, 2, 100, std::nextafter(735.0f, 0.0f),
                                 735, 736, 1e30f, kInf, kNaN};
    // ranges at which one tap's offset steps up by one, both sides
    for (int k : {0, 1, 4, 5, 11, 18}) {
        const float top = 735.0f;
        const int n = ref_chorus::refTapOffset(top, k) / 2 + 1;
        if (n < 2) continue;
        for (float r : flipAt(0, top, [&](float r) { return ref_chorus::refTapOffset(r, k) >= n; })) ranges.push_back(r);
    }
    std::vector<float> c, e;
    // groups of 16 outputs with one range: every voice count in each
    for (float r : ranges) {
        for (int lane = 0; lane < 16; ++lane) c.push_back(voices[size_t(lane)]), e.push_back(r);
    }
    // then the range changing from output to output
    for (size_t j = 0; c.size() < size_t(kBlockFrames); ++j) {
        c.push_back(voices[(j / 3) % voices.size()]);
        e.push_back(ranges[j % ranges.size()]);
    }
    // a group whose only differing range belongs to outputs without taps
    for (int lane = 0; lane < 16; ++lane) {
        c[size_t(32 + lane)] = lane % 4 == 0 ? 0 : 40;
        e[size_t(32 + lane)] = lane % 4 == 0 ? kNaN : 200;
    }
    c.resize(kBlockFrames), e.resize(kBlockFrames);
    start(op::Chorus).set<int8_t>(ChorusRec::gain, 0);
    direct(0);
    direct(1);
    load();
    // loud history and input: sums of thousands of taps pass 2^24 and round
    for (int j = 0; j < ChorusRec::historyLength; ++j) {
        wr<int16_t>(unitRecord(), ChorusRec::historyL + 2 * j, int16_t(j % 3 ? 32767 : -32768));
        wr<int16_t>(unitRecord(), ChorusRec::historyR + 2 * j, int16_t(j % 5 ? -32767 : 32001));
    }
    curve(0, c);
    curve(1, e);
    fillBlock([](int i, int side) { return int16_t(side ? 32767 - i : i % 7 ? 32767 : -32768); });
    expectSameAsReference(opFor(op::Chorus), 10, 5);
}

// Oscillator: the cycle position counted on from the block's first sample
// where the 32-bit distance from the pattern start does not wrap in the
// block (its edges: distance + 734 = INT32_MAX, distance = INT32_MIN), the
// note terms kept while the note holds, the vibrato's sine skipped at 0.
TEST_F(UnitEdges, OscillatorCyclePosition) {
    struct Row { int32_t frame; int64_t fromStart; int16_t steps, tempo; };
    const Row rows[] = {
        {10, INT32_MAX - 734, 16, 120}, {10, INT32_MAX - 733, 16, 120},
        {2921747, INT32_MIN, 16, 120},  {2921747, int64_t(INT32_MIN) - 1, 16, 120},
        {10, 1000, 1, 32767},           {10, -1, 1, 32767},      // a cycle of 20: many wraps per block
        {10, 5000, 3000, 1},            {10, -5000, 3000, 1},    // a cycle near 2^31, positions past 2^24
        {10, 100, 16, -120},            {10, 100, 0, 120},       // negative and zero cycles
        {10, -734, 16, 120},            {10, 0, 16, 120},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "fromStart " << r.fromStart << " steps " << r.steps << " tempo " << r.tempo);
        const int32_t blockStart = wrap32(int64_t(r.frame) * kBlockFrames);
        const int64_t patternStartAt = int64_t(blockStart) - r.fromStart;
        ASSERT_TRUE(patternStartAt >= INT32_MIN && patternStartAt <= INT32_MAX);
        b = StreamBuilder();
        resetMusic();
        passTime().playing = 1;
        livePattern(int32_t(patternStartAt), r.steps, r.tempo);
        unit(op::Oscillator).set<uint8_t>(OscillatorRec::volume, 255).set<uint8_t>(OscillatorRec::waveform, Noise);
        load();
        // a note start at the position of sample 300 (shared by neighbours
        // where float(pos) rounds)
        const int32_t cycle = truncToInt32Bits(661500.0f / float(r.tempo) * float(r.steps));
        const int32_t pos = floorMod(wrap32(int64_t(blockStart) + 300 - int32_t(patternStartAt)), cycle);
        sequencer().note.noteStart = float(pos);
        sequencer().note.noteGate = 1;
        oscPhase()[0] = 5, vibPhase()[0] = 0;
        expectSameAsReference(opFor(op::Oscillator), r.frame, 7);
    }
}

TEST_F(UnitEdges, OscillatorVibratoAndNote) {
    const std::vector<float> depths = {0, -0.0f, kTiny, 1, 255, 1e38f, kMax, kInf, -kInf, kNaN};
    const std::vector<float> notes = {0, -0.0f, 57, 57, 57, -1e5f, 1e5f, 3000, kInf, -kInf, kNaN, kTiny};
    for (double vib : {0.0, 5e-324, 1e-300, 1.0, 1048575.9999999999, 1048576.0, 1e300, -3.0, double(INFINITY),
                       double(NAN)}) {
        SCOPED_TRACE(testing::Message() << "vib " << vib);
        std::vector<float> depth, note;
        for (float d : depths) {
            for (float n : notes) depth.push_back(d), note.push_back(n);
        }
        start(op::Oscillator, false).set<uint8_t>(OscillatorRec::volume, 255).set<uint8_t>(OscillatorRec::waveform, Sine);
        direct(5);
        load();
        curve(5, depth);
        modulation().slots[kPitchSlot].active = 1;
        modulation().slots[kPitchSlot].combine = CombineReplace;
        for (int i = 0; i < kBlockFrames; ++i) modulation().slotCurve[kPitchSlot][i] = note[size_t(i) % note.size()];
        sequencer().note.noteStart = kNoNote;
        sequencer().note.noteGate = 1;
        oscPhase()[0] = 0.25, vibPhase()[0] = vib;
        expectSameAsReference(opFor(op::Oscillator), 10, 7);
    }
}

// oscillatorWave against the plain waveforms: the harmonic term skipped where
// its depth E is a zero and its angle P x D finite; the sigma of the pulse,
// its arctangents and edge weight taken from the polynomials where the float
// is certain (the edge weight flips at atan sigma = +-0.125).
TEST(OscillatorWaveEdges, MatchesPlainWaveforms) {
    const float kMaxF = std::numeric_limits<float>::max();
    const float kInfF = std::numeric_limits<float>::infinity();
    const float kTinyF = std::numeric_limits<float>::denorm_min();
    const double phases[] = {0.0, 5e-324, 1.0, 1.5707963267948966, 2.356194490192345, 3.141592653589793, -2.0,
                             1048575.75, 1048576.0, 1e10, 3e38, 1e39, 1e300, double(INFINITY), -double(INFINITY),
                             double(NAN)};
    // sigma = 1 - 4 m3 at phase 0: the m3 at which atan sigma passes +-0.125
    std::vector<float> widths = {0, -0.0f, 0.25f, 0.5f, -0.5f, 1e38f, kMaxF, kInfF, std::nanf("")};
    for (double sign : {1.0, -1.0}) {
        auto weightOne = [&](float m3) {
            float sigma = float(1.0 - double(4 * m3));
            return std::fabs(0.125 / std::atan(double(sigma))) >= 1;
        };
        const float m3At = float((1 - sign * std::tan(0.125)) / 4);
        for (float m3 : flipAt(m3At - 0.01f * float(sign), m3At + 0.01f * float(sign) * 1, weightOne)) widths.push_back(m3);
    }
    std::vector<float> ratios = {0, 1, 3, 255, 1e30f, kInfF, std::nanf("")};
    // the ratio at which P x D overflows for P = 3e38 / 1e10
    for (float P : {3e38f, 1e10f})
        for (float D : flipAt(1, kMaxF, [&](float D) { return std::isinf(P * D); })) ratios.push_back(D);
    const float depths[] = {0, -0.0f, kTinyF, -kTinyF, 1, 255, kInfF, std::nanf("")};
    const float shapes[] = {0, -0.0f, 1, 1.4142135f, 2, 255, 1e20f, -1, kInfF, std::nanf("")};
    int compared = 0;
    for (int waveform : {int(Sine), int(SineTriangle), int(SoftSaw), int(SoftPulse)}) {
        for (double phase : phases) {
            for (float m3 : widths) {
                for (float D : ratios) {
                    for (float E : depths) {
                        for (float G : shapes) {
                            const float want = ref_oscillator::refWave(waveform, phase, m3, D, E, G);
                            const float got = oscillatorWave(waveform, phase, m3, D, E, G);
                            // a zero's sign cannot reach a sample (the clip and the
                            // truncation make both zeros 0)
                            if (want == 0 && got == 0) continue;
                            ++compared;
                            ASSERT_EQ(ordinal(want) == ordinal(got) || (std::isnan(want) && std::isnan(got)), true)
                                << "waveform " << waveform << " phase " << phase << " m3 " << m3 << " D " << D
                                << " E " << E << " G " << G << ": " << got << ", plainly " << want;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 100000);
}

// filterCoefficients against the plain formulas: alpha's sinh through one exp
// for 2^-20 <= |z| <= 20 where the float is certain, A = 1 where the
// response does not use it.
TEST(FilterCoefficientEdges, MatchPlainFormulas) {
    std::vector<float> freqs = {0, -0.0f, kTiny, 1, 1000, 22050, 44100, -1000, 1e30f, kMax, kInf, kNaN};
    const std::vector<float> gains = {0, -0.0f, 40, -40, 1e30f, -1e30f, kInf, -kInf, kNaN};
    std::vector<float> widths = {0.01f, 1, 2, 1e30f, kInf, kNaN};
    // the bandwidths at which z = ln 2 / 2 x bw x w / sin w passes 2^-20 and 20
    for (float f : {1.0f, 1000.0f, 20000.0f}) {
        const float w = f * 0.00014247586659621447f;
        const double sw = std::sin(double(w));
        auto z = [&](float bw) { return 0.3465735912322998 * double(bw) * double(w) / sw; };
        for (double edge : {0x1p-20, 20.0}) {
            if (!(z(1e-30f) < edge && z(kMax) > edge)) continue;
            for (float bw : flipAt(1e-30f, kMax, [&](float bw) { return z(bw) <= edge; })) {
                widths.push_back(bw);
                freqs.push_back(f);
            }
        }
    }
    int compared = 0;
    for (int type = 0; type <= 5; ++type) {
        for (float f : freqs) {
            for (float G : gains) {
                for (float bw : widths) {
                    BiquadCoefficients want{1, 2, 3, 4, 5}, got{1, 2, 3, 4, 5};
                    const bool plain = ref_filter::refCoefficients(type, f, G, bw, want);
                    ASSERT_EQ(filterCoefficients(type, f, G, bw, got), plain);
                    const float* w = &want.b0;
                    const float* g = &got.b0;
                    for (int j = 0; j < 5; ++j) {
                        ++compared;
                        ASSERT_TRUE(ordinal(w[j]) == ordinal(g[j]) || (std::isnan(w[j]) && std::isnan(g[j])))
                            << "type " << type << " f " << f << " G " << G << " bw " << bw << " coefficient " << j
                            << ": " << g[j] << ", plainly " << w[j];
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 10000);
}

// The Filter's coefficients kept while (f, G, bw) keep their bits: runs of
// equal values, zeros of both signs, NaNs of different bits, per response.
TEST_F(UnitEdges, FilterCoefficientReuse) {
    float otherNaN;
    const uint32_t bits = 0xffc00001u;  // a negative NaN with a payload
    std::memcpy(&otherNaN, &bits, 4);
    const std::vector<float> f = {1000, 1000, -0.0f, 0, 0, kNaN, otherNaN, kNaN, 1000, kTiny, -kTiny, 500};
    const std::vector<float> G = {0, -0.0f, -0.0f, 0, 6, 6, 6, kNaN, otherNaN, 0, kInf, 0, 12};
    const std::vector<float> bw = {0, 0, -255, -300, 255, kNaN, otherNaN, 255, 1e30f, 0, 0};
    for (uint8_t type : {0, 1, 2, 3, 4}) {
        for (uint8_t curveType : {0, 2, 6}) {
            SCOPED_TRACE(testing::Message() << "type " << int(type) << " curve " << int(curveType));
            start(op::Filter, false).set<uint8_t>(FilterRec::type, type).set<uint8_t>(FilterRec::curve, curveType);
            b.set<uint8_t>(FilterRec::dry, 0);
            direct(1);
            direct(2);
            direct(3);
            load();
            curve(1, f);
            curve(2, G);
            curve(3, bw);
            fillBlock([](int i, int side) { return int16_t((i * 977 + side * 3001) % 20000 - 10000); });
            expectSameAsReference(opFor(op::Filter), 10, 9);
        }
    }
}
