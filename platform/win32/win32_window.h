// The window on Win32: the class "fx", one overlapping window shown
// maximized, its message pump and window procedure, the Escape key, cursor,
// title and message boxes; and the performance counter.
#pragma once
#include <windows.h>

#include <memory>

#include "platform/counter.h"
#include "platform/window.h"

namespace platform {

// WM_CLOSE posts the quit message (code 0) and leaves the window standing;
// every other message gets the default processing.
LRESULT CALLBACK fxWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

class Win32Window : public Window {
public:
    // Registers the class and creates, shows and updates the window;
    // nullptr when CreateWindowExA gives no handle.
    // With a width and height, a normal window of that client size instead
    // of the maximized one.
    static std::unique_ptr<Win32Window> create(int width = 0, int height = 0);

    HWND handle() const { return hwnd_; }

    void setTitle(const char* text) override;
    void clientSize(int& width, int& height) override;
    void messageBox(const char* text, const char* caption) override;
    void showCursor(bool show) override;
    bool peekMessage(Message& msg) override;
    void dispatchMessage(const Message& msg) override;
    int16_t escapeKeyState() override;

private:
    explicit Win32Window(HWND hwnd) : hwnd_(hwnd) {}
    HWND hwnd_;
    MSG last_{};  // the record PeekMessageA last filled
};

class QpcCounter : public Counter {
public:
    bool frequency(int64_t& ticksPerSecond) override;
    int64_t now() override;
};

}  // namespace platform
