// Delay: a stereo feedback delay with step-synced time, jitter and a sine
// sweep. Its two one-second lines, write position and sweep counter live in
// its record.
#include <algorithm>
#include <cmath>

#include "music/modulation.h"
#include "music/numeric.h"
#include "music/random.h"
#include "music/samples.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "units/fast_trig.h"
#include "units/unit_common.h"

namespace {

constexpr int kLine = DelayRec::lineLength;

// floorMod(v, 44100). Positions are 32-bit sums, wrapped (wrap32) before
// they get here, as the line arithmetic is defined on 32-bit integers.
inline int32_t linePos(int32_t v) {
    // positions are nearly always within a line length of the line
    if (v >= 0 && v < kLine) return int32_t(v);
    if (v >= kLine && v < 2 * kLine) return int32_t(v - kLine);
    if (v < 0 && v >= -kLine) return int32_t(v + kLine);
    int64_t r = v % kLine;
    return int32_t(r < 0 ? r + kLine : r);
}

inline float lineAt(const uint8_t* rec, int base, int32_t p) { return rd<float>(rec, base + 4 * p); }
inline void setLine(uint8_t* rec, int base, int32_t p, float v) { wr<float>(rec, base + 4 * p, v); }

// T1 + depth x (0.5 + 0.25 sin angle) in single precision, monotonic in the
// sine. Without depth the sweep adds a zero of depth's sign whatever the
// (finite) sine, so none is taken.
inline float sweptTime(float T1, float depth, double angle) {
    auto withSine = [&](double s) { return float(double(T1) + double(depth) * (0.5 + 0.25 * s)); };
    if (depth == 0 && std::isfinite(angle)) return withSine(0.0);
    double s;
    if (approxSin(angle, s)) {
        float lo = withSine(s - kTrigError);
        if (lo == withSine(s + kTrigError)) return lo;
    }
    return withSine(std::sin(angle));
}

}  // namespace

void opDelay() {
    uint8_t* rec = timeline().currentRecord;
    if (rec[DelayRec::bypass] != 0) return;
    // Unlike the other effects, the Delay tests before its children run.
    if (!channelSounding()) return;
    if (!unitChildren()) return;
    int16_t* block = unitBlock();
    if (!block) return;
    const ModulationState& mod = modulation();

    const int32_t audioFrame = passTime().audioFrame;
    const int32_t writePos = rd<int32_t>(rec, DelayRec::writePos);
    double blockCount = rd<double>(rec, DelayRec::blockCount);

    for (int j = 0; j < kBlockFrames; ++j) {
        int32_t p = linePos(wrap32(int64_t(writePos) + j));
        setLine(rec, DelayRec::lineL, p, loadSample(block + 2 * j));
        setLine(rec, DelayRec::lineR, p, loadSample(block + 2 * j + 1));
    }
    fxSrand(uint32_t(audioFrame));

    // On the master block before any pattern was live there is no tempo:
    // no step term and no sweep restart.
    const uint8_t* pattern = sequencer().currentPattern;
    const float stepLength = pattern ? 661500.0f / float(patternTempo(pattern)) : 0.0f;
    const int32_t start = pattern ? patternStart(pattern) : 0;
    const int32_t blockStart = wrap32(int64_t(audioFrame) * kBlockFrames);

    const float delayTime = rd<uint16_t>(rec, DelayRec::delayTime);
    const float delaySteps = rd<uint16_t>(rec, DelayRec::delaySteps);
    const float feedback = rd<int8_t>(rec, DelayRec::feedback);
    const float jitter = rd<uint16_t>(rec, DelayRec::jitter);
    const float sweepDepth = rd<uint16_t>(rec, DelayRec::sweepDepth);
    const float sweepRate = rd<uint16_t>(rec, DelayRec::sweepRate);
    const float spread = rd<uint16_t>(rec, DelayRec::spread);

    float times[kBlockFrames], jitters[kBlockFrames], depths[kBlockFrames], rates[kBlockFrames];
    float spreads[kBlockFrames], feedbacks[kBlockFrames];
    modParamBlock(mod, DelaySlot::delayTime, delayTime, 1, times);
    modParamBlock(mod, DelaySlot::jitter, jitter, 1, jitters);
    modParamBlock(mod, DelaySlot::sweepDepth, sweepDepth, 1, depths);
    modParamBlock(mod, DelaySlot::sweepRate, sweepRate, 1, rates);
    modParamBlock(mod, DelaySlot::spread, spread, 1, spreads);
    modParamBlock(mod, DelaySlot::feedback, feedback, 64, feedbacks);
    const float stepTerm = delaySteps * stepLength;
    for (int i = 0; i < kBlockFrames; ++i) {
        if (pattern && wrap32(int64_t(blockStart) + i) == start) blockCount = 0;
        float T0 = times[i] + stepTerm;
        float jit = jitters[i];
        int r = fxRand() % 32767;  // drawn even when the jitter is 0
        float T1 = T0 + r * kInv32767f * jit;
        float depth = depths[i];
        float rate = rates[i];
        double sweepTime = blockCount * 735 + i;
        double angle = double(rate) * sweepTime * double(0.0001f);
        float T = sweptTime(T1, depth, angle);
        float l = spreads[i];
        float m = feedbacks[i];
        int32_t o = linePos(wrap32(int64_t(writePos) + i));

        int32_t dL = truncToInt32(T + l);
        int32_t readL = linePos(wrap32(int64_t(writePos) - dL + i));
        float outL = clampValue(m * lineAt(rec, DelayRec::lineL, readL) + lineAt(rec, DelayRec::lineL, o),
                                -32767.0f, 32767.0f);
        setLine(rec, DelayRec::lineL, o, outL);

        int32_t dR = truncToInt32(std::max(T - l, 0.0f));  // a NaN stays NaN
        int32_t readR = linePos(wrap32(int64_t(writePos) - dR + i));
        float outR = clampValue(m * lineAt(rec, DelayRec::lineR, readR) + lineAt(rec, DelayRec::lineR, o),
                                -32767.0f, 32767.0f);
        setLine(rec, DelayRec::lineR, o, outR);

        storeSample(block + 2 * i, toSample16(outL));
        storeSample(block + 2 * i + 1, toSample16(outR));
    }

    wr<int32_t>(rec, DelayRec::writePos, linePos(wrap32(int64_t(writePos) + kBlockFrames)));
    wr<double>(rec, DelayRec::blockCount, blockCount + 1);
}
