// The player on Windows: the Win32 window, Direct3D 11 on it, the
// performance counter, XAudio2, and the stream from resource RAW 107.
#include <windows.h>

#include <cstdio>
#include <memory>

#include "app/startup.h"
#include "platform/d3d11/d3d11_device.h"
#include "platform/win32/win32_window.h"
#include "platform/xaudio2/xaudio2_device.h"

namespace {

class Win32Platform : public PlatformFactory {
public:
    platform::Window* createWindow() override {
        window_ = platform::Win32Window::create();
        return window_.get();
    }
    gfx::Device* createGraphicsDevice(platform::Window&) override {
        int w = 0, h = 0;
        window_->clientSize(w, h);
        return gfx::createD3D11Device(window_->handle(), w, h, nullptr);
    }
    platform::Counter* counter() override { return &counter_; }
    platform::AudioDevice* openAudio() override {
        audio_ = platform::XAudio2Device::open();
        return audio_.get();
    }
    EmbeddedStream projectStream() override { return embeddedStream(); }

private:
    std::unique_ptr<platform::Win32Window> window_;
    platform::QpcCounter counter_;
    std::unique_ptr<platform::XAudio2Device> audio_;
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Everything lives until the process ends: nothing is released, and no
    // library is asked to tear down (with a swap chain and XAudio2's
    // thread alive, wine's graphics driver faults in that teardown).
    auto* platform = new Win32Platform();
    int code = fxStartup(*platform);
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(code));
    return code;
}
