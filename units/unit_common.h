// Helpers shared by the sound units.
#pragma once
#include <cstdint>

#include "app/clock.h"
#include "music/audio_output.h"
#include "music/channels.h"

// Truncation toward zero to 32 bits; NaN and values outside the range give
// INT32_MIN, as the processor's conversion does.
inline int32_t truncToInt32(float x) {
    if (x >= -2147483648.0f && x < 2147483648.0f) return int32_t(x);
    return INT32_MIN;
}

// The block the current unit processes (the channel block, or the master
// block after the Mixer), or nullptr when there is none: no buffers yet, or a
// master block beyond the end of the playback buffer.
inline int16_t* unitBlock() {
    if (sequencer.mixerDone && uint32_t(frameClock.audioFrame) >= kPlaybackBlocks) return nullptr;
    return targetBlock();
}

constexpr float kInv32767f = 3.0518509447574615e-05f;  // 1/32767, single precision
constexpr float kInv255f = 0.003921568859368563f;      // 1/255, single precision
