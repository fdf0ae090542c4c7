#include "app/listening.h"

#include <algorithm>
#include <vector>

#include "app/clock.h"
#include "app/player.h"
#include "music/mixer.h"
#include "music/samples.h"

namespace {

struct Heard {
    Listening now;
    AudioOutput::Samples buffer;  // what is heard, block for block as the playback buffer
    // Per block, what it was written with: the stream's number (high half)
    // and the channels heard (low half); 0: not written by the hook.
    std::vector<uint64_t> written;
    uint64_t stream = 1;
};

Heard& heard() {
    static Heard* h = new Heard;  // lives as long as the process, as the playback buffer does
    return *h;
}

uint64_t heardMask(const Listening& l) {
    uint64_t m = 0;
    for (int ch = 0; ch < kChannelCount; ++ch)
        if (l.heard(ch)) m |= uint64_t(1) << ch;
    return m;
}

uint64_t signature() { return heard().stream << 32 | heardMask(heard().now); }

void ensureBuffer() {
    Heard& h = heard();
    if (h.buffer) return;
    h.buffer = AudioOutput::zeroedSamples(kPlaybackBufferBytes / 2);
    h.written.assign(kPlaybackBlocks, 0);
}

// The Mixer's block, as heard: the listened channels' terms as their stems
// hold them, summed, scaled and clipped as the mix is.
void onMixerBlock(const MixerBlock& m) {
    Heard& h = heard();
    if (!h.buffer || m.blockStart < 0 || m.blockStart % kBlockFrames != 0) return;
    int32_t b = m.blockStart / kBlockFrames;
    if (b >= int32_t(kPlaybackBlocks)) return;
    bool in[kChannelCount];
    for (int ch = 0; ch < m.channels; ++ch) in[ch] = h.now.heard(ch);
    const AudioOutput& a = audioOutput();
    int16_t* out = h.buffer.get() + size_t(b) * 2 * kBlockFrames;
    for (int s = 0; s < kBlockFrames; ++s) {
        float sumL = 0, sumR = 0;
        for (int ch = 0; ch < m.channels; ++ch) {
            if (!in[ch]) continue;
            float weight = mixWeight(s, ch, m.lastFrame, m.volumeWeight);
            const int16_t* block = a.channelBuffers[ch];
            sumL += mixTermLeft(float(loadSample(block + 2 * s)), m.leftGain[ch], weight);
            sumR += mixTermRight(float(loadSample(block + 2 * s + 1)), m.rightGain[ch], weight);
        }
        storeSample(out + 2 * s, mixSample(sumL, m.masterGain));
        storeSample(out + 2 * s + 1, mixSample(sumR, m.masterGain));
    }
    h.written[size_t(b)] = signature();
}

// Block b of the mix, as what is heard there.
void takeFromMix(int32_t b) {
    Heard& h = heard();
    const AudioOutput& a = audioOutput();
    if (b < 0 || b >= int32_t(kPlaybackBlocks) || !a.playbackBuffer) return;
    size_t at = size_t(b) * 2 * kBlockFrames;
    copySamples(h.buffer.get() + at, a.playbackBuffer + at, 2 * kBlockFrames);
    h.written[size_t(b)] = 0;
}

// The buffer the voice plays now, from sample frame `begin`.
platform::SubmitBuffer voiceBuffer(uint32_t begin) {
    platform::SubmitBuffer b = audioOutput().submitBuffer;
    if (heard().now.active()) b.audioData = reinterpret_cast<const uint8_t*>(heard().buffer.get());
    b.playBegin = begin;
    return b;
}

bool voicePlaying() {
    const Player& p = player;
    return p.started && !p.paused && !p.held && p.device && audioOutput().device == p.device;
}

// The voice on the buffer heard now, at the frame it has reached where the
// device can tell it, else at the sample the clock is at (the clock took
// its origin where the voice started).
void restartVoiceHere() {
    if (player.device->continueIn(voiceBuffer(0))) return;
    const FrameClock& c = frameClock();
    double at = (clockNowMs() - c.clockOrigin) * 44.1 + c.startFrame * kBlockFrames;
    at = std::clamp(at, 0.0, double(kPlaybackBufferFrames - 1));
    platform::AudioDevice* d = player.device;
    d->stop();
    d->flushSourceBuffers();
    d->submitSourceBuffer(voiceBuffer(uint32_t(at)));
    d->start();
}

}  // namespace

const Listening& listening() { return heard().now; }

void setListening(const Listening& l) {
    Heard& h = heard();
    if (l == h.now) return;
    const bool was = h.now.active();
    h.now = l;
    if (l.active()) ensureBuffer();
    engine().mixerBlockHook = l.active() ? onMixerBlock : nullptr;
    if (!was && l.active()) {
        // What the passes have mixed ahead of the voice is heard as mixed.
        int32_t f = std::max(player.shownFrame, 0);
        for (int32_t b = f - 2; b <= f + 3; ++b) takeFromMix(b);
    }
    if (was != l.active() && voicePlaying()) restartVoiceHere();
}

const int16_t* heardBlock(int32_t b) {
    const Heard& h = heard();
    if (!h.now.active() || !h.buffer || b < 0 || b >= int32_t(kPlaybackBlocks)) return nullptr;
    return h.buffer.get() + size_t(b) * 2 * kBlockFrames;
}

bool heardAhead(int32_t fromBlock) {
    const Heard& h = heard();
    if (!h.now.active()) return true;
    for (int32_t b = std::max(fromBlock, 0); b < fromBlock + 3 && b < int32_t(kPlaybackBlocks); ++b)
        if (h.written[size_t(b)] != signature()) return false;
    return true;
}

void submitVoice(int32_t fromBlock, bool start) {
    AudioOutput& a = audioOutput();
    if (!heard().now.active()) {
        submitPlayback(fromBlock, start);
        return;
    }
    // The description as submitPlayback leaves it, the heard buffer played.
    platform::AudioDevice* d = a.device;
    a.device = nullptr;
    submitPlayback(fromBlock, false);
    a.device = d;
    for (int32_t b = fromBlock; b < fromBlock + 3; ++b)
        if (b >= 0 && b < int32_t(kPlaybackBlocks) && heard().written[size_t(b)] != signature()) takeFromMix(b);
    if (!d) return;
    d->flushSourceBuffers();
    d->submitSourceBuffer(voiceBuffer(a.submitBuffer.playBegin));
    if (start) d->start();
}

void listeningStreamChanged() { ++heard().stream; }

void resetListening() {
    heard().now = Listening{};
    engine().mixerBlockHook = nullptr;
}
