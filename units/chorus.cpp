// Chorus: a static multi-tap average over the last 735 input samples. The
// previous block's input is kept in the record.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "music/modulation.h"
#include "music/numeric.h"
#include "music/samples.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "units/chorus.h"
#include "units/unit_scratch.h"
#include "units/unit_common.h"

namespace {

// 1 + sin k in single precision for every tap a sample can take, built on
// first use.
struct TapTable {
    float onePlusSin[kChorusMaxTaps];
    TapTable() {
        for (int k = 0; k < kChorusMaxTaps; ++k) onePlusSin[k] = 1.0f + float(std::sin(double(k)));
    }
};

const float* onePlusSinTable() {
    static const TapTable table;
    return table.onePlusSin;
}

inline int tapOffset(float range, float onePlusSinK) {
    float o = range * onePlusSinK / 2;
    if (!(o > 0)) return 0;  // a negative range (or NaN) keeps the tap on the current sample
    return o < 735.0f ? int(o) : 735;
}

// Output samples are summed kLanes at a time, side by side, in kVectors
// vectors per side (independent sums keep the adder busy). Each sample's sum
// still adds its taps one after another in tap order, so every partial sum
// rounds exactly as a plain loop over the taps rounds it (sums of many loud
// taps pass 2^24, where single precision starts to round).
using Floats = float __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));
constexpr int kWidth = 4, kVectors = 4, kLanes = kWidth * kVectors;

