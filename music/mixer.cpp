/*
 * Sums the channel blocks of a pass into one block of the playback buffer and switches the
 * sequencer to the master entry, so that later units process the mix. opMixer works out gains and
 * pattern coverage once per channel, then applies them frame by frame through the functions in
 * mixer.h. When a hook is set, offerBlock passes it copies of those same values.
 */
#include "music/mixer.h"

#include <algorithm>

#include "music/audio_output.h"
#include "music/channels.h"
#include "music/seek_lane.h"
#include "timeline/interpreter.h"
#include "timeline/pass_time.h"
#include "timeline/records.h"


namespace {

// Out of line, so that the mixing loop is compiled as if there were no hook.
[[gnu::noinline]] void offerBlock(float g, int32_t blockStart, int32_t n, const float* leftGain, const float* rightGain,
                                  const float* volumeWeight, const int32_t* lastFrame) {
    MixerBlock m;
    m.masterGain = g;
    m.blockStart = blockStart;
    // Entries from this count up keep their defaults, where lastFrame is 0 and not -1, so a hook
    // must stay below it.
    m.channels = std::max(n, 0);
    std::copy_n(leftGain, m.channels, m.leftGain);
    std::copy_n(rightGain, m.channels, m.rightGain);
    std::copy_n(volumeWeight, m.channels, m.volumeWeight);
    std::copy_n(lastFrame, m.channels, m.lastFrame);
    engine().mixerBlockHook(m);
}

}  // namespace

void opMixer() {
    SequencerState& sq = sequencer();
    const ChannelState& cs = sq.channels;
    const uint8_t* r = timeline().currentRecord;
    // The factor is 1/64: gain 0 leaves the mix unchanged, 64 doubles it and -64 silences it.
    float g = float(rd<int8_t>(r, MixerRec::gain)) * 0.015625f + 1.0f;
    int32_t blockStart = wrap32(int64_t(passTime().audioFrame) * kBlockFrames);
    if (blockStart < 0) return;
    // Must be read before currentChannel is overwritten. With no channel opened it is 0; an
    // ignored channel parks the cursor at 31, which would give 32 without the limit.
    int32_t n = std::min(sq.currentChannel + 1, kChannelCount);
    sq.currentChannel = kMasterChannel;
    sq.channelIgnored = false;
    sq.mixerDone = true;
    // The switch to the master is complete before the returns below, so later channels are ignored
    // even when nothing gets mixed.
    sq.channels.sounding[kMasterChannel] = 1;

    AudioOutput& a = audioOutput();
    if (!a.playbackBuffer) return;
    // Past the buffer's end there is nothing to write.
    if (uint32_t(blockStart) >= kPlaybackBufferFrames) return;
    if (engine().seekLane && !engine().seekLane->mixerBegins()) return;
    int16_t* out = a.playbackBuffer + int64_t(blockStart) * 2;
    // Per channel once: the gains, the volume weight and the last frame of
    // the block its pattern still covers (the same values every frame).
    float leftGain[kChannelCount], rightGain[kChannelCount], volumeWeight[kChannelCount];
    int32_t lastFrame[kChannelCount];
    for (int ch = 0; ch < n; ++ch) {
        // Pan 0 gives nearly equal halves, 127 moves the channel fully right and -128 fully left;
        // the two gains add up to 1.
        leftGain[ch] = 0.49803922f - float(cs.pan[ch]) * 0.003921569f;
        rightGain[ch] = 1.0f - leftGain[ch];
        volumeWeight[ch] = float(cs.mixVolume[ch]) * 0.003921569f;
        lastFrame[ch] = -1;
        if (cs.sounding[ch]) {
            // The end frame itself counts. With patternEnd 88,200, the block starting there gets
            // lastFrame 0 and plays a single frame; a channel left at -1 has weight 0 throughout.
            for (int s = 0; s < kBlockFrames && double(blockStart + s) <= cs.patternEnd[ch]; ++s) lastFrame[ch] = s;
        }
    }
    for (int s = 0; s < kBlockFrames; ++s) {
        float sumL = 0, sumR = 0;
        // Float sums depend on their order, so adding the channels in another order could change
        // the output samples.
        for (int ch = 0; ch < n; ++ch) {
            float weight = mixWeight(s, ch, lastFrame, volumeWeight);
            const int16_t* block = a.channelBuffers[ch];
            sumL += mixTermLeft(float(loadSample(block + 2 * s)), leftGain[ch], weight);
            sumR += mixTermRight(float(loadSample(block + 2 * s + 1)), rightGain[ch], weight);
        }
        storeSample(out + 2 * s, mixSample(sumL, g));
        storeSample(out + 2 * s + 1, mixSample(sumR, g));
    }
    if (engine().mixerBlockHook) [[unlikely]]
        offerBlock(g, blockStart, n, leftGain, rightGain, volumeWeight, lastFrame);
}
