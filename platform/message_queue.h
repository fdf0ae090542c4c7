// The message side of the window, as Win32 runs it: a queue of posted
// messages with the quit message behind them, the window procedure, and the
// asynchronous state of the Escape key. Platform backends translate their
// events into this; the main loop sees only Win32 messages.
#pragma once
#include <cstdint>
#include <deque>

#include "platform/window.h"

namespace platform {

class MessageQueue {
public:
    void post(const Message& msg) { queue_.push_back(msg); }
    // PostQuitMessage: one quit message however often it is asked for.
    void postQuit(int exitCode);
    // PeekMessage with PM_REMOVE: posted messages in order; the quit
    // message only once no other is waiting.
    bool take(Message& msg);
    bool empty() const { return queue_.empty() && !quitPosted_; }

private:
    std::deque<Message> queue_;
    bool quitPosted_ = false;
    int quitCode_ = 0;
};

// The window procedure: WM_CLOSE posts the quit message with code 0 and
// leaves the window alone; every other message gets the default processing,
// which does nothing the program can observe.
void windowProcedure(MessageQueue& queue, const Message& msg);

// GetAsyncKeyState for one key: bit 15 while the key is down, bit 0 when it
// was pressed since the previous query.
class AsyncKeyState {
public:
    void keyDown() { down_ = true; pressed_ = true; }
    void keyUp() { down_ = false; }
    int16_t query();

private:
    bool down_ = false;
    bool pressed_ = false;
};

}  // namespace platform
