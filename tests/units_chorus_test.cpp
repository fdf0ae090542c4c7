// Chorus taps, history and gains.
#include <cmath>
#include <vector>

#include "units/chorus.h"
#include "units_fixture.h"
#include "units_reference.h"

using Chorus = UnitTest;

namespace {
// The unsigned product wraps modulo 2^32 and the shift keeps its top 15 bits, so the sequence is
// noisy but repeatable: values run from -20000 to 12774, and n = 0 gives -20000 on the left and
// -19993 on the right. The small side offset makes swapped channels show up.
int16_t chorusInput(int n, int side) { return int16_t(((n * 2654435761u) >> 17) % 40001) - 20000 + side * 7; }
// Limits are symmetric, so -32768 becomes -32767. fmin ignores a NaN and would turn it into 32767,
// which is why the row without voices expects -32767 as a plain number.
int16_t clip(double v) { return int16_t(std::trunc(std::fmax(-32767.0, std::fmin(32767.0, v)))); }
}  // namespace

TEST(ChorusTaps, OffsetsForAFullRange) {
    // An offset is range * (1 + sin k) / 2, truncated, with k in radians: k = 0 gives 367.5, so
    // 367, and k = 1 gives 676.7, so 676.
    const int expect[] = {367, 676, 701, 419, 89, 15};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(chorusTapOffset(735, k), expect[k]) << k;
    EXPECT_EQ(chorusTapOffset(735, 11), 0);
    for (int k = 0; k < 300; ++k) {
        int off = chorusTapOffset(729, k);
        // The tolerance of 1 allows for single and double precision falling on different sides of
        // a whole number before truncation.
        EXPECT_NEAR(off, std::trunc(729 * (1 + std::sin(k)) / 2), 1) << k;
        EXPECT_EQ(chorusTapOffset(-50, k), 0);  // a negative range keeps every tap on the current sample
    }
}

TEST_F(Chorus, SingleTapGains) {
    // The one-voice rows follow a factor of 1 + gain / 64: 64 gives 2, -64 gives 0 and -128 gives
    // -1.
    const struct { const char* name; uint8_t voices; int8_t gain; std::function<double(int)> expect; } rows[] = {
        {"unity", 1, 0, [](int x) { return x; }},
        {"doubled", 1, 64, [](int x) { return 2.0 * x; }},
        {"gain -64 silences", 1, -64, [](int) { return 0.0; }},
        {"gain -128 inverts", 1, -128, [](int x) { return -x; }},
        {"no voices: NaN clipped", 0, 0, [](int) { return -32767.0; }},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        b = StreamBuilder();
        unit(op::Chorus).set<uint8_t>(ChorusRec::voices, r.voices).set<int8_t>(ChorusRec::gain, r.gain);
        load();
        // Frame 0 holds the lowest 16-bit value to reach both limits: unity must give -32767, and
        // inversion, which makes it 32768, must give 32767.
        fillBlock([](int i, int side) { return i == 0 ? int16_t(-32768) : chorusInput(i, side); });
        runUnit();
        for (int i = 0; i < kBlockFrames; ++i) {
            ASSERT_EQ(left(i), clip(r.expect(i == 0 ? -32768 : chorusInput(i, 0)))) << i;
            ASSERT_EQ(right(i), clip(r.expect(i == 0 ? -32768 : chorusInput(i, 1)))) << i;
        }
    }
}

TEST_F(Chorus, ModulatedVoicesAndSpread) {
    // Curve 0 drives the voices and curve 1 the spread, and both change at frame 400, so the tap
    // count and range must be taken per sample within a block.
    unit(op::Chorus).set<uint8_t>(ChorusRec::voices, 1).set<uint16_t>(ChorusRec::spread, 0);
    modulate(0, 0);
    modulate(1, 1);
    load();
    // half a voice: one tap weighted by 2; then three taps from a negative spread, all on the current sample
    patternCurve(0, [](int i) { return i < 400 ? 0.5f : 3.0f; });
    patternCurve(1, [](int i) { return i < 400 ? 0.0f : -100.0f; });
    fillBlock(chorusInput);
    runUnit();
    for (int i = 0; i < kBlockFrames; ++i) {
        double want = i < 400 ? 2.0 * chorusInput(i, 0) : chorusInput(i, 0);
        // Doubling is exact before the clip, but a third is not exact in binary, so the mean of
        // three equal taps may truncate one step lower.
        ASSERT_NEAR(left(i), clip(want), i < 400 ? 0 : 1) << i;
    }
}

