// Filter: a stereo biquad with five responses, an input gain, a shaping curve
// inside the feedback loop and a dry/wet mix. Its memory lives in its record.
#include <cmath>
#include <cstring>

#include "music/modulation.h"
#include "music/numeric.h"
#include "music/samples.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "units/curves.h"
#include "units/filter.h"
#include "units/unit_common.h"

namespace {

// float(sw x sinh z) through one exp instead of sinh where the rounding is
// certain: the error interval of our sinh and the library's (a few ulps each,
// bounded here four times over) maps to one float. Otherwise the library.
inline float alphaOf(double sw, double z) {
    double m = std::fabs(z);
    if (m >= 0x1p-20 && m <= 20.0) {
        double e = std::exp(m), inv = 1.0 / e;
        double sh = (e - inv) * 0.5;
        if (z < 0) sh = -sh;
        double err = (e + inv) * 0x1p-49;
        float lo = float(sw * (sh - err));
        if (lo == float(sw * (sh + err))) return lo;
    }
    return float(sw * std::sinh(z));
}

}  // namespace

bool filterCoefficients(int type, float f, float G, float bw, BiquadCoefficients& out) {
    if (type < 0 || type > 4) return false;
    float w = f * 0.00014247586659621447f;
    // only the peaking response uses its gain
    float A = type == Peaking ? float(std::pow(10.0, double(G * 0.025f))) : 1.0f;
    double sw = std::sin(double(w));
    float alpha = alphaOf(sw, 0.3465735912322998 * double(bw) * double(w) / sw);
    float c = float(std::cos(double(w)));
    float b0, b1, b2, a0, a1, a2;
    switch (type) {
    case LowPass:
        b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2;
        a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case HighPass:
        b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2;
        a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case BandPass:
        b0 = alpha, b1 = 0, b2 = -alpha;
        a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case Notch:
        b0 = 1, b1 = -2 * c, b2 = 1;
        a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    default:  // Peaking
        b0 = 1 + alpha * A, b1 = -2 * c, b2 = 1 - alpha * A;
        a0 = 1 + alpha / A, a1 = -2 * c, a2 = 1 - alpha / A;
        break;
    }
    float inv = 1 / a0;
    out = {b0 * inv, b1 * inv, b2 * inv, a1 * inv, a2 * inv};
    return true;
}

namespace {

struct SideState {
    float x1, x2, x3;
};

// One output sample of one side: y holds [.., y(i-2), y(i-1), v(i)] at i.
inline void filterStep(const BiquadCoefficients& k, int curve, float* y, SideState& s) {
    float x = y[0];
    float u = k.b0 * x + k.b1 * s.x1 + k.b2 * s.x2 - k.a1 * y[-1] - k.a2 * y[-2];
    s.x3 = s.x2;
    s.x2 = s.x1;
    s.x1 = x;
    y[0] = applyCurve(curve, u);
}

}  // namespace

