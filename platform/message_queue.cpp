/*
 * Quit is a flag beside the queue, not an entry in it, so take() can hold it back until the posted
 * messages are gone.
 */
#include "platform/message_queue.h"

namespace platform {

void MessageQueue::postQuit(int exitCode) {
    quitPosted_ = true;
    quitCode_ = exitCode;
}

bool MessageQueue::take(Message& msg) {
    if (!queue_.empty()) {
        msg = queue_.front();
        queue_.pop_front();
        return true;
    }
    if (!quitPosted_) return false;
    quitPosted_ = false;
    msg = Message{kMsgQuit, uint64_t(int64_t(quitCode_)), 0};
    return true;
}

void windowProcedure(MessageQueue& queue, const Message& msg) {
    if (msg.message == kMsgClose) queue.postQuit(0);
}

// Pressed and released between queries, the key reads 1 once, then 0.
int16_t AsyncKeyState::query() {
    int16_t state = int16_t((down_ ? 0x8000 : 0) | (pressed_ ? 1 : 0));
    pressed_ = false;
    return state;
}

}  // namespace platform
