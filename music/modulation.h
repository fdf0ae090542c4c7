// Per-sample modulation: 65 slots, each a curve of 735 values for the current
// block and a rule for combining it with a parameter's own value.
//   0..31  unit slots     (a unit's Envelope and Modulator children)
//   32..63 pattern slots  (a Pattern's Envelope children)
//   64     note-pitch track of the live pattern
#pragma once
#include <cstdint>

#include "music/samples.h"

constexpr int kSlotCount = 65;
constexpr int kUnitSlots = 32;
constexpr int kPatternSlotBase = 32;
constexpr int kPitchSlot = 64;
constexpr int kSlotPoints = 2550;

enum ModCombine : uint8_t { CombineAdd = 0, CombineSubtract = 1, CombineReplace = 2, CombineMultiply = 3, CombineDivide = 4 };
constexpr int kCombineCount = 5;

struct ModPoint {
    float time;
    float value;
};

struct ModSlot {
    ModPoint points[kSlotPoints];
    int32_t pointCount;
    uint8_t active;
    uint8_t combine;
    uint8_t trigger;
    uint8_t relative;
    uint8_t loop;
    float loopStart;
    float loopEnd;
    float loopStartValue;
    // Segment cache: index of the `next` point of the segment the last lookup
    // found (0: empty). Only used while the points are in time order.
    int32_t cachedNext;
    bool ordered;
    // Quotients of the last time wraps (music/wrap_time.h): hints only.
    double cycleQuotient, loopQuotient, noteQuotient;
};

struct ModulationState {
    ModSlot slots[kSlotCount];
    float slotCurve[kSlotCount][kBlockFrames];
};

extern ModulationState modulation;

// Fresh modulation state (all zero, as at process start).
void resetModulation();

inline bool slotActive(int slot) { return modulation.slots[slot].active != 0; }

// A parameter's value at frame i: base / scale, combined with the slot's curve
// value / scale when the slot is active in this block.
inline float modParam(int slot, int i, float base, float scale) {
    float k = 1.0f / scale;
    float a = base * k;
    const ModSlot& s = modulation.slots[slot];
    if (!s.active) return a;
    float b = modulation.slotCurve[slot][i] * k;
    switch (s.combine) {
    case CombineAdd: return a + b;
    case CombineSubtract: return a - b;
    case CombineReplace: return b;
    case CombineMultiply: return a * b;
    default: return a / b;  // CombineDivide; producers never store other values
    }
}

// modParam(slot, i, base, scale) for every frame i of the block, into out:
// the same operations, with the slot's flags read once.
inline void modParamBlock(int slot, float base, float scale, float* out) {
    const float k = 1.0f / scale;
    const float a = base * k;
    const ModSlot& s = modulation.slots[slot];
    const float* c = modulation.slotCurve[slot];
    if (!s.active) {
        for (int i = 0; i < kBlockFrames; ++i) out[i] = a;
        return;
    }
    switch (s.combine) {
    case CombineAdd: for (int i = 0; i < kBlockFrames; ++i) out[i] = a + c[i] * k; break;
    case CombineSubtract: for (int i = 0; i < kBlockFrames; ++i) out[i] = a - c[i] * k; break;
    case CombineReplace: for (int i = 0; i < kBlockFrames; ++i) out[i] = c[i] * k; break;
    case CombineMultiply: for (int i = 0; i < kBlockFrames; ++i) out[i] = a * (c[i] * k); break;
    default: for (int i = 0; i < kBlockFrames; ++i) out[i] = a / (c[i] * k); break;
    }
}

// Clears the active flag of the unit slots 0..31.
void clearUnitSlots();
// Clears the active flag of every slot (Channel op, live Pattern).
void clearAllSlots();
// Slots 0..31: no points, not active, cache empty (the music start).
void resetSlots();

// The envelope value of slot n at time t (frames).
float evalSlot(int n, float t);
// Builds slot 64 from the Step records that begin at `first`.
void buildPitchTrack(const uint8_t* first);
