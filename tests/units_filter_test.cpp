// The Filter against a double-precision biquad, and its edge cases.
#include <cmath>
#include <cstring>
#include <vector>

#include "units/curves.h"
#include "units/filter.h"
#include "units_fixture.h"

namespace {

// Cookbook biquad in double precision, remembering its outputs across blocks
// as 16-bit samples the way the op does.
struct RefBiquad {
    // These are already divided by a0, so step() needs no division. The feedback terms a1 and a2
    // keep their sign here and are subtracted there.
    double b0, b1, b2, a1, a2;
    // The 1 fields hold the newest sample and the 2 fields the one before it. A new reference
    // starts from silence.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    RefBiquad(int type, double f, double gainDb, double bw) { design(type, f, gainDb, bw); }
    // Replaces only the coefficients and leaves the history alone, so a sweep can call it before
    // every sample. The type picks a row of B and must be 0 to 4.
    void design(int type, double f, double gainDb, double bw) {
        double w = 2 * M_PI * f / 44100, A = std::pow(10.0, gainDb / 40), s = std::sin(w), c = std::cos(w);
        // The bandwidth is in octaves. f must not be 0, because s would then be 0 and w / s
        // undefined; the zero-frequency rows of EdgeCases compare with constants instead.
        double alpha = s * std::sinh(std::log(2.0) / 2 * bw * w / s);
        double B[5][3] = {{(1 - c) / 2, 1 - c, (1 - c) / 2}, {(1 + c) / 2, -(1 + c), (1 + c) / 2},
                          {alpha, 0, -alpha}, {1, -2 * c, 1}, {1 + alpha * A, -2 * c, 1 - alpha * A}};
        // Only the peaking response has the gain in its denominator. At 0 dB A is 1, so the
        // numerator and denominator are the same and the response is flat.
        double a0 = type == 4 ? 1 + alpha / A : 1 + alpha;
        double a2r = type == 4 ? 1 - alpha / A : 1 - alpha;
        b0 = B[type][0] / a0, b1 = B[type][1] / a0, b2 = B[type][2] / a0, a1 = -2 * c / a0, a2 = a2r / a0;
    }
    // Computes the output from the old history first and shifts afterwards. Each older value has
    // to be copied before the newer one is overwritten, and the output stays unrounded within a
    // block.
    double step(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
    // Only the outputs lose their fraction between blocks; the inputs keep their full value.
    // Without this call the reference would enter the next block with a different state from the
    // op.
    void endBlock() { y1 = std::trunc(y1), y2 = std::trunc(y2); }
};

// The two sines and the sawtooth add up to at most 10,000 in size, so the cast cannot overflow.
// The side shifts only the slow sine, which is enough to tell left from right.
int16_t testSignal(int n, int side) {
    return int16_t(6000 * std::sin(n * 0.031 + side) + 3000 * std::sin(n * 0.47) + ((n * 7919) % 2001) - 1000);
}

}  // namespace

struct FilterTest : UnitTest {
    // Adds the Filter as the newest record. Further Filter fields must be set before modulate() is
    // called, because that adds a record of its own and later set() calls go there.
    void filterRecord(uint8_t type, int16_t freq, int16_t gainDb, int16_t bandwidth, uint8_t curve = 6) {
        unit(op::Filter).set<uint8_t>(FilterRec::type, type).set<int16_t>(FilterRec::frequency, freq);
        b.set<int16_t>(FilterRec::gain, gainDb).set<int16_t>(FilterRec::bandwidth, bandwidth);
        b.set<uint8_t>(FilterRec::curve, curve);
    }
    // Keeps the signal continuous from one block to the next: with 735 frames a block, block 1
    // begins at sample 735 of the signal and runs as audio frame 11.
    void runBlock(int blockIndex) {
        fillBlock([&](int i, int side) { return testSignal(blockIndex * kBlockFrames + i, side); });
        runUnit(10 + blockIndex);
    }
};

TEST_F(FilterTest, ResponsesMatchTheCookbook) {
    const struct { uint8_t type; int16_t f, g, bw; } rows[] = {
        {LowPass, 1000, 0, 0},   {LowPass, 8000, 0, 255},  {HighPass, 300, 0, 0}, {HighPass, 4000, 0, -128},
        {BandPass, 1500, 0, 100}, {Notch, 700, 0, 0},       {Peaking, 2000, 6, 0}, {Peaking, 500, -12, 255},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << int(r.type) << " f " << r.f);
        b = StreamBuilder();
        filterRecord(r.type, r.f, r.g, r.bw);
        load();
        // The record's bandwidth maps to octaves as 1 + bw / 255, so 0 means one octave, 255 two
        // and -128 about 0.5. Each channel needs its own reference, since step() changes the
        // history.
        RefBiquad ref(r.type, r.f, r.g, 1 + r.bw / 255.0), refR = ref;
        // The first block starts from an empty history; the second and third start from what the
        // op stored in its record, so they also test the carried state.
        for (int blk = 0; blk < 3; ++blk) {
            runBlock(blk);
            for (int i = 0; i < kBlockFrames; ++i) {
                int n = blk * kBlockFrames + i;
                // single-precision rounding can tip a truncated output at the
                // block edge by one step, which the poles then ring out
                ASSERT_NEAR(left(i), std::trunc(ref.step(testSignal(n, 0))), 8.0) << n;
                ASSERT_NEAR(right(i), std::trunc(refR.step(testSignal(n, 1))), 8.0) << n;
            }
            ref.endBlock(), refR.endBlock();
            // only the 16-bit outputs are remembered
            EXPECT_EQ(rd<int16_t>(unitRecord(), FilterRec::outL1), left(734));
            EXPECT_EQ(rd<int16_t>(unitRecord(), FilterRec::outL2), left(733));
            EXPECT_EQ(rd<int16_t>(unitRecord(), FilterRec::outR1), right(734));
            // Frame 734 is the last of the block, so the 1 fields hold the newest sample. Inputs
            // are stored as floats, and inL3 reaches back to the third newest, frame 732.
            EXPECT_EQ(rd<float>(unitRecord(), FilterRec::inL1), float(testSignal(blk * kBlockFrames + 734, 0)));
            EXPECT_EQ(rd<float>(unitRecord(), FilterRec::inL3), float(testSignal(blk * kBlockFrames + 732, 0)));
        }
    }
}

