// The audio seam: one source voice playing one submitted 16-bit stereo
// 44.1 kHz buffer from a frame position, on the device's own thread.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

struct SubmitBuffer {
    const uint8_t* audioData = nullptr;
    uint32_t audioBytes = 0;
    uint32_t playBegin = 0;   // frames
    uint32_t playLength = 0;  // frames; 0 means to the end
    uint32_t loopBegin = 0;
    uint32_t loopLength = 0;
    uint32_t loopCount = 0;
    bool endOfStream = false;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual void stop() = 0;
    virtual void flushSourceBuffers() = 0;
    virtual void submitSourceBuffer(const SubmitBuffer& buffer) = 0;
    virtual void start() = 0;
    // The voice, playing, goes on in `buffer` at the frame it has reached in
    // the buffer it plays (buffer.playBegin is not looked at), with no
    // frame left out or played twice: the buffer it leaves and `buffer`
    // must hold the same samples around there. False, and nothing changed,
    // when the device cannot tell that frame or nothing plays; the caller
    // then restarts the voice where it reckons it is.
    virtual bool continueIn(const SubmitBuffer& buffer) { return false; }
};

}  // namespace platform
