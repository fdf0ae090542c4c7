// The unit handlers against their straightforward versions: the same blocks,
// the same record state, the same phases and the same generator state after
// every block, over varied parameters, modulation and input.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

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

struct UnitEquivalence : UnitTest, testing::WithParamInterface<int> {};

TEST_P(UnitEquivalence, MatchesStraightforwardVersion) {
    {
        const OpUnderTest& u = kOps[GetParam()];
        std::mt19937 g(1234);
        const int32_t recordSize = OpTable[u.opcode].recordSize;
        // the last configurations modulate nothing: the held-parameter paths
        for (int config = 0; config < 52; ++config) {
            SCOPED_TRACE(testing::Message() << u.name << " config " << config);
            b = StreamBuilder();
            resetMusic();
            passTime.playing = pick(g, 0, 3) != 0;
            passTime.priming = 0;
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

                const std::vector<uint8_t> record(unitRecord(), unitRecord() + recordSize);
                const std::vector<int16_t> input(channelBlock(), channelBlock() + 2 * kBlockFrames);
                const double phase = oscPhase[0], vib = vibPhase[0];
                const uint32_t seed = salt * 31u;

                fxSrand(seed);
                runUnit(frame + blk);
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

                ASSERT_EQ(std::vector<int16_t>(channelBlock(), channelBlock() + 2 * kBlockFrames), output);
                ASSERT_TRUE(std::vector<uint8_t>(unitRecord(), unitRecord() + recordSize) == recordAfter);
                ASSERT_EQ(fxRand(), randAfter);
                ASSERT_EQ(std::memcmp(&oscPhase[0], &phaseAfter, 8), 0);
                ASSERT_EQ(std::memcmp(&vibPhase[0], &vibAfter, 8), 0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Units, UnitEquivalence, testing::Range(0, int(sizeof kOps / sizeof kOps[0])),
                         [](const testing::TestParamInfo<int>& p) { return std::string(kOps[p.param].name); });