inline Floats loadFloats(const float* p) {
    Floats v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Ints loadInts(const int32_t* p) {
    Ints v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Floats masked(Floats v, Ints keep) { return Floats(Ints(v) & keep); }

}  // namespace

int chorusTapOffset(float range, int k) {
    return tapOffset(range, k < kChorusMaxTaps ? onePlusSinTable()[k] : 1.0f + float(std::sin(double(k))));
}

void opChorus() {
    uint8_t* rec = timeline().currentRecord;
    if (rec[ChorusRec::bypass] != 0) return;
    if (!unitChildren()) return;
    if (!channelSounding()) return;
    int16_t* block = unitBlock();
    if (!block) return;
    const ModulationState& mod = modulation();

    // The working arrays: the stored history, then the current input block
    // (and zeros for the lanes past the block's end).
    constexpr int N = ChorusRec::historyLength;
    constexpr int kPadded = (kBlockFrames + kLanes - 1) / kLanes * kLanes;
    float left[N + kPadded] = {}, right[N + kPadded] = {};
    for (int j = 0; j < N; ++j) {
        const int16_t inL = loadSample(block + 2 * j), inR = loadSample(block + 2 * j + 1);
        left[j] = rd<int16_t>(rec, ChorusRec::historyL + 2 * j);
        right[j] = rd<int16_t>(rec, ChorusRec::historyR + 2 * j);
        left[N + j] = inL;
        right[N + j] = inR;
        wr<int16_t>(rec, ChorusRec::historyL + 2 * j, inL);
        wr<int16_t>(rec, ChorusRec::historyR + 2 * j, inR);
    }

    float c[kBlockFrames], e[kBlockFrames], g[kBlockFrames];
    modParamBlock(mod, ChorusSlot::voices, rec[ChorusRec::voices], 1, c);
    modParamBlock(mod, ChorusSlot::spread, rd<uint16_t>(rec, ChorusRec::spread), 1, e);
    modParamBlock(mod, ChorusSlot::gain, rd<int8_t>(rec, ChorusRec::gain), 64, g);
    // k < c for k = 0, 1, ...: ceil(c) taps, at most kChorusMaxTaps
    int32_t taps[kPadded] = {};
    float range[kPadded] = {};
    for (int i = 0; i < kBlockFrames; ++i) {
        if (c[i] > 0) taps[i] = c[i] < float(kChorusMaxTaps) ? int32_t(std::ceil(c[i])) : kChorusMaxTaps;
        range[i] = std::min(e[i], 735.0f);
    }

    const float* onePlusSin = onePlusSinTable();
    // Tap offsets for one range, kept for the last range and extended as
    // more taps are asked for.
    int* offsets = unitScratch().chorusOffsets;
    float offsetRange = std::nanf("");
    int offsetCount = 0;
    float sumL[kPadded], sumR[kPadded];
    for (int i0 = 0; i0 < kPadded; i0 += kLanes) {
        int fewest = INT_MAX, most = 0;
        bool oneRange = true;
        const float* shared = nullptr;
        for (int j = i0; j < i0 + kLanes; ++j) {
            fewest = std::min(fewest, taps[j]);
            most = std::max(most, taps[j]);
            if (taps[j] == 0) continue;
            if (!shared) shared = &range[j];
            else if (std::memcmp(shared, &range[j], sizeof(float)) != 0) oneRange = false;
        }
        const float* l = left + N + i0;
        const float* r = right + N + i0;
        Floats sL[kVectors] = {}, sR[kVectors] = {};
        if (most > 0 && oneRange) {
            if (std::memcmp(shared, &offsetRange, sizeof(float)) != 0) offsetRange = *shared, offsetCount = 0;
            for (; offsetCount < most; ++offsetCount) offsets[offsetCount] = tapOffset(offsetRange, onePlusSin[offsetCount]);
            int k = 0;
            for (; k < fewest; ++k) {
                const int o = offsets[k];
                for (int v = 0; v < kVectors; ++v) {
                    sL[v] += loadFloats(l + kWidth * v - o);
                    sR[v] += loadFloats(r + kWidth * v - o);
                }
            }
            Ints laneTaps[kVectors];
            for (int v = 0; v < kVectors; ++v) laneTaps[v] = loadInts(taps + i0 + kWidth * v);
            for (; k < most; ++k) {
                const int o = offsets[k];
                for (int v = 0; v < kVectors; ++v) {
                    const Ints keep = Ints{} + k < laneTaps[v];  // a lane past its taps adds +0, which changes no sum
                    sL[v] += masked(loadFloats(l + kWidth * v - o), keep);
                    sR[v] += masked(loadFloats(r + kWidth * v - o), keep);
                }
            }
        } else if (most > 0) {
            // each lane its own range: its own offsets, as tapOffset forms them
            Floats laneRange[kVectors];
            Ints laneTaps[kVectors];
            for (int v = 0; v < kVectors; ++v) {
                laneRange[v] = loadFloats(range + i0 + kWidth * v);
                laneTaps[v] = loadInts(taps + i0 + kWidth * v);
            }
            for (int k = 0; k < most; ++k) {
                const float s = onePlusSin[k];
                for (int v = 0; v < kVectors; ++v) {
                    const Floats o = laneRange[v] * s / 2;
                    const Ints positive = o > 0, below = o < 735.0f;
                    const Ints at = __builtin_convertvector(masked(o, positive & below), Ints) | (positive & ~below & 735);
                    const float* lv = l + kWidth * v;
                    const float* rv = r + kWidth * v;
                    const Floats tapL = {lv[0 - at[0]], lv[1 - at[1]], lv[2 - at[2]], lv[3 - at[3]]};
                    const Floats tapR = {rv[0 - at[0]], rv[1 - at[1]], rv[2 - at[2]], rv[3 - at[3]]};
                    const Ints keep = Ints{} + k < laneTaps[v];
                    sL[v] += masked(tapL, keep);
                    sR[v] += masked(tapR, keep);
                }
            }
        }
        std::memcpy(sumL + i0, sL, sizeof sL);
        std::memcpy(sumR + i0, sR, sizeof sR);
    }

    for (int i = 0; i < kBlockFrames; ++i) {
        float inv = 1 / c[i];
        float outL = clampValue(sumL[i] * inv * (g[i] + 1), -32767.0f, 32767.0f);
        float outR = clampValue(sumR[i] * inv * (g[i] + 1), -32767.0f, 32767.0f);
        storeSample(block + 2 * i, toSample16(outL));
        storeSample(block + 2 * i + 1, toSample16(outR));
    }
}

UnitScratch& makeUnitScratch() {
    Engine& e = engine();
    if (!e.scratch) e.scratch = Owned<UnitScratch>::make();
    return *e.scratch;
}
