#include "music/mixer.h"

#include <algorithm>

#include "app/clock.h"
#include "music/channels.h"
#include "timeline/interpreter.h"
#include "timeline/records.h"

void (*mixerBlockHook)(const MixerBlock& block) = nullptr;

void opMixer() {
    SequencerState& sq = sequencer;
    const ChannelState& cs = sq.channels;
    const uint8_t* r = timeline.currentRecord;
    MixerBlock m;
    m.masterGain = float(rd<int8_t>(r, MixerRec::gain)) * 0.015625f + 1.0f;
    m.blockStart = wrap32(int64_t(frameClock.audioFrame) * kBlockFrames);
    if (m.blockStart < 0) return;
    const int32_t n = std::min(sq.currentChannel + 1, kChannelCount);
    m.channels = std::max(n, 0);
    sq.currentChannel = kMasterChannel;
    sq.channelIgnored = false;
    sq.mixerDone = true;
    sq.channels.sounding[kMasterChannel] = 1;

    AudioOutput& a = audioOutput;
    if (!a.playbackBuffer) return;
    // Past the buffer's end there is nothing to write.
    if (uint32_t(m.blockStart) >= kPlaybackBufferFrames) return;
    int16_t* out = a.playbackBuffer + int64_t(m.blockStart) * 2;
    // Per channel once: the gains, the volume weight and the last frame of
    // the block its pattern still covers (the same values every frame).
    for (int ch = 0; ch < n; ++ch) {
        m.leftGain[ch] = 0.49803922f - float(cs.pan[ch]) * 0.003921569f;
        m.rightGain[ch] = 1.0f - m.leftGain[ch];
        m.volumeWeight[ch] = float(cs.mixVolume[ch]) * 0.003921569f;
        m.lastFrame[ch] = -1;
        if (cs.sounding[ch]) {
            for (int s = 0; s < kBlockFrames && double(m.blockStart + s) <= cs.patternEnd[ch]; ++s)
                m.lastFrame[ch] = s;
        }
    }
    for (int s = 0; s < kBlockFrames; ++s) {
        float sumL = 0, sumR = 0;
        for (int ch = 0; ch < n; ++ch) {
            const int16_t* block = a.channelBuffers[ch];
            sumL += mixTermLeft(m, ch, s, float(loadSample(block + 2 * s)));
            sumR += mixTermRight(m, ch, s, float(loadSample(block + 2 * s + 1)));
        }
        storeSample(out + 2 * s, mixSample(m, sumL));
        storeSample(out + 2 * s + 1, mixSample(m, sumR));
    }
    if (mixerBlockHook) [[unlikely]] mixerBlockHook(m);
}
