#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/sdl/sdl_window.h"

namespace {

SDL_Event keyEvent(Uint32 type, SDL_Keycode key, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.sym = key;
    return e;
}

}  // namespace

// SDL events in, Win32 messages out, through SDL's own queue (offscreen
// video driver: no display needed).
TEST(SdlWindow, EventsBecomeWindowsMessages) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string error;
    auto window = platform::SdlWindow::create(&error);
    if (!window) GTEST_SKIP() << "no SDL window here: " << error;

    SDL_Event e = keyEvent(SDL_KEYDOWN, SDLK_a);
    SDL_PushEvent(&e);
    e = keyEvent(SDL_KEYDOWN, SDLK_a, 1);
    SDL_PushEvent(&e);
    e = keyEvent(SDL_KEYDOWN, SDLK_ESCAPE);
    SDL_PushEvent(&e);
    e = keyEvent(SDL_KEYUP, SDLK_ESCAPE);
    SDL_PushEvent(&e);
    e = keyEvent(SDL_KEYDOWN, SDLK_COMMA);  // the player's frame steps
    SDL_PushEvent(&e);
    e = keyEvent(SDL_KEYDOWN, SDLK_PERIOD);
    SDL_PushEvent(&e);
    e = keyEvent(SDL_KEYDOWN, SDLK_SCROLLLOCK);  // no virtual key here: no message
    SDL_PushEvent(&e);
    e = SDL_Event{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);

    struct Row { uint32_t message; uint64_t wParam; int64_t lParam; };
    const std::vector<Row> expected = {
        {platform::kMsgKeyDown, 0x41, 1},
        {platform::kMsgKeyDown, 0x41, 1 | (int64_t(1) << 30)},
        {platform::kMsgKeyDown, 0x1B, 1},
        {platform::kMsgKeyUp, 0x1B, 1 | (int64_t(3) << 30)},
        {platform::kMsgKeyDown, 0xBC, 1},  // VK_OEM_COMMA
        {platform::kMsgKeyDown, 0xBE, 1},  // VK_OEM_PERIOD
        {platform::kMsgClose, 0, 0},
        {platform::kMsgQuit, 0, 0},  // posted by the window procedure for the close
    };
    std::vector<Row> got;
    platform::Message m;
    while (window->peekMessage(m)) {
        got.push_back({m.message, m.wParam, m.lParam});
        if (m.message == platform::kMsgQuit) break;
        window->dispatchMessage(m);
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].message, expected[i].message);
        EXPECT_EQ(got[i].wParam, expected[i].wParam);
        EXPECT_EQ(got[i].lParam, expected[i].lParam);
    }
    // Escape went down and up again in that pump: only the low bit is left.
    EXPECT_EQ(window->escapeKeyState(), 1);
    EXPECT_EQ(window->escapeKeyState(), 0);

    window->setTitle("Precalcing 100%");
    EXPECT_STREQ(SDL_GetWindowTitle(window->sdlWindow()), "Precalcing 100%");
}

// The mouse and typed text as the overlay reads them: points packed as
// Win32 packs them, the wheel's notches in wParam's high word, text as
// UTF-16 code units (a character beyond the first plane as a surrogate
// pair, a broken sequence as U+FFFD).
TEST(SdlWindow, MouseAndTextBecomeWindowsMessages) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string error;
    auto window = platform::SdlWindow::create(&error);
    if (!window) GTEST_SKIP() << "no SDL window here: " << error;
    window->acceptText();

    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 300;
    e.motion.y = 7;
    SDL_PushEvent(&e);
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 12;
    e.button.y = 34;
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&e);
    e = SDL_Event{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = -2;
    SDL_PushEvent(&e);
    e = SDL_Event{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "a\xC3\xA9\xF0\x9F\x98\x80\xE2\x82");
    SDL_PushEvent(&e);

    struct Row { uint32_t message; uint64_t wParam; int64_t lParam; };
    const std::vector<Row> expected = {
        {platform::kMsgMouseMove, 0, 300 | (7 << 16)},
        {platform::kMsgLButtonDown, 0x0001, 12 | (34 << 16)},
        {platform::kMsgLButtonUp, 0, 12 | (34 << 16)},
        {platform::kMsgRButtonDown, 0x0002, 12 | (34 << 16)},
        {platform::kMsgMouseWheel, uint64_t(uint16_t(int16_t(-240))) << 16, -1},  // point not compared
        {platform::kMsgChar, 'a', 1},
        {platform::kMsgChar, 0xE9, 1},
        {platform::kMsgChar, 0xD83D, 1},
        {platform::kMsgChar, 0xDE00, 1},
        {platform::kMsgChar, 0xFFFD, 1},
    };
    std::vector<Row> got;
    platform::Message m;
    while (got.size() < expected.size() + 4 && window->peekMessage(m)) {
        // The offscreen driver may add window events of its own.
        if (m.message == platform::kMsgMouseLeave || m.message == platform::kMsgClose) continue;
        got.push_back({m.message, m.wParam, m.lParam});
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].message, expected[i].message);
        EXPECT_EQ(got[i].wParam, expected[i].wParam);
        if (expected[i].lParam >= 0) {
            EXPECT_EQ(got[i].lParam, expected[i].lParam);
        }
    }
    EXPECT_EQ(platform::pointX(platform::pointParam(-5, 70)), -5);
    EXPECT_EQ(platform::pointY(platform::pointParam(-5, -70)), -70);
}
