// The modulation slots' state: 65 slots, each a curve of 735 values for the
// current block and a rule for combining it with a parameter's own value
// (music/modulation.h).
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
