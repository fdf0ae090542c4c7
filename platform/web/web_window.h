// The page's window: the canvas, the document's title, the keys the page
// receives and the messages it shows. Keys come from the browser's keydown
// events on the window (keyCode, which for the keys the player takes is the
// Win32 virtual key), characters from its keypress events and the mouse
// from the canvas's events (as Win32's mouse messages, for the overlay);
// all wait in a queue for the loop's pump.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "platform/counter.h"
#include "platform/window.h"

namespace platform {

class WebWindow : public Window {
public:
    // Follows the canvas `selector` ("#canvas") and the window's keys.
    explicit WebWindow(const char* selector);

    void setTitle(const char* text) override;
    void clientSize(int& width, int& height) override;
    // The page's message line and the console, the text's bytes escaped.
    void messageBox(const char* text, const char* caption) override;
    void showCursor(bool show) override;
    bool peekMessage(Message& msg) override;
    void dispatchMessage(const Message&) override {}
    int16_t escapeKeyState() override;

    // A key as the browser gave it (tests and the page's own buttons call
    // this too).
    void keyDown(uint32_t virtualKey, bool repeat);
    // A mouse or character message, for the overlay.
    void post(const Message& m);
    // A point of the canvas in CSS pixels as the picture's pixels, packed
    // as Win32 packs it.
    int64_t canvasPoint(long cssX, long cssY);
    // Forgets keys and Escape (a new start).
    void clearKeys();
    const std::string& title() const { return title_; }

private:
    std::string selector_;
    std::string title_ = "fx";
    std::deque<Message> queue_;
    bool escapePressed_ = false;
};

// performance.now(), in microseconds.
class WebCounter : public Counter {
public:
    bool frequency(int64_t& ticksPerSecond) override {
        ticksPerSecond = 1000000;
        return true;
    }
    int64_t now() override;
};

}  // namespace platform
