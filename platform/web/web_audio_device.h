// The audio device of the page: one source voice, rendered on the page's
// thread in chunks of 441 frames (10 ms, as the SDL device's callbacks) into
// a ring that an AudioWorklet (web/fx-worklet.js) plays at 44.1 kHz.
//
// The ring is in the wasm memory. Served cross-origin isolated, that memory
// is a SharedArrayBuffer the worklet reads itself; otherwise the page posts
// each chunk to the worklet as it is written (web/fx-page.js). Either way
// the indices are counts of frames since the device was made: the engine
// side writes `written`, the worklet side `played`, each published with a
// release store and read with an acquire load.
//
// fill() keeps the ring at kTargetFrames ahead of what was played, at most:
// the voice reads the playback buffer no further ahead than the SDL device
// does (the engine writes three blocks, 2205 frames, ahead of the clock).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/audio_device.h"
#include "platform/source_voice.h"

namespace platform {

class WebAudioDevice : public AudioDevice {
public:
    static constexpr uint32_t kChunkFrames = 441;
    static constexpr uint32_t kRingFrames = 8192;
    static constexpr uint32_t kTargetFrames = 1764;  // 40 ms

    WebAudioDevice();

    void stop() override { voice_.stop(); }
    void flushSourceBuffers() override { voice_.flush(); }
    void submitSourceBuffer(const SubmitBuffer& buffer) override { voice_.submit(buffer); }
    void start() override { voice_.start(); }

    // Renders chunks into the ring until it holds kTargetFrames (or has no
    // room for another chunk); the number of chunks written. Nothing while
    // held.
    int fill();
    // Held, fill() writes nothing (the live-path check lets the worklet
    // drain the ring; the presentation's end keeps it silent).
    void hold(bool held) { held_ = held; }

    // What the engine side handed to the ring so far: chunks and the FNV-1a
    // digest of their bytes, in order. The worklet posts the same two for
    // what it played.
    uint64_t chunks() const { return chunks_; }
    uint32_t digest() const { return digest_; }

    // The layout the page hands to the worklet: the ring's samples (16-bit
    // stereo), its length in frames and the two indices (32-bit words).
    const int16_t* ringSamples() const { return ring_.get(); }
    std::atomic<uint32_t>* writtenIndex() { return &written_; }
    std::atomic<uint32_t>* playedIndex() { return &played_; }

    const SourceVoice& voice() const { return voice_; }

private:
    SourceVoice voice_;
    std::unique_ptr<int16_t[]> ring_;
    alignas(4) std::atomic<uint32_t> written_{0};
    alignas(4) std::atomic<uint32_t> played_{0};
    bool held_ = false;
    uint64_t chunks_ = 0;
    uint32_t digest_ = 2166136261u;
};

}  // namespace platform
