// Drive: a biased power curve blended with a sine saturation, per side.
#include <cmath>

#include "music/modulation.h"
#include "music/numeric.h"
#include "music/samples.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "units/unit_common.h"

void opDrive() {
    const uint8_t* rec = timeline.currentRecord;
    if (rec[DriveRec::bypass] != 0) return;
    clearUnitSlots();
    runChildren();
    if (!channelSounding()) return;
    int16_t* block = unitBlock();
    if (!block) return;

    const float preGain = rec[DriveRec::preGain];
    const float bias = rec[DriveRec::bias];
    const float exponent = rd<int16_t>(rec, DriveRec::exponent);
    const float outputLevel = rec[DriveRec::outputLevel];
    const float blend = rec[DriveRec::blend];

    for (int i = 0; i < kBlockFrames; ++i) {
        float h = modParam(0, i, preGain, 255);
        float l = modParam(1, i, bias, 255);
        float m = modParam(2, i, exponent, 255);
        float o = modParam(3, i, outputLevel, 255);
        float t = modParam(4, i, blend, 255);
        float H = 8 * h + 1;
        float scale = o * 32767;
        float power = m + 1;
        for (int side = 0; side < 2; ++side) {
            int16_t* p = block + 2 * i + side;
            int16_t x = loadSample(p);
            float u = float(std::pow(double(std::fabs(H * x * kInv32767f + l)), double(power)));
            if (x < 0) u = -u;  // the sign of the input, not of the biased value
            float v = clampValue(lerp(float(std::sin(double(1.57f * u))), u, t), -1.0f, 1.0f);
            storeSample(p, toSample16(v * scale));
        }
    }
}
