// The Mixer's block: what it mixes, and the term each channel adds. The
// Mixer and the stems tool compute a channel's share through the same
// functions, so a stem is exactly what the channel put into the mix.
#pragma once
#include <cstdint>

#include "music/audio_output.h"
#include "music/numeric.h"

struct MixerBlock {
    float masterGain = 1;
    int32_t blockStart = 0;  // first frame of the block in the playback buffer
    int32_t channels = 0;    // channels 0 .. channels - 1 are mixed
    // Per channel, the same for every frame of the block.
    float leftGain[kChannelCount] = {}, rightGain[kChannelCount] = {}, volumeWeight[kChannelCount] = {};
    int32_t lastFrame[kChannelCount] = {};  // last frame its pattern covers; -1: none
};

// Channel ch's weight at frame s of the block: its volume weight while its
// pattern covers the frame (s up to its last frame), else 0.
inline float mixWeight(int s, int ch, const int32_t* lastFrame, const float* volumeWeight) {
    return s <= lastFrame[ch] ? volumeWeight[ch] : 0.0f;
}
// Its terms in the left and right sums, from its samples L and R.
inline float mixTermLeft(float L, float leftGain, float weight) { return (L * leftGain) * weight; }
inline float mixTermRight(float R, float rightGain, float weight) { return (rightGain * R) * weight; }
// A sum (or one term) as the output sample.
inline int16_t mixSample(float sum, float masterGain) {
    return toSample16(clampValue(sum * masterGain, -32767.0f, 32767.0f));
}

// The engine's mixerBlockHook is called by the Mixer after it has written a
// block, before any unit processes it (nullptr normally; the stems tool
// sets it).
