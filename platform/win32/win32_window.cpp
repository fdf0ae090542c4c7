/*
 * Creates the window, carries messages between Win32 and platform::Message, and reads the
 * performance counter. peekMessage keeps the full record in last_, because Message has no room for
 * the window handle, time and point that dispatchMessage should pass on. A close request travels
 * through dispatchMessage to fxWindowProcedure, and the quit message posted there comes back from
 * a later peekMessage.
 */
#include "platform/win32/win32_window.h"

namespace platform {

LRESULT CALLBACK fxWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        // DefWindowProcA would destroy the window on this message, so it is not called and the
        // handle stays usable.
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

std::unique_ptr<Win32Window> Win32Window::create(int width, int height) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA wc{};
    // The structure's own size (80 bytes in a 64-bit program; 48 is the
    // 32-bit size, which a 64-bit RegisterClassExA refuses).
    wc.cbSize = sizeof(WNDCLASSEXA);
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = fxWindowProcedure;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = instance;
    wc.hIcon = nullptr;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // Win32 takes a system colour as a brush only with 1 added to its index, which keeps 0 free
    // for no brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOWFRAME + 1));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = "fx";
    wc.hIconSm = nullptr;
    // The result can be ignored: a class left by an earlier create still serves, and without any
    // class CreateWindowExA fails below.
    RegisterClassExA(&wc);

    if (width > 0 && height > 0) {
        RECT rect = {0, 0, width, height};
        // Grows the rectangle by the borders and title bar around the wanted client area. Left and
        // top become negative, so the outer size has to be taken as differences.
        AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, FALSE, 0);
        HWND hwnd = CreateWindowExA(0, "fx", "fx", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, 0,
                                    rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, instance,
                                    nullptr);
        if (!hwnd) return nullptr;
        ShowWindow(hwnd, SW_SHOWNORMAL);
        UpdateWindow(hwnd);
        return std::unique_ptr<Win32Window>(new Win32Window(hwnd));
    }
    HWND hwnd = CreateWindowExA(0, "fx", "fx", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, 0,
                                CW_USEDEFAULT, 0, nullptr, nullptr, instance, nullptr);
    if (!hwnd) return nullptr;
    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    UpdateWindow(hwnd);
    return std::unique_ptr<Win32Window>(new Win32Window(hwnd));
}

void Win32Window::setTitle(const char* text) { SetWindowTextA(hwnd_, text); }

void Win32Window::clientSize(int& width, int& height) {
    RECT r{};
    GetClientRect(hwnd_, &r);
    width = r.right - r.left;
    height = r.bottom - r.top;
}

void Win32Window::messageBox(const char* text, const char* caption) { MessageBoxA(hwnd_, text, caption, MB_OK); }

void Win32Window::showCursor(bool show) { ShowCursor(show ? TRUE : FALSE); }

bool Win32Window::peekMessage(Message& msg) {
    // The null handle also lets through messages that belong to no window.
    if (!PeekMessageA(&last_, nullptr, 0, 0, PM_REMOVE)) return false;
    msg.message = last_.message;
    msg.wParam = uint64_t(last_.wParam);
    msg.lParam = int64_t(last_.lParam);
    return true;
}

void Win32Window::dispatchMessage(const Message& msg) {
    // The message just peeked goes out as Windows gave it (window handle,
    // time, point); any other is sent to this window.
    MSG m = last_;
    // The three fields are all the caller can hand back, so equality with last_ is what identifies
    // the peeked message.
    if (m.message != msg.message || uint64_t(m.wParam) != msg.wParam || int64_t(m.lParam) != msg.lParam) {
        m = MSG{};
        m.hwnd = hwnd_;
        m.message = msg.message;
        m.wParam = WPARAM(msg.wParam);
        m.lParam = LPARAM(msg.lParam);
    }
    // For a key press that yields a character this posts WM_CHAR, which a later peekMessage picks
    // up.
    TranslateMessage(&m);
    DispatchMessageA(&m);
}

// Asks for the key itself and not the message queue, so a press can show before its message is
// peeked.
int16_t Win32Window::escapeKeyState() { return GetAsyncKeyState(VK_ESCAPE); }

bool QpcCounter::frequency(int64_t& ticksPerSecond) {
    LARGE_INTEGER f{};
    BOOL ok = QueryPerformanceFrequency(&f);
    ticksPerSecond = f.QuadPart;
    // ticksPerSecond is written even on failure, so the caller must go by the result before
    // dividing by it.
    return ok && f.QuadPart > 0;
}

int64_t QpcCounter::now() {
    LARGE_INTEGER c{};
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

}  // namespace platform
