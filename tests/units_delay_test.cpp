// Delay: read distances, feedback, step time, jitter and the sweep.
#include <cmath>
#include <vector>

#include "music/random.h"
#include "units_fixture.h"

namespace {
int16_t delayInput(int n, int side) { return int16_t(((n * 40503u + side * 977u) % 50001) - 25000); }
int16_t clip(double v) { return int16_t(std::trunc(std::fmax(-32767.0, std::fmin(32767.0, v)))); }

// The generator's documented sequence, for the jitter draws.
struct Lcg {
    uint32_t state;
    int next() {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    }
};
}  // namespace

struct DelayTest : UnitTest {
    StreamBuilder& delayRecord(uint16_t time, int8_t feedback, uint16_t spread = 0) {
        unit(op::Delay).set<uint16_t>(DelayRec::delayTime, time).set<int8_t>(DelayRec::feedback, feedback);
        return b.set<uint16_t>(DelayRec::spread, spread);
    }
    float line(int base, int p) { return rd<float>(unitRecord(), base + 4 * p); }
    void setLine(int base, int p, float v) { wr<float>(unitRecord(), base + 4 * p, v); }
    int32_t writePos() { return rd<int32_t>(unitRecord(), DelayRec::writePos); }
    double blockCount() { return rd<double>(unitRecord(), DelayRec::blockCount); }
    // Fills both lines with their own positions (minus 20,000), so an output
    // read from the line tells the read position.
    void positionLines() {
        for (int p = 0; p < DelayRec::lineLength; ++p) {
            setLine(DelayRec::lineL, p, float(p - 20000));
            setLine(DelayRec::lineR, p, float(p - 20000));
        }
    }
    // The distance behind write position w + i that output i read from.
    static int distanceOf(int16_t out, int32_t w, int i) {
        return ((w + i - (out + 20000)) % 44100 + 44100) % 44100;
    }
};

TEST_F(DelayTest, CombResponse) {
    const struct { const char* name; uint16_t time; int8_t fb; uint16_t spread; int dL, dR; } rows[] = {
        {"distance 0", 0, 32, 0, 0, 0},                 // (1 + m) x
        {"plain pass-through", 0, 0, 0, 0, 0},          // clipped only
        {"feedback -2", 0, -128, 0, 0, 0},              // -x, clipped
        {"a full line is distance 0", 44100, 64, 0, 0, 0},
        {"comb", 300, 40, 50, 350, 250},
        {"spread beyond the time", 10, 64, 50, 60, 0},
        {"long comb", 2000, -50, 0, 2000, 2000},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        b = StreamBuilder();
        delayRecord(r.time, r.fb, r.spread);
        load();
        const double m = r.fb / 64.0;
        std::vector<double> yL, yR;
        for (int blk = 0; blk < 5; ++blk) {
            fillBlock([&](int i, int side) { return delayInput(blk * kBlockFrames + i, side); });
            runUnit(blk);
            for (int i = 0; i < kBlockFrames; ++i) {
                int n = blk * kBlockFrames + i;
                // y[n] = x[n] + m y[n - d], clipped; d = 0 feeds back the input itself
                auto out = [&](std::vector<double>& y, int d, int side) {
                    double back = d == 0 ? delayInput(n, side) : (n - d >= 0 ? y[n - d] : 0.0);
                    double v = std::fmax(-32767.0, std::fmin(32767.0, delayInput(n, side) + m * back));
                    y.push_back(v);
                    return v;
                };
                ASSERT_NEAR(left(i), std::trunc(out(yL, r.dL, 0)), 1.0) << n;
                ASSERT_NEAR(right(i), std::trunc(out(yR, r.dR, 1)), 1.0) << n;
            }
        }
        EXPECT_EQ(writePos(), 5 * kBlockFrames);
        EXPECT_EQ(blockCount(), 5.0);
    }
}

TEST_F(DelayTest, ReadsAheadWrapAroundToThisBlocksInput) {
    // 43,400 back is 700 ahead: the raw input of a later sample of the block.
    delayRecord(43400, 64);
    load();
    fillBlock(delayInput);
    runUnit();
    for (int i = 0; i < 35; ++i) ASSERT_EQ(left(i), clip(delayInput(i, 0) + delayInput(i + 700, 0))) << i;
}

TEST_F(DelayTest, StepTimeAndJitter) {
    // one step at tempo 120 is 5,512.5 samples; jitter adds r / 32767 x 300
    livePattern(0, 16, 120);
    delayRecord(1000, 64).set<uint16_t>(DelayRec::delaySteps, 1).set<uint16_t>(DelayRec::jitter, 300);
    load();
    positionLines();
    wr<int32_t>(unitRecord(), DelayRec::writePos, 30000);
    fillBlock([](int, int) { return int16_t(0); });
    runUnit(77);
    Lcg g{77};
    for (int i = 0; i < kBlockFrames; ++i) {
        int r = g.next() % 32767;
        int want = int(6512.5 + r / 32767.0 * 300);
        ASSERT_NEAR(distanceOf(left(i), 30000, i), want, 1) << i;
        ASSERT_EQ(left(i), right(i));
    }
    EXPECT_EQ(fxRand(), g.next());  // 735 draws, then the next one is ours
}

TEST_F(DelayTest, DrawsEvenWithoutJitter) {
    delayRecord(5, 0);
    load();
    fillBlock(delayInput);
    runUnit(123);
    Lcg g{123};
    for (int i = 0; i < kBlockFrames; ++i) g.next();
    EXPECT_EQ(fxRand(), g.next());
}

