#include "platform/sdl/sdl_audio_device.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {
// The sound libraries under SDL (ALSA above all) print their complaints to
// stderr when there is no sound card; a missing device is not worth a word,
// so stderr is parked on /dev/null while the device is looked for.
struct QuietStderr {
    int saved = -1;
    QuietStderr() {
        int null = ::open("/dev/null", O_WRONLY);
        if (null < 0) return;
        saved = dup(2);
        dup2(null, 2);
        close(null);
    }
    ~QuietStderr() {
        if (saved < 0) return;
        dup2(saved, 2);
        close(saved);
    }
};
}  // namespace

std::unique_ptr<SdlAudioDevice> SdlAudioDevice::open() {
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    std::unique_ptr<SdlAudioDevice> device(new SdlAudioDevice());
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 441;
    want.callback = &SdlAudioDevice::callback;
    want.userdata = device.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware takes and
    // calls back with exactly the format and size asked for.
    device->id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device->id_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    device->callbackFrames_ = have.samples;
    // The SDL device runs from now on; the voice itself stays stopped until
    // start() and plays silence until then.
    SDL_PauseAudioDevice(device->id_, 0);
    return device;
}

SdlAudioDevice::~SdlAudioDevice() {
    if (id_) SDL_CloseAudioDevice(id_);
}

bool SdlAudioDevice::continueIn(const SubmitBuffer& buffer) {
    SDL_LockAudioDevice(id_);
    bool ok = voice_.continueIn(buffer);
    SDL_UnlockAudioDevice(id_);
    return ok;
}

void SdlAudioDevice::callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlAudioDevice*>(user);
    self->voice_.render(reinterpret_cast<int16_t*>(stream), len / 4);
}

}  // namespace platform
