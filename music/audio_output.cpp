/*
 * Holds the sample memory of the channel blocks and the playback buffer, and hands the latter to
 * the device. initAudio allocates or clears that memory and fills blockBuffers, which targetBlock
 * needs before it can return a block. startMusic clears old sound, runs four passes and ends in
 * submitPlayback. Once the Mixer has run, targetBlock moves from a channel's block to the master
 * block at audioFrame.
 */
#include "music/audio_output.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "timeline/pass_time.h"
#include "music/channels.h"
#include "music/modulation.h"
#include "music/music.h"
#include "music/music_state.h"
#include "music/oscillator_state.h"
#include "timeline/interpreter.h"

void AudioOutput::FreeSamples::operator()(int16_t* p) const { std::free(p); }

AudioOutput::Samples AudioOutput::zeroedSamples(size_t count) {
    Samples s(static_cast<int16_t*>(std::calloc(count, sizeof(int16_t))));
    if (!s) throw std::bad_alloc();
    return s;
}

AudioOutput& makeAudioOutput() {
    Engine& e = engine();
    if (!e.audio) e.audio = Owned<AudioOutput>::make();
    return *e.audio;
}

namespace {

// Zeroes block memory sample by sample while a device may be reading it;
// without a device nothing else touches it.
void clearSamples(int16_t* p, uint32_t bytes) {
    if (!audioOutput().device) {
        std::memset(p, 0, bytes);
        return;
    }
    uint32_t n = bytes / 2;
    for (uint32_t i = 0; i < n; ++i) storeSample(p + i, 0);
}

void allocateBuffers() {
    AudioOutput& a = audioOutput();
    // playbackBuffer marks the allocation as done and is set last, so if either allocation throws,
    // the next call starts over.
    if (a.playbackBuffer) return;
    a.channelStorage = AudioOutput::zeroedSamples(size_t(kChannelCount) * (kChannelBufferBytes / 2));
    for (int ch = 0; ch < kChannelCount; ++ch)
        a.channelBuffers[ch] = a.channelStorage.get() + size_t(ch) * (kChannelBufferBytes / 2);
    a.playbackStorage = AudioOutput::zeroedSamples(kPlaybackBufferBytes / 2);
    a.playbackBuffer = a.playbackStorage.get();
}

}  // namespace

void initAudio(platform::AudioDevice* device) {
    AudioOutput& a = audioOutput();
    a.device = device;
    // Asked before allocateBuffers makes the pointer non-null. Fresh memory is already zero, so
    // the first call skips the clearing and leaves the large buffer's pages untouched.
    bool fresh = a.playbackBuffer == nullptr;
    allocateBuffers();
    if (!fresh) {
        for (int ch = 0; ch < kChannelCount; ++ch) clearSamples(a.channelBuffers[ch], kChannelBufferBytes);
        clearSamples(a.playbackBuffer, kPlaybackBufferBytes);
    }
    for (int ch = 0; ch < kChannelCount; ++ch) a.blockBuffers[ch] = a.channelBuffers[ch];
    a.blockBuffers[kMasterChannel] = a.playbackBuffer;

    a.submitBuffer = platform::SubmitBuffer{};
    a.submitBuffer.endOfStream = true;
    a.submitBuffer.audioBytes = kPlaybackBufferBytes;
    a.submitBuffer.audioData = reinterpret_cast<const uint8_t*>(a.playbackBuffer);
    a.submitBuffer.playBegin = 0;
    a.submitBuffer.playLength = 0;
    if (a.device) {
        a.device->submitSourceBuffer(a.submitBuffer);
        a.device->stop();
    }
}

int32_t blockOffset() { return sequencer().mixerDone ? passTime().audioFrame * kBlockBytes : 0; }

// The cast to uint32_t turns a negative audioFrame into a huge number, so one comparison rejects
// both ends. Frame 10 after the Mixer gives byte offset 29,400, sample 14,700 of the playback
// buffer.
int16_t* targetBlock() {
    int32_t ch = sequencer().currentChannel;
    if (ch < 0 || ch >= kBlockBufferCount || !audioOutput().blockBuffers[ch]) return nullptr;
    // The master block must lie inside the playback buffer.
    if (sequencer().mixerDone && uint32_t(passTime().audioFrame) >= kPlaybackBlocks) return nullptr;
    return blockSamples(ch, blockOffset());
}

void startMusic(int32_t startBlock) {
    AudioOutput& a = audioOutput();
    PassTime& c = passTime();
    if (a.device) a.device->stop();
    int32_t b = startBlock >= 0 ? startBlock : 0;

    if (a.playbackBuffer) {
        for (int ch = 0; ch < kChannelCount; ++ch) clearSamples(a.channelBuffers[ch], kChannelClearBytes);
    }
    for (int i = 0; i < 32; ++i) oscPhase()[i] = vibPhase()[i] = 0.0;
    if (a.playbackBuffer) clearSamples(a.playbackBuffer, kPlaybackClearBytes);
    resetSlots();

    // The passes run before submitPlayback starts the voice. The two flags swap only after the
    // loop, so code under runPass can tell these passes from normal play.
    c.priming = 1;
    c.playing = 0;
    for (int i = 0; i < 4; ++i) {
        c.lookahead = i;
        runPass();
    }
    c.priming = 0;
    c.playing = 1;

    submitPlayback(b, true);
    c.resetOrigin = true;
}

void submitPlayback(int32_t fromBlock, bool start) {
    AudioOutput& a = audioOutput();
    a.submitBuffer.audioBytes = kPlaybackBufferBytes;
    a.submitBuffer.endOfStream = true;
    // Counted in frames: block 60 begins at frame 44,100, one second in.
    a.submitBuffer.playBegin = uint32_t(fromBlock) * uint32_t(kBlockFrames);
    a.submitBuffer.playLength = 0;
    a.submitBuffer.loopBegin = 0;
    a.submitBuffer.loopLength = kPlaybackBufferFrames;
    a.submitBuffer.loopCount = 1;
    if (a.device) {
        // initAudio has already submitted a buffer, so the queue is emptied first; otherwise the
        // new description would wait behind the old one.
        a.device->flushSourceBuffers();
        a.device->submitSourceBuffer(a.submitBuffer);
        if (start) a.device->start();
    }
}

void resetMusic() {
    // The whole music state made anew: whatever it gains is reset with it.
    engine().music = Owned<MusicState>::make();
    // The sample buffers belong to AudioOutput, not MusicState, so they are kept and zeroed here.
    // The device is dropped before the clearing, which then uses memset, so no device may still be
    // reading the buffer.
    initAudio(nullptr);
}