TEST_F(DelayTest, SweepAndItsRestart) {
    const struct { const char* name; int32_t startOffset; double countAfter; } rows[] = {
        {"pattern started long ago", -100000, 6},
        {"pattern starts at sample 300", 300, 1},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        b = StreamBuilder();
        const int32_t audioFrame = 40, blockStart = audioFrame * kBlockFrames;
        livePattern(blockStart + r.startOffset, 16, 120);
        delayRecord(1000, 64).set<uint16_t>(DelayRec::sweepDepth, 400).set<uint16_t>(DelayRec::sweepRate, 1000);
        load();
        positionLines();
        wr<int32_t>(unitRecord(), DelayRec::writePos, 25000);
        wr<double>(unitRecord(), DelayRec::blockCount, 5.0);
        fillBlock([](int, int) { return int16_t(0); });
        runUnit(audioFrame);
        for (int i = 0; i < kBlockFrames; ++i) {
            double t = (r.startOffset == 300 && i >= 300) ? i : 5.0 * 735 + i;
            int want = int(1000 + 400 * (0.5 + 0.25 * std::sin(1000 * t * double(0.0001f))));
            ASSERT_NEAR(distanceOf(left(i), 25000, i), want, 1) << i;
        }
        EXPECT_EQ(blockCount(), r.countAfter);
    }
}

TEST_F(DelayTest, IdleBlocksLeaveTheState) {
    delayRecord(100, 32);
    modulate(0, 0);
    load();
    patternCurve(0, [](int) { return 10.0f; });
    std::vector<uint8_t> before(unitRecord(), unitRecord() + DelayRec::blockCount + 8);
    for (int bypass = 1; bypass >= 0; --bypass) {
        unitRecord()[DelayRec::bypass] = uint8_t(bypass);
        before[DelayRec::bypass] = uint8_t(bypass);
        clearUnitSlots();
        fillBlock(delayInput);
        passTime().audioFrame = 3;
        sequencer().currentChannel = 0;
        sequencer().channels.sounding[0] = 0;  // silent channel, or bypassed
        timeline().currentRecord = unitRecord();
        opDelay();
        EXPECT_FALSE(slotActive(0));  // the check comes before the children
        EXPECT_EQ(std::vector<uint8_t>(unitRecord(), unitRecord() + DelayRec::blockCount + 8), before);
        EXPECT_EQ(left(5), delayInput(5, 0));
    }
}

TEST_F(DelayTest, MasterBlockWithoutAnyPattern) {
    // No pattern was ever live: no step term, and the sweep never restarts.
    delayRecord(0, 64).set<uint16_t>(DelayRec::delaySteps, 3);
    load();
    sequencer().mixerDone = true;
    passTime().audioFrame = 0;
    sequencer().currentChannel = kMasterChannel;
    sequencer().channels.sounding[kMasterChannel] = 1;
    sequencer().currentPattern = nullptr;
    int16_t* master = audioOutput().playbackBuffer;
    for (int i = 0; i < 2 * kBlockFrames; ++i) master[i] = int16_t(i);
    timeline().currentRecord = unitRecord();
    opDelay();
    for (int i = 0; i < 2 * kBlockFrames; ++i) ASSERT_EQ(master[i], 2 * i) << i;
    EXPECT_EQ(blockCount(), 1.0);
}

// Distances are 32-bit integers (a NaN time truncates to INT32_MIN, as the
// processor's conversion does) and the read position writePos - d + i is a
// 32-bit sum: where it wraps, it wraps before the line index is taken.
TEST_F(DelayTest, ExtremeDistancesWrapAs32BitPositions) {
    const int32_t w = 30000;
    auto readFor = [&](int64_t d, int i) {
        int32_t sum = int32_t(uint32_t(uint64_t(int64_t(w) - d + i)));
        return int((int64_t(sum) % 44100 + 44100) % 44100);
    };
    const struct { const char* name; float time; uint8_t combine; int64_t dL, dR; } rows[] = {
        // 0/0 through a dividing envelope: NaN on both sides (max(NaN, 0) is NaN)
        {"NaN time", 0.0f, CombineDivide, INT32_MIN, INT32_MIN},
        // far ahead: w - d overflows 32 bits; the right side is held at 0
        {"huge negative time", -2147480064.0f, CombineReplace, -2147480064, 0},
        {"beyond the 32-bit range", 3e9f, CombineReplace, INT32_MIN, INT32_MIN},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        b = StreamBuilder();
        delayRecord(0, 64);
        modulate(0, 0, r.combine);
        load();
        positionLines();
        wr<int32_t>(unitRecord(), DelayRec::writePos, w);
        patternCurve(0, [&](int) { return r.time; });
        fillBlock([](int, int) { return int16_t(0); });
        runUnit();
        for (int i = 0; i < kBlockFrames; ++i) {
            // feedback 1 and a silent input: the output is the line value read
            ASSERT_EQ(left(i), readFor(r.dL, i) - 20000) << i;
            if (r.dR != 0) ASSERT_EQ(right(i), readFor(r.dR, i) - 20000) << i;
            else ASSERT_EQ(right(i), 0) << i;
        }
    }
}

// A stored write position near the top of the 32-bit range: writePos + j
// wraps before it is taken modulo the line length.
TEST_F(DelayTest, WritePositionSumsWrapAs32Bit) {
    const int32_t w = INT32_MAX - 100;
    delayRecord(0, 0);
    load();
    wr<int32_t>(unitRecord(), DelayRec::writePos, w);
    fillBlock(delayInput);
    runUnit();
    auto at = [&](int j) {
        int32_t sum = int32_t(uint32_t(uint64_t(int64_t(w) + j)));
        return int((int64_t(sum) % 44100 + 44100) % 44100);
    };
    for (int j : {0, 100, 101, 734}) EXPECT_EQ(line(DelayRec::lineL, at(j)), float(clip(delayInput(j, 0)))) << j;
    EXPECT_EQ(writePos(), at(kBlockFrames));
}
