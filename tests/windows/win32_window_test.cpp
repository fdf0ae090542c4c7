// The Win32 pieces: the window class and window, the window procedure and
// message pump as the main loop uses them, titles, the module's resources
// and the performance counter.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/resource_stream.h"
#include "platform/win32/win32_window.h"
#include "timeline/stream.h"

namespace {

// One window for the whole suite, as the player makes exactly one (under
// wine it needs a display).
platform::Win32Window* window() {
    static std::unique_ptr<platform::Win32Window> w = platform::Win32Window::create();
    static DWORD error = w ? 0 : GetLastError();
    if (!w) ADD_FAILURE() << "CreateWindowExA failed: error " << error;
    return w.get();
}

// Takes every waiting message, dispatching all but WM_QUIT, as the main
// loop does; returns what was taken.
std::vector<platform::Message> pump(platform::Win32Window& w) {
    std::vector<platform::Message> taken;
    platform::Message m;
    while (w.peekMessage(m)) {
        taken.push_back(m);
        if (m.message == platform::kMsgQuit) break;
        w.dispatchMessage(m);
    }
    return taken;
}

bool tookQuit(const std::vector<platform::Message>& taken, uint64_t* wParam = nullptr) {
    for (const auto& m : taken)
        if (m.message == platform::kMsgQuit) {
            if (wParam) *wParam = m.wParam;
            return true;
        }
    return false;
}

}  // namespace

TEST(Win32Window, ClassAndWindowAsRegistered) {
    ASSERT_TRUE(window());
    HWND hwnd = window()->handle();
    ASSERT_TRUE(IsWindow(hwnd));
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    ASSERT_TRUE(GetClassInfoExA(GetModuleHandleA(nullptr), "fx", &wc));
    EXPECT_EQ(wc.style, UINT(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW));
    EXPECT_EQ(wc.lpfnWndProc, &platform::fxWindowProcedure);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(wc.hbrBackground), 7);
    EXPECT_EQ(wc.cbClsExtra, 0);
    EXPECT_EQ(wc.cbWndExtra, 0);
    LONG style = GetWindowLongA(hwnd, GWL_STYLE);
    EXPECT_EQ(style & (WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
    char title[64] = {};
    GetWindowTextA(hwnd, title, sizeof title);
    EXPECT_STREQ(title, "fx");
    pump(*window());
}

TEST(Win32Window, CloseBecomesQuitWithCodeZeroAndTheWindowStays) {
    ASSERT_TRUE(window());
    platform::Win32Window& w = *window();
    pump(w);
    ASSERT_TRUE(PostMessageA(w.handle(), WM_CLOSE, 0, 0));
    std::vector<platform::Message> taken = pump(w);
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.front().message, platform::kMsgClose);
    // The quit message may come in the same pump or the next one.
    if (!tookQuit(taken)) {
        std::vector<platform::Message> more = pump(w);
        taken.insert(taken.end(), more.begin(), more.end());
    }
    uint64_t code = 99;
    ASSERT_TRUE(tookQuit(taken, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(IsWindow(w.handle()));
}

TEST(Win32Window, OtherMessagesGetOnlyTheDefaultProcessing) {
    ASSERT_TRUE(window());
    platform::Win32Window& w = *window();
    pump(w);
    struct Case { UINT message; WPARAM wParam; LPARAM lParam; };
    const Case cases[] = {{WM_PAINT, 0, 0}, {WM_KEYDOWN, VK_ESCAPE, 1}, {WM_USER + 7, 3, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(platform::fxWindowProcedure(w.handle(), c.message, c.wParam, c.lParam),
                  DefWindowProcA(w.handle(), c.message, c.wParam, c.lParam))
            << "message " << c.message;
        EXPECT_FALSE(tookQuit(pump(w))) << "message " << c.message;
    }
    // Nor does the window's end quit: only a close request does.
    EXPECT_EQ(platform::fxWindowProcedure(w.handle(), WM_DESTROY, 0, 0), 0);
    EXPECT_FALSE(tookQuit(pump(w)));
    EXPECT_EQ(platform::fxWindowProcedure(w.handle(), WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(tookQuit(pump(w)));
}

TEST(Win32Window, TitlesAndClientSize) {
    ASSERT_TRUE(window());
    platform::Win32Window& w = *window();
    for (const char* text : {"Precalcing 42%", "vs fail", ""}) {
        w.setTitle(text);
        char title[64] = {1};
        GetWindowTextA(w.handle(), title, sizeof title);
        EXPECT_STREQ(title, text);
    }
    int width = -1, height = -1;
    w.clientSize(width, height);
    RECT r{};
    GetClientRect(w.handle(), &r);
    EXPECT_EQ(width, r.right - r.left);
    EXPECT_EQ(height, r.bottom - r.top);
    w.setTitle("fx");
}

TEST(ModuleResource, FindsItsBytesAndNothingElse) {
    std::ifstream in(FX_SOURCE_DIR "/tests/windows/noise_delay.fxp", std::ios::binary);
    std::vector<uint8_t> want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(want.empty());
    EmbeddedStream s = platform::moduleResource(107, "RAW");
    ASSERT_NE(s.data, nullptr);
    ASSERT_EQ(s.size, want.size());
    EXPECT_EQ(std::vector<uint8_t>(s.data, s.data + s.size), want);

    for (auto [id, type] : {std::pair<int, const char*>{108, "RAW"}, {107, "RCDATA"}, {107, "RAWX"}}) {
        EmbeddedStream none = platform::moduleResource(id, type);
        EXPECT_EQ(none.data, nullptr) << id << " " << type;
        EXPECT_EQ(none.size, 0u) << id << " " << type;
    }
}

TEST(QpcCounter, RunsForwardAtItsFrequency) {
    platform::QpcCounter c;
    int64_t f = 0;
    ASSERT_TRUE(c.frequency(f));
    EXPECT_GT(f, 1000);
    int64_t a = c.now();
    Sleep(20);
    int64_t b = c.now();
    // At least the time slept; generous above, the machine may be busy.
    EXPECT_GE(b - a, f * 15 / 1000);
    EXPECT_LT(b - a, f * 10);
}