TEST_F(FilterTest, StoredHistoryStartsTheBlock) {
    filterRecord(LowPass, 1000, 0, 0);
    load();
    // The history is written after load() because it goes into the loaded record, not into the
    // builder. Only the left fields are set, so any sound on the right would mean the channels are
    // mixed up.
    wr<int16_t>(unitRecord(), FilterRec::outL2, -300);
    wr<int16_t>(unitRecord(), FilterRec::outL1, 700);
    wr<float>(unitRecord(), FilterRec::inL1, 2000.5f);
    wr<float>(unitRecord(), FilterRec::inL2, -100.25f);
    RefBiquad ref(LowPass, 1000, 0, 1);
    ref.y2 = -300, ref.y1 = 700, ref.x1 = 2000.5, ref.x2 = -100.25;
    // With a silent input the output is nothing but the ringing of the stored history.
    fillBlock([](int, int) { return int16_t(0); });
    runUnit();
    for (int i = 0; i < 50; ++i) ASSERT_NEAR(left(i), std::trunc(ref.step(0)), 1.0) << i;
    EXPECT_NE(left(0), 0);
    EXPECT_EQ(right(0), 0);
}

TEST_F(FilterTest, EdgeCases) {
    // Marks rows whose output should follow the input. It works as a marker because no row expects
    // a constant output of -1.
    const int16_t kNone = -1;
    const struct {
        const char* name;
        uint8_t type;
        int16_t f, g, bw;
        int8_t inputGain;
        uint8_t curve, dry;
        int16_t constant;  // expected output everywhere; kNone: the input unchanged
    } rows[] = {
        {"input gain -127 silences", LowPass, 1000, 0, 0, -127, 0, 0, 0},
        {"dry 255 keeps the input", LowPass, 1000, 0, 0, 0, 0, 255, kNone},
        {"frequency 0 with the clip", LowPass, 0, 0, 0, 0, Clip, 0, -32767},
        {"frequency 0 with another curve", HighPass, 0, 0, 0, 0, SoftClip, 0, 0},
        {"flat peaking", Peaking, 3000, 0, 0, 0, 6, 0, kNone},
        {"no such response", 5, 1000, 0, 0, 0, 0, 0, kNone},
        {"no such response either", 255, 1000, 0, 0, 0, 0, 0, kNone},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        b = StreamBuilder();
        filterRecord(r.type, r.f, r.g, r.bw, r.curve);
        b.set<int8_t>(FilterRec::inputGain, r.inputGain).set<uint8_t>(FilterRec::dry, r.dry);
        load();
        // The second block checks that whatever the first one stored does not disturb the expected
        // result.
        for (int blk = 0; blk < 2; ++blk) {
            runBlock(blk);
            for (int i = 0; i < kBlockFrames; ++i) {
                int16_t in = testSignal(blk * kBlockFrames + i, 0);
                if (r.constant != kNone) ASSERT_EQ(left(i), r.constant) << i;
                // the flat response may round differently by one step
                else ASSERT_NEAR(left(i), in, r.type == Peaking ? 1 : 0) << i;
            }
        }
        if (r.type > 4) {
            // An unknown type must not write any history: each byte from outL2 to the end of the
            // four-byte inR3 is still zero after two blocks.
            for (int off = FilterRec::outL2; off < FilterRec::inR3 + 4; ++off) EXPECT_EQ(unitRecord()[off], 0) << off;
        } else if (r.dry == 255) {
            EXPECT_NE(rd<int16_t>(unitRecord(), FilterRec::outL1), 0);  // the filter still runs
        }
    }
}

