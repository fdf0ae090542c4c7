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
        const double phase = oscPhase[0], vib = vibPhase[0];

        fxSrand(seed);
        runUnit(frame);
        const int randAfter = fxRand();
        const std::vector<uint8_t> recordAfter(unitRecord(), unitRecord() + recordSize);
        const std::vector<int16_t> output(channelBlock(), channelBlock() + 2 * kBlockFrames);
        const double phaseAfter = oscPhase[0], vibAfter = vibPhase[0];

        std::memcpy(unitRecord(), record.data(), record.size());
        std::memcpy(channelBlock(), input.data(), input.size() * 2);
        oscPhase[0] = phase, vibPhase[0] = vib;
        fxSrand(seed);
        timeline.currentRecord = unitRecord();
        u.reference();

        for (int i = 0; i < 2 * kBlockFrames; ++i)
            ASSERT_EQ(channelBlock()[i], output[i]) << "frame " << i / 2 << (i & 1 ? " right" : " left");
        for (int32_t at = 0; at < recordSize; ++at)
            ASSERT_EQ(unitRecord()[at], recordAfter[at]) << "record byte " << at;
        ASSERT_EQ(fxRand(), randAfter);
        ASSERT_EQ(std::memcmp(&oscPhase[0], &phaseAfter, 8), 0);
        ASSERT_EQ(std::memcmp(&vibPhase[0], &vibAfter, 8), 0);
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
            frameClock.playing = pick(g, 0, 3) != 0;
            frameClock.priming = 0;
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
                modulation.slots[kPitchSlot].active = pitchKind != 0;
                modulation.slots[kPitchSlot].combine = CombineReplace;
                for (int i = 0; i < kBlockFrames; ++i)
                    modulation.slotCurve[kPitchSlot][i] = pitchKind == 2 ? pitchScale + i / 100.0f : pitchScale;
                sequencer.note.noteGate = uint8_t(pick(g, 0, 4) != 0);
                sequencer.note.noteStart = pick(g, 0, 1) ? kNoNote : float(pick(g, 0, 2000));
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
        for (int i = 0; i < kBlockFrames; ++i) modulation.slotCurve[slot][i] = values[size_t(i) % values.size()];
    }
    // The stream: a live pattern far from the block (no restarts) and the op.
    StreamBuilder& start(uint8_t opcode, bool freshMusic = true) {
        b = StreamBuilder();
        if (freshMusic) resetMusic();
        frameClock.playing = 1;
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
