// One source voice as XAudio2 runs it: a queue of submitted 16-bit stereo
// buffers, each played from PlayBegin to the end of its play region with an
// optional loop region, and stop/start/flush controls.
//
// Threads: the engine thread calls submit, flush, start and stop; the audio
// thread calls render. Nothing blocks on either side: the queue is a
// single-producer ring published with acquire/release, the control state is
// atomic, and every sample is read with loadSample because the engine keeps
// writing blocks into the buffer while it plays.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/audio_device.h"

namespace platform {

constexpr uint32_t kLoopInfinite = 255;   // XAUDIO2_LOOP_INFINITE
constexpr uint32_t kMaxQueuedBuffers = 64;  // XAUDIO2_MAX_QUEUED_BUFFERS

class SourceVoice {
public:
    // Engine side.
    // False (and nothing queued) when the queue is full or the buffer has no
    // frames to play.
    bool submit(const SubmitBuffer& buffer);
    // Drops every queued buffer; a started voice keeps the one it is playing.
    void flush();
    void start() { running_.store(true, std::memory_order_release); }
    void stop() { running_.store(false, std::memory_order_release); }
    // While the audio side is held off (the device's lock around its
    // callback): a running voice drops its queue and the buffer it plays
    // and goes on in `buffer` at the frame it had reached. False, and
    // nothing changed, when it is stopped or plays nothing.
    bool continueIn(const SubmitBuffer& buffer);

    // Audio side: fills `frames` stereo frames of `out` (silence where
    // nothing plays).
    void render(int16_t* out, int frames);

    // Observers, safe from any thread.
    bool running() const { return running_.load(std::memory_order_acquire); }
    // Frame position inside the buffer being played.
    uint32_t position() const { return position_.load(std::memory_order_relaxed); }
    // Frames taken from buffers since the voice was made (SamplesPlayed).
    uint64_t framesPlayed() const { return framesPlayed_.load(std::memory_order_relaxed); }
    // Buffers submitted and not yet finished or flushed, as last seen by
    // the audio side (BuffersQueued).
    uint32_t buffersQueued() const;

private:
    struct Current {
        const int16_t* samples = nullptr;
        uint32_t pos = 0, playEnd = 0, loopBegin = 0, loopEnd = 0, loopsLeft = 0;
    };
    void applyFlush();
    bool beginNext();

    SubmitBuffer slots_[kMaxQueuedBuffers];
    std::atomic<uint32_t> tail_{0};  // written by the engine side
    std::atomic<uint32_t> head_{0};  // written by the audio side
    // Flush request: (tail at the flush << 1) | keep-current.
    std::atomic<uint64_t> flushRequest_{0};
    std::atomic<bool> running_{false};
    std::atomic<uint32_t> position_{0};
    std::atomic<uint64_t> framesPlayed_{0};

    // Audio side only.
    Current cur_;
    bool haveCurrent_ = false;
    uint32_t dropBelow_ = 0;
    uint64_t flushSeen_ = 0;
};

}  // namespace platform
