/*
 * Runs the program's window on SDL2 and presents its input as Win32-style messages. Creation sets
 * hints and GL attributes first, because SDL reads them when it makes the window, then makes the
 * context current. Afterwards peekMessage drives the input: it pumps SDL events through translate
 * into queue_ and takes messages from there, and dispatchMessage hands one back to
 * windowProcedure, which may post the quit message to the same queue. The Escape state is kept
 * beside the queue and changes as soon as an event is pumped.
 */
#include "platform/sdl/sdl_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
// A null name counts as visible, since SDL_GetCurrentVideoDriver returns null when no driver is
// initialised.
bool invisibleDriver(const char* name) {
    return name && (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0 ||
                    std::strcmp(name, "evdev") == 0);
}
}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::create(std::string* error, int width, int height) {
    // Appends SDL_GetError, so call it right after the SDL call that failed, before another can
    // replace the text.
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + SDL_GetError();
        return nullptr;
    };
    // The X11 window class; SDL reads it when it creates the window.
    setenv("SDL_VIDEO_X11_WMCLASS", "fx", 0);
    SDL_SetHint(SDL_HINT_APP_NAME, "fx");
    // A full-screen presentation stays up when another window takes the focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail("SDL video");
    // Only a driver SDL chose by itself is turned down; setting SDL_VIDEODRIVER=offscreen
    // deliberately still gives a window.
    if (!std::getenv("SDL_VIDEODRIVER") && invisibleDriver(SDL_GetCurrentVideoDriver())) {
        // The message is built before the subsystem quits, because the driver's name can no longer
        // be queried afterwards.
        if (error)
            *error = std::string("SDL found no display (DISPLAY and WAYLAND_DISPLAY unset or unreachable), only its ") +
                     SDL_GetCurrentVideoDriver() + " driver";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }

    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return fail("desktop display mode");

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The renderer draws into its own framebuffers and blits to the window.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    std::unique_ptr<SdlWindow> w(new SdlWindow());
    // Both sizes must be positive for a centred window; a zero or negative one selects full screen
    // at the desktop's size.
    if (width > 0 && height > 0)
        w->window_ = SDL_CreateWindow("fx", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                      SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    else
        w->window_ = SDL_CreateWindow("fx", 0, 0, mode.w, mode.h,
                                      SDL_WINDOW_OPENGL | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_SHOWN);
    if (!w->window_) return fail("window");
    // Until acceptText turns text input on again, SDL sends no SDL_TEXTINPUT, so no kMsgChar is
    // queued.
    SDL_StopTextInput();
    // Without a context the window still exists; the device set-up then
    // fails with its own message.
    w->context_ = SDL_GL_CreateContext(w->window_);
    if (w->context_) {
        SDL_GL_MakeCurrent(w->window_, w->context_);
        // The swap interval belongs to the current context, so this has to follow
        // SDL_GL_MakeCurrent.
        SDL_GL_SetSwapInterval(1);
    }
    return w;
}

SdlWindow::~SdlWindow() {
    // The context goes before the window it was created for.
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
}

void SdlWindow::setTitle(const char* text) { SDL_SetWindowTitle(window_, text); }

void SdlWindow::clientSize(int& width, int& height) { SDL_GL_GetDrawableSize(window_, &width, &height); }

void SdlWindow::messageBox(const char* text, const char* caption) {
    // If no box can be shown, the text still reaches stderr; an empty caption drops the colon as
    // well.
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, window_) != 0)
        std::fprintf(stderr, "%s%s%s\n", caption, *caption ? ": " : "", text);
}

void SdlWindow::showCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

void SdlWindow::acceptText() { SDL_StartTextInput(); }

// The pointer must have been made from an SdlWindow*, since the cast from void* adjusts nothing.
void SdlWindow::swap(void* self) { SDL_GL_SwapWindow(static_cast<SdlWindow*>(self)->window_); }

bool SdlWindow::peekMessage(Message& msg) {
    // SDL is polled only once the queue has run dry. A pending quit message also counts as not
    // empty, so no new input gets in ahead of it.
    if (queue_.empty()) pumpEvents();
    return queue_.take(msg);
}

void SdlWindow::dispatchMessage(const Message& msg) { windowProcedure(queue_, msg); }

void SdlWindow::pumpEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) translate(e);
}