TEST_F(Chorus, TapsReachIntoThePreviousBlock) {
    // The reference is the range the unit should really use: a spread of 2000 is held to 735, one
    // block, so a tap never reaches past the stored history.
    const struct { uint8_t voices; uint16_t spread, reference; } rows[] = {{19, 729, 729}, {6, 2000, 735}, {255, 735, 735}};
    for (auto& r : rows) {
        SCOPED_TRACE(r.voices);
        b = StreamBuilder();
        unit(op::Chorus).set<uint8_t>(ChorusRec::voices, r.voices).set<uint16_t>(ChorusRec::spread, r.spread);
        load();
        // the record's history starts as zeros
        for (int blk = 0; blk < 3; ++blk) {
            fillBlock([&](int i, int side) { return chorusInput(blk * kBlockFrames + i, side); });
            runUnit(20 + blk);
            for (int i = 0; i < kBlockFrames; ++i) {
                int n = blk * kBlockFrames + i;
                double sum = 0;
                for (int k = 0; k < r.voices; ++k) {
                    // In the first row k = 1 reaches back 671 frames, so frame 835 reads frame 164
                    // of the block before. Negative positions fall in the zeroed history and add
                    // nothing.
                    int at = n - int(r.reference * (1 + float(std::sin(double(k)))) / 2);
                    sum += at >= 0 ? chorusInput(at, 0) : 0;
                }
                // At most 255 taps of size 20000 sum to 5,100,000, below 2^24, so the float sum is
                // exact whatever the order. The product still rounds, so it multiplies by the
                // reciprocal instead of dividing.
                ASSERT_EQ(left(i), clip(float(sum) * (1.0f / r.voices))) << n;
            }
            // History holds the block's input, not its output, at the same frame index.
            EXPECT_EQ(rd<int16_t>(unitRecord(), ChorusRec::historyL + 2 * 734), chorusInput(blk * kBlockFrames + 734, 0));
            EXPECT_EQ(rd<int16_t>(unitRecord(), ChorusRec::historyR), chorusInput(blk * kBlockFrames, 1));
        }
    }
}

TEST_F(Chorus, IdleBlocksKeepTheHistory) {
    unit(op::Chorus).set<uint8_t>(ChorusRec::voices, 2).set<uint16_t>(ChorusRec::spread, 100);
    load();
    fillBlock(chorusInput);
    runUnit();
    std::vector<uint8_t> history(unitRecord(), unitRecord() + 2954);
    unitRecord()[ChorusRec::bypass] = 1;
    fillBlock([](int, int) { return int16_t(5); });
    runUnit();
    for (int i = 0; i < kBlockFrames; ++i) ASSERT_EQ(left(i), 5);
    // Bypass must be cleared before the silent-channel case, so that the idle channel alone is
    // what stops the unit, and because the final comparison covers the whole record, this byte
    // included.
    unitRecord()[ChorusRec::bypass] = 0;
    sequencer().channels.sounding[0] = 0;
    passTime().audioFrame = 11;
    timeline().currentRecord = unitRecord();
    opChorus();
    EXPECT_EQ(std::vector<uint8_t>(unitRecord(), unitRecord() + 2954), history);
}

// Hundreds to tens of thousands of taps per sample, where the sum of loud taps
// passes 2^24 and every addition rounds: the same outputs and history as the
// plain loop over the taps, for held and swept ranges and tap counts that
// differ from sample to sample.
TEST_F(Chorus, ManyTapsMatchThePlainSum) {
    const float inf = INFINITY, nan = NAN;
    const struct {
        const char* name;
        std::function<float(int)> voices, spread;  // multiply 255 voices; add to a spread of 729
    } rows[] = {
        {"most taps, held range", [](int) { return 300.0f; }, nullptr},
        {"most taps, swept range", [](int) { return 300.0f; }, [](int i) { return float(300 * std::sin(i * 0.01)); }},
        {"tap counts varying per sample", [=](int i) { return i % 7 == 0 ? inf : i % 11 == 0 ? nan : i % 5 == 0 ? -1.0f : float(i * i % 997) / 3; },
         [](int i) { return i < 300 ? 0.0f : i < 500 ? float(i % 3) : -800.0f; }},
    };
    // A factor of 300 asks for 76,500 voices. In the last row frame 0 asks for infinity, frame 5
    // for -255 and frame 11 for NaN, and from frame 500 the spread is 729 - 800 = -71, which puts
    // every tap on the current sample.
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        b = StreamBuilder();
        resetMusic();
        unit(op::Chorus).set<uint8_t>(ChorusRec::voices, 255).set<uint16_t>(ChorusRec::spread, 729).set<int8_t>(ChorusRec::gain, 5);
        modulate(0, 0, CombineMultiply);
        if (r.spread) modulate(1, 1, CombineAdd);
        load();
        // The second block reads the history left by the first, so a wrong history would also show
        // in the output.
        for (int blk = 0; blk < 2; ++blk) {
            patternCurve(0, r.voices);
            if (r.spread) patternCurve(1, r.spread);
            // loud and mostly of one sign, so the sums grow far past 2^24
            fillBlock([&](int i, int side) { return int16_t(side ? -(20000 + chorusInput(i + blk, 0) / 2) : 25000 + chorusInput(i, 1) / 3); });
            const std::vector<uint8_t> record(unitRecord(), unitRecord() + 2954);
            const std::vector<int16_t> input(channelBlock(), channelBlock() + 2 * kBlockFrames);
            runUnit(10 + blk);
            const std::vector<int16_t> output(channelBlock(), channelBlock() + 2 * kBlockFrames);
            const std::vector<uint8_t> recordAfter(unitRecord(), unitRecord() + 2954);

            // The run has overwritten both the history and the samples, so the reference needs the
            // saved copies to start from the same state. It leaves a matching record behind, from
            // which the next block continues.
            std::copy(record.begin(), record.end(), unitRecord());
            std::copy(input.begin(), input.end(), channelBlock());
            timeline().currentRecord = unitRecord();
            ref_chorus::run();
            ASSERT_EQ(std::vector<int16_t>(channelBlock(), channelBlock() + 2 * kBlockFrames), output) << blk;
            ASSERT_TRUE(std::vector<uint8_t>(unitRecord(), unitRecord() + 2954) == recordAfter) << blk;
        }
    }
}
