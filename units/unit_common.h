// Helpers shared by the sound units.
#pragma once
#include <algorithm>
#include <cstdint>

#include "timeline/pass_time.h"
#include "music/audio_output.h"
#include "music/channels.h"
#include "music/modulation.h"
#include "music/numeric.h"
#include "music/seek_lane.h"
#include "timeline/interpreter.h"

// Truncation toward zero to 32 bits; NaN and values outside the range give
// INT32_MIN, as the processor's conversion does.
inline int32_t truncToInt32(float x) { return truncToInt32Bits(x); }

// The block the current unit processes (the channel block, or the master
// block after the Mixer), or nullptr when there is none: no buffers yet, or a
// master block beyond the end of the playback buffer.
inline int16_t* unitBlock() {
    if (sequencer().mixerDone && uint32_t(passTime().audioFrame) >= kPlaybackBlocks) return nullptr;
    return targetBlock();
}

// A unit's start: its slots cleared, then its children (its Envelopes and
// Modulators) run. False in a seek's worker when another worker processes
// the unit: its children are passed over and the unit does nothing more.
inline bool unitChildren() {
    clearUnitSlots();
    if (engine().seekLane) [[unlikely]] {
        if (channelSounding() && !engine().seekLane->unitBegins()) return false;
    }
    runChildren();
    return true;
}

constexpr float kInv32767f = 3.0518509447574615e-05f;  // 1/32767, single precision
constexpr float kInv255f = 0.003921568859368563f;      // 1/255, single precision

// Values of a pure function of a 16-bit sample within one block (where the
// function's other inputs hold still): a direct-mapped table keyed by the
// sample, emptied at the block's start.
struct SampleMemo {
    static constexpr int kSize = 1024;
    int32_t key[kSize];  // the sample, or INT32_MIN (no sample) when empty
    float value[kSize];
    void clear() { std::fill(key, key + kSize, INT32_MIN); }
    template <class F>
    float get(int16_t x, F f) {
        const int slot = uint16_t(x) & (kSize - 1);
        if (key[slot] == x) return value[slot];
        key[slot] = x;
        return value[slot] = f();
    }
};
