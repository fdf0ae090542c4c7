// The window seam: the one window, its messages, keys, cursor, title and
// message boxes, as the host shell and the renderer use them.
#pragma once
#include <cstdint>

namespace platform {

// Message identifiers the program cares about (Win32 values).
constexpr uint32_t kMsgClose = 0x0010;    // WM_CLOSE
constexpr uint32_t kMsgQuit = 0x0012;     // WM_QUIT
constexpr uint32_t kMsgKeyDown = 0x0100;  // WM_KEYDOWN
constexpr uint32_t kMsgKeyUp = 0x0101;    // WM_KEYUP
constexpr uint32_t kMsgChar = 0x0102;     // WM_CHAR: a UTF-16 code unit in wParam
// Mouse messages: lParam holds the client-area point as Win32 packs it
// (x in the low 16 bits, y in the next 16, each signed); wParam the MK_
// button flags. The wheel's wParam has the signed distance in its high 16
// bits (120 a notch, away from the user positive) and lParam the point.
constexpr uint32_t kMsgMouseMove = 0x0200;    // WM_MOUSEMOVE
constexpr uint32_t kMsgLButtonDown = 0x0201;  // WM_LBUTTONDOWN
constexpr uint32_t kMsgLButtonUp = 0x0202;    // WM_LBUTTONUP
constexpr uint32_t kMsgRButtonDown = 0x0204;  // WM_RBUTTONDOWN
constexpr uint32_t kMsgRButtonUp = 0x0205;    // WM_RBUTTONUP
constexpr uint32_t kMsgMButtonDown = 0x0207;  // WM_MBUTTONDOWN
constexpr uint32_t kMsgMButtonUp = 0x0208;    // WM_MBUTTONUP
constexpr uint32_t kMsgMouseWheel = 0x020A;   // WM_MOUSEWHEEL
constexpr uint32_t kMsgMouseLeave = 0x02A3;   // WM_MOUSELEAVE
constexpr int kWheelDelta = 120;              // WHEEL_DELTA
constexpr uint32_t kVkEscape = 0x1B;
constexpr uint32_t kVkTab = 0x09;

// MAKELPARAM of a point, and GET_X_LPARAM / GET_Y_LPARAM.
constexpr int64_t pointParam(int x, int y) {
    return int64_t(uint32_t(uint16_t(int16_t(x))) | (uint32_t(uint16_t(int16_t(y))) << 16));
}
constexpr int pointX(int64_t lParam) { return int16_t(uint16_t(uint64_t(lParam) & 0xFFFF)); }
constexpr int pointY(int64_t lParam) { return int16_t(uint16_t((uint64_t(lParam) >> 16) & 0xFFFF)); }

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
    // Typed text as WM_CHAR messages from now on (Win32 always makes them
    // from key messages; other windows only once asked).
    virtual void acceptText() {}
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
