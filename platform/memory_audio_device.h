// An audio device that plays into memory: it records every call made on it
// and, on request, what it would have played.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio_device.h"

namespace platform {

class MemoryAudioDevice : public AudioDevice {
public:
    // One entry per call: "stop", "flush", "submit", "start".
    std::vector<std::string> calls;
    std::vector<SubmitBuffer> submits;  // buffer descriptions queued since the last flush
    bool started = false;

    void stop() override;
    void flushSourceBuffers() override;
    void submitSourceBuffer(const SubmitBuffer& buffer) override;
    void start() override;

    // Bytes the voice would play first: `frames` stereo frames from the play
    // position of the last submitted buffer (fewer at the buffer's end).
    std::vector<uint8_t> played(uint32_t frames) const;
};

}  // namespace platform
