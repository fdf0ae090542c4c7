// The player: the presentation in a full-screen window, with the music
// played through SDL's audio device.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/startup.h"
#include "platform/gl/gl_context.h"
#include "platform/sdl/sdl_audio_device.h"
#include "platform/sdl/sdl_window.h"

namespace {

class SdlPlatform : public PlatformFactory {
public:
    platform::Window* createWindow() override {
        window_ = platform::SdlWindow::create(nullptr);
        return window_.get();
    }
    gfx::Device* createGraphicsDevice(platform::Window&) override {
        if (!window_->glContext()) return nullptr;
        int w = 0, h = 0;
        window_->clientSize(w, h);
        std::string error;
        gfx::Device* device = gfx::createGLDevice(w, h, &platform::SdlWindow::swap, window_.get(), &error);
        if (!device) std::fprintf(stderr, "fx: %s\n", error.c_str());
        return device;
    }
    platform::Counter* counter() override { return &counter_; }
    platform::AudioDevice* openAudio() override {
        audio_ = platform::SdlAudioDevice::open();
        return audio_.get();
    }
    EmbeddedStream projectStream() override { return embeddedStream(); }

private:
    std::unique_ptr<platform::SdlWindow> window_;
    platform::SdlCounter counter_;
    std::unique_ptr<platform::SdlAudioDevice> audio_;
};

}  // namespace

int main() {
    // Everything lives until the process ends; leave without running
    // destructors, which would free the playback buffer under the audio
    // thread that is still reading it.
    auto* platform = new SdlPlatform();
    int code = fxStartup(*platform);
    std::fflush(nullptr);
    std::_Exit(code);
}
