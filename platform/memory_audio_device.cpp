/*
 * Logs each playback call by name and keeps the submitted buffers until the next flush; played()
 * then reads samples out of the newest one.
 */
#include "platform/memory_audio_device.h"

#include <algorithm>

#include "music/samples.h"

namespace platform {

void MemoryAudioDevice::stop() {
    calls.push_back("stop");
    started = false;
}

void MemoryAudioDevice::flushSourceBuffers() {
    calls.push_back("flush");
    submits.clear();
}

void MemoryAudioDevice::submitSourceBuffer(const SubmitBuffer& buffer) {
    calls.push_back("submit");
    submits.push_back(buffer);
}

void MemoryAudioDevice::start() {
    calls.push_back("start");
    started = true;
}

// A frame is 4 bytes: two 16-bit channels. With 4000 bytes and playBegin 990, begin is 3960, so
// asking for 441 frames yields only 40 bytes.
std::vector<uint8_t> MemoryAudioDevice::played(uint32_t frames) const {
    std::vector<uint8_t> out;
    if (submits.empty()) return out;
    const SubmitBuffer& b = submits.back();
    uint64_t begin = uint64_t(b.playBegin) * 4;
    if (!b.audioData || begin >= b.audioBytes) return out;
    uint64_t bytes = std::min<uint64_t>(uint64_t(frames) * 4, b.audioBytes - begin);
    out.resize(size_t(bytes));
    const int16_t* src = reinterpret_cast<const int16_t*>(b.audioData + begin);
    for (size_t i = 0; i < bytes / 2; ++i) {
        int16_t v = loadSample(src + i);
        // Low byte first, whatever the host's byte order.
        out[2 * i] = uint8_t(uint16_t(v) & 0xFF);
        out[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
    }
    return out;
}

}  // namespace platform
