/*
 * Keeps the ring filled ahead of the worklet: each chunk is rendered, copied into the ring and
 * added to the digest before its frame count is published, so a reader that acquires the count
 * finds those frames complete.
 */
#include "platform/web/web_audio_device.h"

#include <cstring>

namespace platform {

WebAudioDevice::WebAudioDevice() : ring_(new int16_t[size_t(kRingFrames) * 2]()) {}

int WebAudioDevice::fill() {
    if (held_) return 0;
    int n = 0;
    int16_t chunk[kChunkFrames * 2];
    for (;;) {
        uint32_t written = written_.load(std::memory_order_relaxed);
        uint32_t ahead = written - played_.load(std::memory_order_acquire);
        // From an empty ring the gap runs 0, 441, 882, 1323, 1764, so one call writes four chunks
        // and the fifth test ends it.
        if (ahead >= kTargetFrames || ahead + kChunkFrames > kRingFrames) break;
        voice_.render(chunk, int(kChunkFrames));
        for (uint32_t i = 0; i < kChunkFrames; ++i) {
            uint32_t at = (written + i) % kRingFrames;
            ring_[2 * at] = chunk[2 * i];
            ring_[2 * at + 1] = chunk[2 * i + 1];
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(chunk);
        for (size_t i = 0; i < sizeof chunk; ++i) digest_ = (digest_ ^ bytes[i]) * 16777619u;
        ++chunks_;
        written_.store(written + kChunkFrames, std::memory_order_release);
        ++n;
    }
    return n;
}

}  // namespace platform
