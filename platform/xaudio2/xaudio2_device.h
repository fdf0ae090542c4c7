// XAudio2 2.8 behind the audio seam: the engine (XAudio2Create, taken by
// ordinal 1 from XAudio2_8.dll at run time, so the program also starts
// where the library is missing), a mastering voice on the default device
// and one 44.1 kHz 16-bit stereo source voice.
#pragma once
#include <windows.h>

#include <memory>

#include "platform/audio_device.h"

struct IXAudio2;
struct IXAudio2MasteringVoice;
struct IXAudio2SourceVoice;

namespace platform {

class XAudio2Device : public AudioDevice {
public:
    // nullptr when the library, the engine or either voice cannot be had
    // (some implementations hand back a null voice with a success code):
    // the music is then not heard.
    static std::unique_ptr<XAudio2Device> open();

    void stop() override;
    void flushSourceBuffers() override;
    void submitSourceBuffer(const SubmitBuffer& buffer) override;
    void start() override;

    // Frames the voice has played since it was made (XAUDIO2_VOICE_STATE).
    uint64_t samplesPlayed();

private:
    XAudio2Device() = default;
    HMODULE library_ = nullptr;
    IXAudio2* engine_ = nullptr;
    IXAudio2MasteringVoice* master_ = nullptr;
    IXAudio2SourceVoice* voice_ = nullptr;
};

}  // namespace platform