TEST_F(FilterTest, InputGainAndBandwidthFloor) {
    // +127: a gain of 8.9375 through a flat response and the clip.
    filterRecord(Peaking, 3000, 0, 0, Clip);
    b.set<int8_t>(FilterRec::inputGain, 127);
    load();
    fillBlock([](int i, int) { return int16_t((i % 9) * 500 - 2000); });
    runUnit();
    for (int i = 0; i < kBlockFrames; ++i) {
        // The inputs run from -2000 to 2000 in steps of 500, so the largest product is 2000 x
        // 8.9375 = 17,875 and the gain shows without saturation.
        double want = std::fmax(-32767.0, std::fmin(32767.0, ((i % 9) * 500 - 2000) * 8.9375));
        ASSERT_NEAR(left(i), std::trunc(want), 1.0) << i;
    }

    // bw = 1 + bandwidth/255 is raised to 0.01: -255 and -253 filter alike, -252 does not.
    auto run = [&](int16_t bandwidth) {
        b = StreamBuilder();
        filterRecord(BandPass, 2000, 0, bandwidth);
        load();
        runBlock(0);
        // Returns a copy of both channels, since the next run overwrites the block buffer.
        return std::vector<int16_t>(channelBlock(), channelBlock() + 2 * kBlockFrames);
    };
    // -255 gives 0 and -253 gives about 0.0078, both below the floor of 0.01. -252 gives about
    // 0.0118, which is above it and is used as it is.
    EXPECT_EQ(run(-255), run(-253));
    EXPECT_NE(run(-255), run(-252));
}

