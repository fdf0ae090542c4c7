// The audio device on SDL2: one source voice whose buffer SDL's audio thread
// plays, 44.1 kHz 16-bit stereo, in callbacks of 441 frames (10 ms). Larger
// ones would read ahead into blocks the engine has not written yet; and
// SDL's dummy and disk drivers pace themselves by whole milliseconds per
// callback, so with 512 frames (11.6 ms, slept as 11) they would run 5 %
// fast and soon play ahead of every block the engine writes.
#pragma once
#include <SDL.h>

#include <memory>

#include "platform/audio_device.h"
#include "platform/source_voice.h"

namespace platform {

class SdlAudioDevice : public AudioDevice {
public:
    // Opens the default output device (or the one SDL_AUDIODRIVER picks),
    // stopped. nullptr when there is none or it cannot be opened.
    static std::unique_ptr<SdlAudioDevice> open();
    ~SdlAudioDevice() override;

    void stop() override { voice_.stop(); }
    void flushSourceBuffers() override { voice_.flush(); }
    void submitSourceBuffer(const SubmitBuffer& buffer) override { voice_.submit(buffer); }
    void start() override { voice_.start(); }
    // Between two callbacks (SDL's lock on the device).
    bool continueIn(const SubmitBuffer& buffer) override;

    const SourceVoice& voice() const { return voice_; }
    // Frames per callback that SDL granted.
    int callbackFrames() const { return callbackFrames_; }

private:
    SdlAudioDevice() = default;
    static void callback(void* user, Uint8* stream, int len);

    SourceVoice voice_;
    SDL_AudioDeviceID id_ = 0;
    int callbackFrames_ = 0;
};

}  // namespace platform
