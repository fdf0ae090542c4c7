/*
 * Turns the browser's input events into queued Win32-style messages and carries the window calls
 * back to the page through small JavaScript functions. The callbacks the constructor registers get
 * the window as their user pointer and push into queue_; peekMessage takes from its front, so
 * messages come out in the order they were raised. Escape goes round the queue: keyDown sets a
 * flag that escapeKeyState reads and clears. Mouse points pass through canvasPoint, which turns
 * CSS pixels into picture pixels.
 */
#include "platform/web/web_window.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include "timeline/printable.h"

namespace platform {

namespace {

EM_JS(void, jsSetTitle, (const char* text), { document.title = UTF8ToString(text); });

// The page's own message line is optional: without Module.fxShowMessage the text still reaches the
// console. The caption goes to the console alone.
EM_JS(void, jsMessage, (const char* text, const char* caption), {
    const t = UTF8ToString(text);
    const c = UTF8ToString(caption);
    console.error((c ? c + ": " : "") + t);
    if (Module.fxShowMessage) Module.fxShowMessage(t);
});

// An empty style value removes the override, so the cursor the style sheet gives the canvas comes
// back.
EM_JS(void, jsShowCursor, (const char* selector, int show), {
    const canvas = document.querySelector(UTF8ToString(selector));
    if (canvas) canvas.style.cursor = show ? "" : "none";
});

EM_BOOL onKeyDown(int, const EmscriptenKeyboardEvent* e, void* user) {
    uint32_t vk = e->keyCode;
    // The keys fx takes (Tab and F1 for the authoring overlay); others stay
    // the browser's (F5, Ctrl+L, ...).
    switch (vk) {
        case 0x20: case 0x24: case 0x25: case 0x27: case 0xBC: case 0xBE: case kVkEscape:
        case 0x09: case 0x70:
            // With Ctrl, Alt or Meta held even these keys are left to the browser, so its
            // shortcuts go on working.
            if (e->ctrlKey || e->altKey || e->metaKey) return EM_FALSE;
            static_cast<WebWindow*>(user)->keyDown(vk, e->repeat);
            return EM_TRUE;  // no page scroll on Space and the arrows
        default:
            return EM_FALSE;
    }
}

// Printable characters for the overlay's fields (keys fx takes are not
// characters; Ctrl and Alt combinations stay the browser's).
EM_BOOL onKeyPress(int, const EmscriptenKeyboardEvent* e, void* user) {
    // Control characters stay out, and so does a code that would not fit one UTF-16 unit.
    if (e->ctrlKey || e->altKey || e->metaKey || e->charCode < 0x20 || e->charCode >= 0x10000) return EM_FALSE;
    static_cast<WebWindow*>(user)->post({kMsgChar, e->charCode, 0});
    return EM_FALSE;
}

EM_BOOL onMouse(int type, const EmscriptenMouseEvent* e, void* user) {
    auto* w = static_cast<WebWindow*>(user);
    const int64_t at = w->canvasPoint(e->targetX, e->targetY);
    // Zero stands for nothing to post: a press of a fourth or fifth mouse button leaves it at zero
    // and is dropped below.
    uint32_t msg = 0;
    const bool down = type == EMSCRIPTEN_EVENT_MOUSEDOWN;
    switch (type) {
        case EMSCRIPTEN_EVENT_MOUSEMOVE: msg = kMsgMouseMove; break;
        case EMSCRIPTEN_EVENT_MOUSELEAVE: msg = kMsgMouseLeave; break;
        case EMSCRIPTEN_EVENT_MOUSEDOWN:
        case EMSCRIPTEN_EVENT_MOUSEUP:
            // DOM buttons: 0 left, 1 middle, 2 right.
            if (e->button == 0) msg = down ? kMsgLButtonDown : kMsgLButtonUp;
            if (e->button == 1) msg = down ? kMsgMButtonDown : kMsgMButtonUp;
            if (e->button == 2) msg = down ? kMsgRButtonDown : kMsgRButtonUp;
            break;
        default: break;
    }
    if (msg) w->post({msg, 0, at});
    return EM_FALSE;  // the page's own click-to-start sees the click too
}

EM_BOOL onWheel(int, const EmscriptenWheelEvent* e, void* user) {
    auto* w = static_cast<WebWindow*>(user);
    // Away from the user is positive for Win32 and negative for the DOM;
    // a notch of about 100 pixels is 120.
    const double notches = -e->deltaY / (e->deltaMode == DOM_DELTA_PIXEL ? 100.0 : e->deltaMode == DOM_DELTA_LINE ? 3.0 : 1.0);
    // One notch towards the user, deltaY 100 in pixels, gives -1 and so -120; the 16-bit casts
    // below make that 0xFF88 in the high word of wParam, where Win32 keeps the signed distance.
    const int distance = int(notches * kWheelDelta);
    w->post({kMsgMouseWheel, uint64_t(uint16_t(int16_t(distance))) << 16, w->canvasPoint(e->mouse.targetX, e->mouse.targetY)});
    return EM_TRUE;
}

}  // namespace

// The callbacks hold this object's bare address, so it must stay alive and in place for as long as
// events can arrive.
WebWindow::WebWindow(const char* selector) : selector_(selector) {
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, &onKeyDown);
    emscripten_set_keypress_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, &onKeyPress);
    const char* canvas = selector_.c_str();
    emscripten_set_mousemove_callback(canvas, this, EM_TRUE, &onMouse);
    emscripten_set_mousedown_callback(canvas, this, EM_TRUE, &onMouse);
    emscripten_set_mouseup_callback(canvas, this, EM_TRUE, &onMouse);
    emscripten_set_mouseleave_callback(canvas, this, EM_TRUE, &onMouse);
    emscripten_set_wheel_callback(canvas, this, EM_TRUE, &onWheel);
}