// bw = 1 + bandwidth x 0.003921568859368563 is formed in double and rounded
// once: bandwidth 102 gives the float nearest 1.4 (1.39999998), where a
// single-precision sum would give 1.4000001. An impulse shows it in the
// first band-pass output.
TEST_F(FilterTest, BandwidthRoundedOnce) {
    filterRecord(BandPass, 1000, 0, 102);
    load();
    fillBlock([](int i, int) { return int16_t(i == 0 ? 30818 : 0); });
    runUnit();
    const float bw = 1.4f;
    const float w = 1000 * 0.00014247586659621447f;
    const double sw = std::sin(double(w));
    // The sine and sinh are taken in double and the product is rounded to float once, so the
    // expected value follows the same rounding steps as the op.
    const float alpha = float(sw * std::sinh(0.3465735912322998 * double(bw) * double(w) / sw));
    // For the band-pass b0 is alpha / a0. The history is empty, so the first output is b0 times
    // the impulse and no other coefficient takes part.
    const float b0 = alpha * (1 / (1 + alpha));
    EXPECT_EQ(left(0), int16_t(b0 * 30818.0f));
    // The product comes out just under 2067 and truncates to 2066, so a bandwidth only slightly
    // larger would tip it to 2067.
    EXPECT_EQ(left(0), 2066);
}

TEST_F(FilterTest, NaNInputHistoryIsCleared) {
    filterRecord(LowPass, 1000, 0, 0, Clip);
    load();
    wr<float>(unitRecord(), FilterRec::inL1, NAN);
    wr<float>(unitRecord(), FilterRec::inL2, 5000.0f);
    // The right history holds no NaN, and 5000 would normally give a first output of about 48. The
    // zeros expected on the right show that a NaN on one side clears both.
    wr<float>(unitRecord(), FilterRec::inR1, 5000.0f);
    fillBlock([](int, int) { return int16_t(0); });
    runUnit();
    for (int i = 0; i < kBlockFrames; ++i) {
        ASSERT_EQ(left(i), 0) << i;
        ASSERT_EQ(right(i), 0) << i;
    }
}

TEST_F(FilterTest, BypassLeavesEverything) {
    filterRecord(LowPass, 1000, 0, 0);
    b.set<uint8_t>(FilterRec::bypass, 1);
    modulate(1, 0);
    load();
    patternCurve(0, [](int) { return 50.0f; });
    // Leaves slot 1 inactive before the run. The pattern slot has a curve ready to copy, so slot 1
    // staying inactive shows that a bypassed unit does not run its Modulator child.
    clearUnitSlots();
    // The snapshot is taken after load() and before the run, so any change to the record's
    // parameters or history would show.
    std::vector<uint8_t> before(unitRecord(), unitRecord() + 56);
    runBlock(0);
    EXPECT_FALSE(slotActive(1));
    EXPECT_EQ(std::vector<uint8_t>(unitRecord(), unitRecord() + 56), before);
    for (int i = 0; i < kBlockFrames; ++i) ASSERT_EQ(left(i), testSignal(i, 0));
}

TEST_F(FilterTest, ModulatedFrequency) {
    // A swept corner frequency recomputes the response at every sample.
    filterRecord(LowPass, 0, 0, 0);
    modulate(1, 0);
    load();
    // Rises by 10 Hz a sample, from 200 Hz to 7,540 Hz at the last frame. The record's own
    // frequency is 0, so the sound depends on the slot alone.
    auto sweep = [](int i) { return float(200 + 10 * i); };
    patternCurve(0, sweep);
    RefBiquad ref(LowPass, 200, 0, 1);
    runBlock(0);
    for (int i = 0; i < kBlockFrames; ++i) {
        // Redesigning before every step keeps the history, as the op must do when the frequency
        // moves. The 200 Hz given to the constructor is therefore replaced before the first
        // sample.
        ref.design(LowPass, sweep(i), 0, 1);
        ASSERT_NEAR(left(i), std::trunc(ref.step(testSignal(i, 0))), 2.0) << i;
    }
}