void opFilter() {
    uint8_t* rec = timeline().currentRecord;
    if (rec[FilterRec::bypass] != 0) return;
    if (!unitChildren()) return;
    if (!channelSounding()) return;
    int16_t* block = unitBlock();
    if (!block) return;
    const ModulationState& mod = modulation();
    const int type = rec[FilterRec::type];
    // A type without a response has no coefficients: the block stays as it is.
    if (type > 4) return;

    if (std::isnan(rd<float>(rec, FilterRec::inL1))) {
        for (int off = FilterRec::inL1; off <= FilterRec::inR3; off += 4) wr<float>(rec, off, 0.0f);
    }

    // [y(-2), y(-1), v(0) .. v(734)] per side
    float left[kBlockFrames + 2], right[kBlockFrames + 2];
    left[0] = rd<int16_t>(rec, FilterRec::outL2);
    left[1] = rd<int16_t>(rec, FilterRec::outL1);
    right[0] = rd<int16_t>(rec, FilterRec::outR2);
    right[1] = rd<int16_t>(rec, FilterRec::outR1);
    const int8_t inputGain = rd<int8_t>(rec, FilterRec::inputGain);
    const float inputScale = inputGain >= 0 ? 16.0f : 127.0f;
    for (int i = 0; i < kBlockFrames; ++i) {
        float g = modParam(mod, FilterSlot::inputGain, i, inputGain, inputScale);
        left[2 + i] = loadSample(block + 2 * i) * (g + 1);
        right[2 + i] = loadSample(block + 2 * i + 1) * (g + 1);
    }

    // Slots 0 to 5 as a range, the two that drive nothing included: while any
    // of them is active the coefficients follow every sample.
    bool perSample = false;
    for (int slot = 0; slot <= 5; ++slot) perSample |= slotActive(mod, slot);

    const float frequency = rd<int16_t>(rec, FilterRec::frequency);
    const float gain = rd<int16_t>(rec, FilterRec::gain);
    const float bandwidth = rd<int16_t>(rec, FilterRec::bandwidth);
    const int curve = rec[FilterRec::curve];
    SideState sl{rd<float>(rec, FilterRec::inL1), rd<float>(rec, FilterRec::inL2), rd<float>(rec, FilterRec::inL3)};
    SideState sr{rd<float>(rec, FilterRec::inR1), rd<float>(rec, FilterRec::inR2), rd<float>(rec, FilterRec::inR3)};
    BiquadCoefficients k{};
    // Coefficients are a function of (f, G, bw): recomputed only when one of
    // them changes (held envelope values and slots 0, 4 and 5 change nothing).
    // (compared as bits held in registers: a copy through memory stalls
    // the load that reads it back)
    auto bits = [](float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return u;
    };
    uint32_t lastF = bits(std::nanf("")), lastG = 0, lastBw = 0;
    for (int i = 0; i < kBlockFrames; ++i) {
        if (perSample || i == 0) {
            const float f = modParam(mod, FilterSlot::frequency, i, frequency, 1);
            const float G = modParam(mod, FilterSlot::gain, i, gain, 1);
            // 0.003921568859368563 is a double constant here: one rounding
            float bw = float(1.0 + double(modParam(mod, FilterSlot::bandwidth, i, bandwidth, 1)) * 0.003921568859368563);
            bw = bw < 0.01f ? 0.01f : bw;
            if (bits(f) != lastF || bits(G) != lastG || bits(bw) != lastBw) {
                lastF = bits(f), lastG = bits(G), lastBw = bits(bw);
                filterCoefficients(type, f, G, bw, k);
            }
        }
        filterStep(k, curve, left + 2 + i, sl);
        filterStep(k, curve, right + 2 + i, sr);
    }
    wr<float>(rec, FilterRec::inL1, sl.x1);
    wr<float>(rec, FilterRec::inL2, sl.x2);
    wr<float>(rec, FilterRec::inL3, sl.x3);
    wr<float>(rec, FilterRec::inR1, sr.x1);
    wr<float>(rec, FilterRec::inR2, sr.x2);
    wr<float>(rec, FilterRec::inR3, sr.x3);

    const float dry = rec[FilterRec::dry];
    if (dry == 0 && !slotActive(mod, FilterSlot::dry)) {
        // No dry share: lerp(wet, x, 0) is wet (x is finite), already a
        // 16-bit value.
        for (int i = 0; i < kBlockFrames; ++i) {
            storeSample(block + 2 * i, toSample16(left[2 + i]));
            storeSample(block + 2 * i + 1, toSample16(right[2 + i]));
        }
    } else {
        for (int i = 0; i < kBlockFrames; ++i) {
            float d = modParam(mod, FilterSlot::dry, i, dry, 255);
            for (int side = 0; side < 2; ++side) {
                int16_t* p = block + 2 * i + side;
                float wet = toSample16((side ? right : left)[2 + i]);
                storeSample(p, toSample16(lerp(wet, loadSample(p), d)));
            }
        }
    }
    // Only the 16-bit outputs are remembered.
    wr<int16_t>(rec, FilterRec::outL2, toSample16(left[2 + 733]));
    wr<int16_t>(rec, FilterRec::outL1, toSample16(left[2 + 734]));
    wr<int16_t>(rec, FilterRec::outR2, toSample16(right[2 + 733]));
    wr<int16_t>(rec, FilterRec::outR1, toSample16(right[2 + 734]));
}
