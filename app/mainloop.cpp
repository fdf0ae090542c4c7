/*
 * Drains the window's messages, then ticks one frame, round after round, until Escape, the time
 * limit or a quit message ends it.
 */
#include "app/mainloop.h"

#include "app/clock.h"

platform::Message lastMessage;

bool mainLoopStep(void (*tick)()) {
    platform::Window& window = *platform::mainWindow;
    if (window.escapeKeyState() != 0) return false;
    double seconds = clockNowMs() * 0.001;
    if (!(kRunSeconds > seconds)) return false;  // also leaves on NaN
    while (window.peekMessage(lastMessage)) {
        // Leaving here keeps the quit message in lastMessage for the return below.
        if (lastMessage.message == platform::kMsgQuit) break;
        window.dispatchMessage(lastMessage);
    }
    tick();
    return lastMessage.message != platform::kMsgQuit;
}

int runMainLoop(void (*tick)()) {
    while (mainLoopStep(tick)) {
    }
    return int(lastMessage.wParam);
}
