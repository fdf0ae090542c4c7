// The player on Windows: the Win32 window, Direct3D 11 on it, the
// performance counter, XAudio2, and the stream from resource RAW 107.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/player_entry.h"
#include "platform/d3d11/d3d11_device.h"
#include "platform/win32/win32_window.h"
#include "platform/xaudio2/xaudio2_device.h"

namespace {

// The system's text for an error code, without its line break.
std::string systemMessage(DWORD code) {
    char text[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s.empty() ? "error " + std::to_string(code) : s;
}

class Win32Platform : public PlayerPlatform {
public:
    platform::Window* createWindow() override {
        window_ = platform::Win32Window::create(options.width, options.height);
        if (!window_) windowError_ = systemMessage(GetLastError());
        return window_.get();
    }
    std::string windowError() override { return windowError_; }
    // A GUI program has no console to print to: problems with the
    // arguments or the input, and the help, are shown in a message box.
    void tellError(const std::string& text) override { MessageBoxA(nullptr, text.c_str(), "fx", MB_OK); }
    void tellUsageError(const std::string& text) override { tellError(text); }
    int showHelp() override {
        MessageBoxA(nullptr, kPlayerUsage, "fx", MB_OK);
        return 0;
    }
    gfx::Device* createGraphicsDevice(platform::Window&) override {
        int w = 0, h = 0;
        window_->clientSize(w, h);
        device_ = gfx::createD3D11Device(window_->handle(), w, h, nullptr, options.width > 0);
        return device_;
    }
    gfx::Device* device() const { return device_; }
    platform::Counter* counter() override { return &counter_; }
    platform::AudioDevice* openAudio() override {
        audio_ = platform::XAudio2Device::open();
        return audio_.get();
    }

private:
    std::unique_ptr<platform::Win32Window> window_;
    std::string windowError_;
    platform::QpcCounter counter_;
    std::unique_ptr<platform::XAudio2Device> audio_;
    gfx::Device* device_ = nullptr;
};

// With FX_EXIT_REPORT naming a file, the code the program ends with is
// written there as "exit CODE" just before the process ends: a check under
// wine can tell our exit from what the process teardown does after it.
// Without the variable nothing is written.
void reportExit(int code) {
    const wchar_t* path = _wgetenv(L"FX_EXIT_REPORT");
    if (!path || !*path) return;
    if (FILE* f = _wfopen(path, L"wb")) {
        std::fprintf(f, "exit %d\n", code);
        std::fclose(f);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Everything lives until the process ends: nothing is released, and no
    // library is asked to tear down (with a swap chain and XAudio2's
    // thread alive, wine's graphics driver faults in that teardown).
    auto* platform = new Win32Platform();
    int code = runPlayer(*platform, __argc, __argv);
    // The device may still be carrying out the last frames on a thread of
    // its own (wine's Direct3D does): let it finish them, so that ending the
    // process does not pull its libraries away from under a draw.
    if (platform->device()) gfx::finishD3D11Device(platform->device(), 2000);
    std::fflush(nullptr);
    reportExit(code);
    TerminateProcess(GetCurrentProcess(), UINT(code));
    return code;
}
