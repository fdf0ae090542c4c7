// The page's audio ring (platform/web/web_audio_device.*), with the
// worklet's side played here as fx-worklet.js plays it: quanta of 128
// frames, what is there of them when the ring runs short.
#include <gtest/gtest.h>

#include <vector>

#include "platform/web/web_audio_device.h"

namespace {

using platform::SubmitBuffer;
using platform::WebAudioDevice;

uint32_t fnv(uint32_t d, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) d = (d ^ b[i]) * 16777619u;
    return d;
}

// The worklet: takes up to `frames` frames from the ring.
struct Worklet {
    explicit Worklet(WebAudioDevice& d) : device(d) {}
    WebAudioDevice& device;
    std::vector<int16_t> heard;
    uint32_t digest = 2166136261u;

    void quantum(uint32_t frames = 128) {
        uint32_t written = device.writtenIndex()->load(std::memory_order_acquire);
        uint32_t played = device.playedIndex()->load(std::memory_order_relaxed);
        uint32_t take = std::min(written - played, frames);
        for (uint32_t i = 0; i < take; ++i) {
            uint32_t at = (played + i) % WebAudioDevice::kRingFrames;
            int16_t lr[2] = {device.ringSamples()[2 * at], device.ringSamples()[2 * at + 1]};
            heard.insert(heard.end(), lr, lr + 2);
            digest = fnv(digest, lr, sizeof lr);
        }
        device.playedIndex()->store(played + take, std::memory_order_release);
    }
};

// A buffer of distinct frames (i, ~i) and the voice playing it.
struct Playing {
    std::vector<int16_t> samples;
    explicit Playing(WebAudioDevice& d, int frames) {
        for (int i = 0; i < frames; ++i) {
            samples.push_back(int16_t(i));
            samples.push_back(int16_t(~i));
        }
        SubmitBuffer b;
        b.audioData = reinterpret_cast<const uint8_t*>(samples.data());
        b.audioBytes = uint32_t(samples.size() * 2);
        b.endOfStream = true;
        d.submitSourceBuffer(b);
        d.start();
    }
};

TEST(WebAudioRing, EveryFrameReachesTheWorkletOnceInOrderAcrossWraps) {
    // Fills at the page's frames between quanta of the worklet, at several
    // paces: a frame per 6 quanta (60 Hz), late frames, a frame per quantum.
    for (int quantaPerFill : {1, 6, 13, 40}) {
        WebAudioDevice device;
        Playing playing(device, 200000);
        Worklet worklet(device);
        for (int q = 0; q < 1200; ++q) {
            if (q % quantaPerFill == 0) device.fill();
            worklet.quantum();
        }
        // Drain: no more writes, the worklet plays what is there.
        device.hold(true);
        for (int q = 0; q < 100; ++q) worklet.quantum();
        const size_t frames = worklet.heard.size() / 2;
        ASSERT_EQ(frames, device.chunks() * WebAudioDevice::kChunkFrames) << quantaPerFill;
        ASSERT_GT(frames, size_t(WebAudioDevice::kRingFrames) * 2) << "the ring wrapped";
        EXPECT_EQ(worklet.digest, device.digest()) << quantaPerFill;
        for (size_t i = 0; i < frames && i < 200000; ++i) {
            ASSERT_EQ(worklet.heard[2 * i], int16_t(i)) << "frame " << i << ", " << quantaPerFill;
            ASSERT_EQ(worklet.heard[2 * i + 1], int16_t(~i)) << "frame " << i << ", " << quantaPerFill;
        }
    }
}

TEST(WebAudioRing, KeepsToItsTargetAheadOfWhatWasPlayed) {
    WebAudioDevice device;
    Playing playing(device, 50000);
    Worklet worklet(device);
    auto ahead = [&] {
        return device.writtenIndex()->load() - device.playedIndex()->load();
    };
    const uint32_t target = WebAudioDevice::kTargetFrames, chunk = WebAudioDevice::kChunkFrames;
    EXPECT_EQ(device.fill(), int((target + chunk - 1) / chunk));
    EXPECT_GE(ahead(), target);
    EXPECT_LT(ahead(), target + chunk);
    EXPECT_EQ(device.fill(), 0) << "full: nothing more";
    worklet.quantum(300);
    EXPECT_EQ(device.fill(), 1);
    // Held, nothing is written however far the worklet plays.
    device.hold(true);
    for (int q = 0; q < 40; ++q) worklet.quantum();
    EXPECT_EQ(device.fill(), 0);
    EXPECT_EQ(ahead(), 0u);
    device.hold(false);
    EXPECT_GT(device.fill(), 0);
    // A stopped voice fills the ring with silence.
    device.stop();
    for (int q = 0; q < 40; ++q) worklet.quantum();
    ASSERT_EQ(ahead(), 0u);
    size_t before = worklet.heard.size();
    EXPECT_GT(device.fill(), 0);
    for (int q = 0; q < 40; ++q) worklet.quantum();
    ASSERT_GT(worklet.heard.size(), before);
    for (size_t i = before; i < worklet.heard.size(); ++i) ASSERT_EQ(worklet.heard[i], 0) << i;
}

}  // namespace
