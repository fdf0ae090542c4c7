#include "platform/web/web_window.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include "timeline/printable.h"

namespace platform {

namespace {

EM_JS(void, jsSetTitle, (const char* text), { document.title = UTF8ToString(text); });

EM_JS(void, jsMessage, (const char* text, const char* caption), {
    const t = UTF8ToString(text);
    const c = UTF8ToString(caption);
    console.error((c ? c + ": " : "") + t);
    if (Module.fxShowMessage) Module.fxShowMessage(t);
});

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
            if (e->ctrlKey || e->altKey || e->metaKey) return EM_FALSE;
            static_cast<WebWindow*>(user)->keyDown(vk, e->repeat);
            return EM_TRUE;  // no page scroll on Space and the arrows
        default:
            return EM_FALSE;
    }
}

}  // namespace

WebWindow::WebWindow(const char* selector) : selector_(selector) {
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, &onKeyDown);
}

void WebWindow::setTitle(const char* text) {
    title_ = text;
    jsSetTitle(text);
}

void WebWindow::clientSize(int& width, int& height) {
    width = 0;
    height = 0;
    emscripten_get_canvas_element_size(selector_.c_str(), &width, &height);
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
    m.lParam = repeat ? (int64_t(1) << 30) : 0;
    queue_.push_back(m);
}

void WebWindow::clearKeys() {
    queue_.clear();
    escapePressed_ = false;
}

int64_t WebCounter::now() { return int64_t(emscripten_get_now() * 1000.0); }

}  // namespace platform