void SdlWindow::translate(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            queue_.post({kMsgClose, 0, 0});
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) queue_.post({kMsgClose, 0, 0});
            if (e.window.event == SDL_WINDOWEVENT_LEAVE) queue_.post({kMsgMouseLeave, 0, 0});
            break;
        case SDL_MOUSEMOTION:
            queue_.post({kMsgMouseMove, mouseButtons(e.motion.state), pointParam(e.motion.x, e.motion.y)});
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            uint32_t msg = 0;
            if (e.button.button == SDL_BUTTON_LEFT) msg = down ? kMsgLButtonDown : kMsgLButtonUp;
            if (e.button.button == SDL_BUTTON_RIGHT) msg = down ? kMsgRButtonDown : kMsgRButtonUp;
            if (e.button.button == SDL_BUTTON_MIDDLE) msg = down ? kMsgMButtonDown : kMsgMButtonUp;
            // Other buttons, such as the side ones, post nothing.
            if (!msg) break;
            // wParam: the buttons down once this one has gone down or up.
            uint64_t buttons = mouseButtons(SDL_GetMouseState(nullptr, nullptr));
            // SDL's mouse state reflects the latest pump, which may already be past this event, so
            // the event's own button is forced to its new state. Pressing right while left is held
            // gives 0x0001 | 0x0002 = 0x0003; releasing it gives 0x0001.
            uint64_t own = mouseButtons(SDL_BUTTON(e.button.button));
            buttons = down ? buttons | own : buttons & ~own;
            queue_.post({msg, buttons, pointParam(e.button.x, e.button.y)});
            break;
        }
        case SDL_MOUSEWHEEL: {
            // A flipped (natural scrolling) device reports the opposite sign; negating restores
            // the usual one.
            int y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            int x = 0, py = 0;
            SDL_GetMouseState(&x, &py);
            // The delta is cut to 16 bits so that a negative one does not spread into the bits
            // above the high word: -120 becomes 0xFF88 and wParam 0xFF880000.
            uint64_t delta = uint16_t(int16_t(y * kWheelDelta));
            if (y) queue_.post({kMsgMouseWheel, delta << 16, pointParam(x, py)});
            break;
        }
        case SDL_TEXTINPUT:
            postText(queue_, e.text.text);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            bool down = e.type == SDL_KEYDOWN;
            if (e.key.keysym.sym == SDLK_ESCAPE) {
                if (down)
                    escape_.keyDown();
                else
                    escape_.keyUp();
            }
            uint32_t vk = virtualKeyOf(e.key.keysym.sym);
            if (!vk) break;
            // lParam as Win32 fills it: repeat count 1, bit 30 the previous
            // key state, bit 31 set on release.
            int64_t lParam = 1;
            // A first press gives 1, a repeat 0x40000001 and a release 0xC0000001, which stays
            // positive in 64 bits.
            if (!down || e.key.repeat) lParam |= int64_t(1) << 30;
            if (!down) lParam |= int64_t(1) << 31;
            queue_.post({down ? kMsgKeyDown : kMsgKeyUp, vk, lParam});
            break;
        }
        default:
            break;
    }
}

// The bits cannot be passed through: SDL has middle at 0x2 and right at 0x4, Win32 right at 0x0002
// and middle at 0x0010.
uint64_t mouseButtons(uint32_t sdlState) {
    uint64_t flags = 0;
    if (sdlState & SDL_BUTTON_LMASK) flags |= 0x0001;  // MK_LBUTTON
    if (sdlState & SDL_BUTTON_RMASK) flags |= 0x0002;  // MK_RBUTTON
    if (sdlState & SDL_BUTTON_MMASK) flags |= 0x0010;  // MK_MBUTTON
    return flags;
}

void postText(MessageQueue& queue, const char* utf8) {
    // UTF-8 to UTF-16 code units, one WM_CHAR each, as Windows sends them;
    // a malformed sequence becomes U+FFFD.
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        uint32_t c = *p, need = 0;
        if (c < 0x80) need = 0;
        else if ((c & 0xE0) == 0xC0) c &= 0x1F, need = 1;
        else if ((c & 0xF0) == 0xE0) c &= 0x0F, need = 2;
        else if ((c & 0xF8) == 0xF0) c &= 0x07, need = 3;
        else c = 0xFFFD, need = 0;
        ++p;
        for (uint32_t i = 0; i < need; ++i, ++p) {
            // The terminating zero fails this test too, so a cut-off sequence never reads past the
            // end. The offending byte is not consumed; the outer loop takes it as the next lead
            // byte.
            if ((*p & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (*p & 0x3F);
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits give 0xD83D and lower ten 0xDE00.
            c -= 0x10000;
            queue.post({kMsgChar, 0xD800 + (c >> 10), 1});
            queue.post({kMsgChar, 0xDC00 + (c & 0x3FF), 1});
        } else {
            queue.post({kMsgChar, c, 1});
        }
    }
}

// Zero means no equivalent, and translate then posts no key message. Left and right modifiers
// share one code.
uint32_t virtualKeyOf(SDL_Keycode key) {
    // SDL's letter keycodes are lower-case ASCII, virtual keys upper-case.
    if (key >= SDLK_a && key <= SDLK_z) return uint32_t('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return uint32_t('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return 0x70 + uint32_t(key - SDLK_F1);
    switch (key) {
        case SDLK_ESCAPE: return kVkEscape;
        case SDLK_BACKSPACE: return 0x08;
        case SDLK_TAB: return 0x09;
        case SDLK_RETURN: case SDLK_KP_ENTER: return 0x0D;
        case SDLK_LSHIFT: case SDLK_RSHIFT: return 0x10;
        case SDLK_LCTRL: case SDLK_RCTRL: return 0x11;
        case SDLK_LALT: case SDLK_RALT: return 0x12;
        case SDLK_PAUSE: return 0x13;
        case SDLK_SPACE: return 0x20;
        case SDLK_PAGEUP: return 0x21;
        case SDLK_PAGEDOWN: return 0x22;
        case SDLK_END: return 0x23;
        case SDLK_HOME: return 0x24;
        case SDLK_LEFT: return 0x25;
        case SDLK_UP: return 0x26;
        case SDLK_RIGHT: return 0x27;
        case SDLK_DOWN: return 0x28;
        case SDLK_INSERT: return 0x2D;
        case SDLK_DELETE: return 0x2E;
        case SDLK_COMMA: return 0xBC;   // VK_OEM_COMMA
        case SDLK_PERIOD: return 0xBE;  // VK_OEM_PERIOD
        default: return 0;
    }
}

bool SdlCounter::frequency(int64_t& ticksPerSecond) {
    ticksPerSecond = int64_t(SDL_GetPerformanceFrequency());
    // False for a zero frequency, so a caller that checks can divide by it.
    return ticksPerSecond > 0;
}

}  // namespace platform
