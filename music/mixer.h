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

// Channel ch's term in the left and right sums at frame s, from its samples L and R.
inline float mixTermLeft(const MixerBlock& m, int ch, int s, float L) {
    float weight = s <= m.lastFrame[ch] ? m.volumeWeight[ch] : 0.0f;
    return (L * m.leftGain[ch]) * weight;
}
inline float mixTermRight(const MixerBlock& m, int ch, int s, float R) {
    float weight = s <= m.lastFrame[ch] ? m.volumeWeight[ch] : 0.0f;
    return (m.rightGain[ch] * R) * weight;
}
// A sum (or one term) as the output sample.
inline int16_t mixSample(const MixerBlock& m, float sum) {
    return toSample16(clampValue(sum * m.masterGain, -32767.0f, 32767.0f));
}

// Called by the Mixer after it has written a block, before any unit
// processes it (nullptr normally; the stems tool sets it).
extern void (*mixerBlockHook)(const MixerBlock& block);
