#include <gtest/gtest.h>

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