TEST_F(FilterTest, BlockCoefficientsMatchPerSampleOnes) {
    // The same parameter values through active slots (coefficients at every
    // sample) and unmodulated (once per block) give the same bits.
    const struct { uint8_t type; int16_t f, g, bw; int8_t ig; uint8_t curve, dry; } rows[] = {
        {LowPass, 1234, 0, 17, 5, Clip, 0},      {HighPass, 90, 0, -200, -40, TanhEvenRipple, 30},
        {BandPass, 12000, 0, 300, 0, Fold, 0},   {Notch, 440, 0, 0, 100, SoftClip, 200},
        {Peaking, 2500, -9, 60, -1, TanhOddRipple, 0}, {Peaking, 60, 15, -100, 50, SineWarp, 1},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(int(r.type));
        std::vector<int16_t> outputs[2];
        for (int modulated = 0; modulated < 2; ++modulated) {
            b = StreamBuilder();
            filterRecord(r.type, r.f, r.g, r.bw, r.curve);
            b.set<int8_t>(FilterRec::inputGain, r.ig).set<uint8_t>(FilterRec::dry, r.dry);
            // Slots 1, 2 and 3 replace frequency, gain and bandwidth with the values the record
            // already holds, so only the way the coefficients are computed differs between the two
            // runs.
            if (modulated) {
                modulate(1, 0);
                modulate(2, 1);
                modulate(3, 2);
            }
            load();
            for (int blk = 0; blk < 3; ++blk) {
                patternCurve(0, [&](int) { return float(r.f); });
                patternCurve(1, [&](int) { return float(r.g); });
                patternCurve(2, [&](int) { return float(r.bw); });
                runBlock(blk);
                // Collects both channels of all three blocks, so a difference in the stored
                // history would show up in a later block too.
                outputs[modulated].insert(outputs[modulated].end(), channelBlock(), channelBlock() + 2 * kBlockFrames);
            }
        }
        EXPECT_EQ(outputs[0], outputs[1]);
    }
}

// The coefficients, taken with one exp for the sinh, are the bits of the
// straightforward single-precision formulas, over the whole parameter range.
TEST(FilterCoefficients, MatchTheStraightforwardFormulas) {
    // Rounds to float at chosen points and keeps the rest in double. Moving a cast or changing the
    // order of a product can change the last bit, and the comparison below allows no difference.
    auto direct = [](int type, float f, float G, float bw) {
        float w = f * 0.00014247586659621447f;
        float A = float(std::pow(10.0, double(G * 0.025f)));
        double sw = std::sin(double(w));
        float alpha = float(sw * std::sinh(0.3465735912322998 * double(bw) * double(w) / sw));
        float c = float(std::cos(double(w)));
        float b[5][3] = {{(1 - c) / 2, 1 - c, (1 - c) / 2}, {(1 + c) / 2, -(1 + c), (1 + c) / 2},
                         {alpha, 0, -alpha}, {1, -2 * c, 1}, {1 + alpha * A, -2 * c, 1 - alpha * A}};
        float a0 = type == 4 ? 1 + alpha / A : 1 + alpha, a2 = type == 4 ? 1 - alpha / A : 1 - alpha;
        // Multiplying by the rounded inverse is not the same as dividing each term by a0: the last
        // bit can differ.
        float inv = 1 / a0;
        return BiquadCoefficients{b[type][0] * inv, b[type][1] * inv, b[type][2] * inv, -2 * c * inv, a2 * inv};
    };
    for (int type = 0; type <= 4; ++type) {
        // Steps of 37 from -500 go from -19 to 18 and so miss 0, where the direct formula would
        // divide by a zero sine.
        for (int f = -500; f <= 32767; f += 37) {
            for (float bw : {0.01f, 0.3f, 1.0f, 1.0039216f, 2.5f, 3.5f}) {
                // Gives gains from -40 to 40 dB for positive f. A negative f has a negative
                // remainder and goes lower: -241 gives -79 - 40 = -119.
                float G = float((f % 81) - 40);
                BiquadCoefficients got{}, want = direct(type, float(f), G, bw);
                ASSERT_TRUE(filterCoefficients(type, float(f), G, bw, got));
                ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << type << " " << f << " " << bw;
            }
        }
    }
    BiquadCoefficients untouched{1, 2, 3, 4, 5};
    EXPECT_FALSE(filterCoefficients(5, 1000, 0, 1, untouched));
    // A refused type must leave the caller's coefficients as they were.
    EXPECT_EQ(untouched.b0, 1);
}
