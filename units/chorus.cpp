// Chorus: a static multi-tap average over the last 735 input samples. The
// previous block's input is kept in the record.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "music/modulation.h"
#include "music/numeric.h"
#include "music/samples.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "units/chorus.h"
#include "units/unit_common.h"

namespace {

// 1 + sin k in single precision for the taps a record can ask for.
struct TapTable {
    float onePlusSin[256];
    TapTable() {
        for (int k = 0; k < 256; ++k) onePlusSin[k] = 1.0f + float(std::sin(double(k)));
    }
};
const TapTable tapTable;

inline float onePlusSin(int k) {
    return k < 256 ? tapTable.onePlusSin[k] : 1.0f + float(std::sin(double(k)));
}

}  // namespace

int chorusTapOffset(float range, int k) {
    float o = range * onePlusSin(k) / 2;
    if (!(o > 0)) return 0;  // a negative range (or NaN) keeps the tap on the current sample
    return o < 735.0f ? int(o) : 735;
}

void opChorus() {
    uint8_t* rec = timeline.currentRecord;
    if (rec[ChorusRec::bypass] != 0) return;
    clearUnitSlots();
    runChildren();
    if (!channelSounding()) return;
    int16_t* block = unitBlock();
    if (!block) return;

    constexpr int N = ChorusRec::historyLength;
    int16_t left[2 * N], right[2 * N];
    for (int j = 0; j < N; ++j) {
        left[j] = rd<int16_t>(rec, ChorusRec::historyL + 2 * j);
        right[j] = rd<int16_t>(rec, ChorusRec::historyR + 2 * j);
        left[N + j] = loadSample(block + 2 * j);
        right[N + j] = loadSample(block + 2 * j + 1);
        wr<int16_t>(rec, ChorusRec::historyL + 2 * j, left[N + j]);
        wr<int16_t>(rec, ChorusRec::historyR + 2 * j, right[N + j]);
    }

    const float voices = rec[ChorusRec::voices];
    const float spread = rd<uint16_t>(rec, ChorusRec::spread);
    const float gain = rd<int8_t>(rec, ChorusRec::gain);
    // Tap offsets depend on the range alone: kept for the last range and
    // extended as more taps are asked for.
    static int offsets[kChorusMaxTaps];
    float offsetRange = std::nanf("");
    int offsetCount = 0;
    for (int i = 0; i < kBlockFrames; ++i) {
        float c = modParam(0, i, voices, 1);
        float e = modParam(1, i, spread, 1);
        float g = modParam(2, i, gain, 64);
        float sL = 0, sR = 0;
        if (c > 0) {
            float range = std::min(e, 735.0f);
            if (std::memcmp(&range, &offsetRange, sizeof range) != 0) offsetRange = range, offsetCount = 0;
            // k < c for k = 0, 1, ...: ceil(c) taps, at most kChorusMaxTaps
            int taps = c < float(kChorusMaxTaps) ? int(std::ceil(c)) : kChorusMaxTaps;
            for (; offsetCount < taps; ++offsetCount) offsets[offsetCount] = chorusTapOffset(range, offsetCount);
            const int16_t* l = left + N + i;
            const int16_t* r = right + N + i;
            for (int k = 0; k < taps; ++k) {
                sL += l[-offsets[k]];
                sR += r[-offsets[k]];
            }
        }
        float inv = 1 / c;
        float outL = clampValue(sL * inv * (g + 1), -32767.0f, 32767.0f);
        float outR = clampValue(sR * inv * (g + 1), -32767.0f, 32767.0f);
        storeSample(block + 2 * i, toSample16(outL));
        storeSample(block + 2 * i + 1, toSample16(outR));
    }
}
