// The window on SDL2: a full-screen window at the desktop's size titled
// "fx" with an OpenGL 4.5 core context made current and vsync on. SDL
// events become Win32 messages: a close request or SDL_QUIT is WM_CLOSE,
// key presses and releases are WM_KEYDOWN / WM_KEYUP with the virtual-key
// code in wParam; mouse motion, buttons and wheel the WM_MOUSE* messages
// (the point in lParam), the pointer leaving WM_MOUSELEAVE, and text
// (once acceptText asked for it) WM_CHAR.
#pragma once
#include <SDL.h>

#include <memory>
#include <string>

#include "platform/counter.h"
#include "platform/message_queue.h"
#include "platform/window.h"

namespace platform {

class SdlWindow : public Window {
public:
    // nullptr when no window can be made (no display, SDL fails). Refuses
    // SDL's invisible video drivers unless SDL_VIDEODRIVER asks for one.
    // With a width and height, a window of that client size instead of
    // the full screen.
    static std::unique_ptr<SdlWindow> create(std::string* error, int width = 0, int height = 0);
    ~SdlWindow() override;

    void setTitle(const char* text) override;
    void clientSize(int& width, int& height) override;
    void messageBox(const char* text, const char* caption) override;
    void showCursor(bool show) override;
    bool peekMessage(Message& msg) override;
    void dispatchMessage(const Message& msg) override;
    // The key state as of the latest pump of SDL's events; the pump runs in
    // every main-loop iteration, so a key's own messages are always taken
    // before the loop sees the key.
    int16_t escapeKeyState() override { return escape_.query(); }
    // SDL's text input: SDL_TEXTINPUT becomes WM_CHAR (UTF-16 code units).
    void acceptText() override;

    SDL_Window* sdlWindow() const { return window_; }
    // The GL context (current on this thread), or nullptr if none could be made.
    SDL_GLContext glContext() const { return context_; }
    static void swap(void* self);

private:
    SdlWindow() = default;
    void pumpEvents();
    void translate(const SDL_Event& e);

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    MessageQueue queue_;
    AsyncKeyState escape_;
};

// Win32 virtual-key code of an SDL key, 0 for keys without one here.
uint32_t virtualKeyOf(SDL_Keycode key);
// The MK_ flags of SDL's mouse button state.
uint64_t mouseButtons(uint32_t sdlState);
// Posts UTF-8 text as the WM_CHAR messages Windows would send for it.
void postText(MessageQueue& queue, const char* utf8);

class SdlCounter : public Counter {
public:
    bool frequency(int64_t& ticksPerSecond) override;
    int64_t now() override { return int64_t(SDL_GetPerformanceCounter()); }
};

}  // namespace platform
