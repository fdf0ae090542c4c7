// Drive: a biased power curve blended with a sine saturation, per side.
#include <cmath>

#include "music/modulation.h"
#include "music/numeric.h"
#include "music/samples.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "units/fast_trig.h"
#include "units/unit_common.h"

namespace {

// v for one sample, remembered with its inputs: held parameters and repeated
// samples (silence above all) give the same v without a power and a sine.
struct DriveMemo {
    int16_t x = 0;
    float H = std::nanf(""), l = 0, power = 0, t = 0;
    float v = 0;
};

inline float driveValue(int16_t x, float H, float l, float power, float t, DriveMemo& memo) {
    if (x == memo.x && H == memo.H && l == memo.l && power == memo.power && t == memo.t) return memo.v;
    float a = std::fabs(H * x * kInv32767f + l);
    float u;
    // The powers whose exact result is known: x^0 = 1, x^1 = x, and x^2 of a
    // single-precision x, which is exact in double.
    if (power == 1.0f) u = a;
    else if (power == 0.0f) u = 1.0f;
    else if (power == 2.0f) u = float(double(a) * double(a));
    else u = float(std::pow(double(a), double(power)));
    if (x < 0) u = -u;  // the sign of the input, not of the biased value
    // The sine's argument is a single-precision product: it overflows for
    // |u| from 2.1674036e38 (bits 0x7f230ead) up, where a finite u still
    // gives sin(inf), a NaN, and so the clip's -1 at any blend.
    const bool finiteSine = std::isfinite(1.57f * u);
    // The blend is monotonic in the sine for a weight in [0, 1]: where even
    // the sine's extreme on the far side leaves it beyond the clip, the clip
    // is the value whatever the (finite) sine.
    if (t >= 0.0f && t <= 1.0f && finiteSine) {
        float v = 0;
        if (lerp(-1.0f, u, t) > 1.0f) v = 1.0f;
        else if (lerp(1.0f, u, t) < -1.0f) v = -1.0f;
        if (v != 0) {
            memo = {x, H, l, power, t, v};
            return v;
        }
    }
    // At full blend a finite sine is multiplied by 0 and drops out: 0 x sine
    // is a zero of the sine's sign, which is u's own sign where u is a zero.
    float sine = (t == 1.0f && finiteSine) ? std::copysign(0.0f, u) : sinToFloat(double(1.57f * u));
    float v = clampValue(lerp(sine, u, t), -1.0f, 1.0f);
    memo = {x, H, l, power, t, v};
    return v;
}

}  // namespace

void opDrive() {
    const uint8_t* rec = timeline().currentRecord;
    if (rec[DriveRec::bypass] != 0) return;
    if (!unitChildren()) return;
    if (!channelSounding()) return;
    int16_t* block = unitBlock();
    if (!block) return;
    const ModulationState& mod = modulation();

    const float preGain = rec[DriveRec::preGain];
    const float bias = rec[DriveRec::bias];
    const float exponent = rd<int16_t>(rec, DriveRec::exponent);
    const float outputLevel = rec[DriveRec::outputLevel];
    const float blend = rec[DriveRec::blend];

    DriveMemo memo[2];
    if (!slotActive(mod, DriveSlot::preGain) && !slotActive(mod, DriveSlot::bias) && !slotActive(mod, DriveSlot::exponent) &&
        !slotActive(mod, DriveSlot::blend)) {
        // Held parameters: v is a function of the sample alone.
        const float h = modParam(mod, DriveSlot::preGain, 0, preGain, 255);
        const float l = modParam(mod, DriveSlot::bias, 0, bias, 255);
        const float m = modParam(mod, DriveSlot::exponent, 0, exponent, 255);
        const float t = modParam(mod, DriveSlot::blend, 0, blend, 255);
        const float H = 8 * h + 1;
        const float power = m + 1;
        SampleMemo values;
        values.clear();
        for (int i = 0; i < kBlockFrames; ++i) {
            float o = modParam(mod, DriveSlot::outputLevel, i, outputLevel, 255);
            float scale = o * 32767;
            for (int side = 0; side < 2; ++side) {
                int16_t* p = block + 2 * i + side;
                const int16_t x = loadSample(p);
                float v = values.get(x, [&] { return driveValue(x, H, l, power, t, memo[side]); });
                storeSample(p, toSample16(v * scale));
            }
        }
        return;
    }
    for (int i = 0; i < kBlockFrames; ++i) {
        float h = modParam(mod, DriveSlot::preGain, i, preGain, 255);
        float l = modParam(mod, DriveSlot::bias, i, bias, 255);
        float m = modParam(mod, DriveSlot::exponent, i, exponent, 255);
        float o = modParam(mod, DriveSlot::outputLevel, i, outputLevel, 255);
        float t = modParam(mod, DriveSlot::blend, i, blend, 255);
        float H = 8 * h + 1;
        float scale = o * 32767;
        float power = m + 1;
        for (int side = 0; side < 2; ++side) {
            int16_t* p = block + 2 * i + side;
            float v = driveValue(loadSample(p), H, l, power, t, memo[side]);
            storeSample(p, toSample16(v * scale));
        }
    }
}
