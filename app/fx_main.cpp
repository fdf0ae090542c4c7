// The player: the presentation in a full-screen window, with the music
// played through SDL's audio device. With arguments, the authoring player:
// fx [PROJECT.fxp | STREAM] [--from T] [--loop A:B] [--window WxH] [--verbose]
// [--watch]; fx --help prints the usage and the keys.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/reload.h"
#include "app/startup.h"
#include "platform/gl/gl_context.h"
#include "platform/sdl/sdl_audio_device.h"
#include "platform/sdl/sdl_window.h"
#include "timeline/printable.h"
#include "text/tool_stream.h"

namespace {

class SdlPlatform : public PlatformFactory {
public:
    PlayerOptions options;
    std::vector<uint8_t> input;  // the stream of a project text or stream file
    AssemblySources sources;     // the files it was made from

    platform::Window* createWindow() override {
        window_ = platform::SdlWindow::create(&windowError_, options.width, options.height);
        return window_.get();
    }
    std::string windowError() override { return windowError_; }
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
    EmbeddedStream projectStream() override {
        if (options.input) return {input.data(), input.size()};
        return embeddedStream();
    }
    void beginWatch() override { watchBegin(options.input, input, sources, &readPlayerInput); }

private:
    std::unique_ptr<platform::SdlWindow> window_;
    std::string windowError_;
    platform::SdlCounter counter_;
    std::unique_ptr<platform::SdlAudioDevice> audio_;
};

}  // namespace

int main(int argc, char** argv) {
    // Everything lives until the process ends; leave without running
    // destructors, which would free the playback buffer under the audio
    // thread that is still reading it.
    auto* platform = new SdlPlatform();
    std::string error;
    if (!parsePlayerOptions(argc, argv, platform->options, error)) {
        std::fprintf(stderr, "fx: %s\n%s", printable(error).c_str(), kPlayerUsage);
        return 2;
    }
    if (platform->options.help) {
        // Asked for: standard output, and an exit code that tells whether
        // it got there.
        std::fputs(kPlayerUsage, stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "fx: the help could not be written to standard output\n");
            return 1;
        }
        return 0;
    }
    if (platform->options.input && !readPlayerInput(platform->options.input, platform->input, error, &platform->sources)) {
        std::fprintf(stderr, "%s\n", printable(error, true).c_str());
        return 1;
    }
    int code = fxStartup(*platform, argc > 1 ? &platform->options : nullptr);
    std::fflush(nullptr);
    std::_Exit(code);
}
