// The window seam: the one window, its messages, keys, cursor, title and
// message boxes, as the host shell and the renderer use them.
#pragma once
#include <cstdint>

namespace platform {

// Message identifiers the program cares about (Win32 values).
constexpr uint32_t kMsgClose = 0x0010;    // WM_CLOSE
constexpr uint32_t kMsgQuit = 0x0012;     // WM_QUIT
constexpr uint32_t kMsgKeyDown = 0x0100;  // WM_KEYDOWN
constexpr uint32_t kVkEscape = 0x1B;

struct Message {
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
};

class Window {
public:
    virtual ~Window() = default;
    virtual void setTitle(const char* text) = 0;
    // Client area of the (maximized) window, in pixels.
    virtual void clientSize(int& width, int& height) = 0;
    // A modal message box with an OK button; caption may be empty.
    virtual void messageBox(const char* text, const char* caption) = 0;
    virtual void showCursor(bool show) = 0;
    // Takes the next waiting message off the queue (PeekMessage with PM_REMOVE).
    virtual bool peekMessage(Message& msg) = 0;
    // Translate and dispatch one message to the window procedure; a close
    // request posts the quit message (wParam 0).
    virtual void dispatchMessage(const Message& msg) = 0;
    // GetAsyncKeyState(VK_ESCAPE): bit 15 down now, bit 0 pressed since the last query.
    virtual int16_t escapeKeyState() = 0;
};

// The one window; owner of message boxes and carrier of the title texts.
extern Window* mainWindow;

// A window that shows nothing: keeps the title, answers no messages.
// Used by the offline tools and by tests, which can watch the titles.
class HeadlessWindow : public Window {
public:
    using TitleHook = void (*)(const char* title, void* user);
    int width = 1280, height = 720;
    char title[256] = "fx";
    TitleHook onTitle = nullptr;
    void* onTitleUser = nullptr;
    void (*onMessageBox)(const char* text, const char* caption) = nullptr;

    void setTitle(const char* text) override;
    void clientSize(int& w, int& h) override { w = width; h = height; }
    void messageBox(const char* text, const char* caption) override;
    void showCursor(bool) override {}
    bool peekMessage(Message&) override { return false; }
    void dispatchMessage(const Message&) override {}
    int16_t escapeKeyState() override { return 0; }
};

}  // namespace platform
