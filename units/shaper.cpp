// Shaper: input gain, one of the shaping curves, output level, per side.
#include <cmath>
#include <cstring>

#include "music/modulation.h"
#include "music/numeric.h"
#include "music/samples.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "units/curves.h"
#include "units/unit_common.h"

void opShaper() {
    const uint8_t* rec = timeline().currentRecord;
    if (rec[ShaperRec::bypass] != 0) return;
    if (!unitChildren()) return;
    if (!channelSounding()) return;
    int16_t* block = unitBlock();
    if (!block) return;
    const ModulationState& mod = modulation();

    const int curve = rec[ShaperRec::curve];
    const float gain = rd<uint16_t>(rec, ShaperRec::gain);
    const float outputLevel = rec[ShaperRec::outputLevel];
    // The last curve input and output per side: repeated samples (silence
    // above all) need no new evaluation.
    float lastIn[2] = {std::nanf(""), std::nanf("")}, lastOut[2] = {0, 0};
    if (!slotActive(mod, ShaperSlot::gain)) {
        // A held gain: the curve's output is a function of the sample alone.
        const float g = modParam(mod, ShaperSlot::gain, 0, gain, 32) + 1;
        SampleMemo memo;
        memo.clear();
        for (int i = 0; i < kBlockFrames; ++i) {
            float e = modParam(mod, ShaperSlot::outputLevel, i, outputLevel, 255);
            for (int side = 0; side < 2; ++side) {
                int16_t* p = block + 2 * i + side;
                const int16_t x = loadSample(p);
                float y = memo.get(x, [&] { return applyCurve(curve, float(x) * g); });
                storeSample(p, toSample16(y * e));
            }
        }
        return;
    }
    for (int i = 0; i < kBlockFrames; ++i) {
        float g = modParam(mod, ShaperSlot::gain, i, gain, 32) + 1;
        float e = modParam(mod, ShaperSlot::outputLevel, i, outputLevel, 255);
        for (int side = 0; side < 2; ++side) {
            int16_t* p = block + 2 * i + side;
            float x = loadSample(p);
            float in = x * g;
            // bitwise equal inputs only: -0 and +0 may shape differently
            if (std::memcmp(&in, &lastIn[side], sizeof in) != 0) {
                lastIn[side] = in;
                lastOut[side] = applyCurve(curve, in);
            }
            storeSample(p, toSample16(lastOut[side] * e));
        }
    }
}