int64_t WebWindow::canvasPoint(long cssX, long cssY) {
    // The event's place is in CSS pixels of the canvas; the picture's in
    // its pixels.
    double cssWidth = 0, cssHeight = 0;
    int width = 0, height = 0;
    emscripten_get_element_css_size(selector_.c_str(), &cssWidth, &cssHeight);
    emscripten_get_canvas_element_size(selector_.c_str(), &width, &height);
    // A canvas of 1280 pixels shown 640 CSS pixels wide gives sx = 2, so an event at 100 lands on
    // picture column 200. A size of zero or a failed query scales by 1 and avoids the division.
    const double sx = cssWidth > 0 ? width / cssWidth : 1.0, sy = cssHeight > 0 ? height / cssHeight : 1.0;
    return pointParam(int(double(cssX) * sx), int(double(cssY) * sy));
}

void WebWindow::post(const Message& m) { queue_.push_back(m); }

void WebWindow::setTitle(const char* text) {
    title_ = text;
    jsSetTitle(text);
}

void WebWindow::clientSize(int& width, int& height) {
    width = 0;
    height = 0;
    emscripten_get_canvas_element_size(selector_.c_str(), &width, &height);
    // A canvas without a usable size reports 1280 x 720, so callers get positive numbers to divide
    // by.
    if (width <= 0 || height <= 0) {
        width = 1280;
        height = 720;
    }
}

void WebWindow::messageBox(const char* text, const char* caption) {
    jsMessage(printable(text, true).c_str(), printable(caption).c_str());
}

void WebWindow::showCursor(bool show) { jsShowCursor(selector_.c_str(), show ? 1 : 0); }

bool WebWindow::peekMessage(Message& msg) {
    if (queue_.empty()) return false;
    msg = queue_.front();
    queue_.pop_front();
    return true;
}

// Answers like the low bit of GetAsyncKeyState: 1 if Escape went down since the last query.
// Several presses between two queries count once.
int16_t WebWindow::escapeKeyState() {
    if (!escapePressed_) return 0;
    escapePressed_ = false;
    return 1;
}

void WebWindow::keyDown(uint32_t vk, bool repeat) {
    if (vk == kVkEscape) {
        escapePressed_ = true;
        return;
    }
    Message m;
    m.message = kMsgKeyDown;
    m.wParam = vk;
    // Bit 30 is where WM_KEYDOWN says the key was already down, which is how a reader tells
    // auto-repeat from a first press.
    m.lParam = repeat ? (int64_t(1) << 30) : 0;
    queue_.push_back(m);
}

void WebWindow::clearKeys() {
    queue_.clear();
    escapePressed_ = false;
}

// The browser's clock is in milliseconds with a fraction: 1.5 becomes 1500 ticks, matching the
// million per second that frequency() reports.
int64_t WebCounter::now() { return int64_t(emscripten_get_now() * 1000.0); }

}  // namespace platform
