/*
 * Repeats the exit checks, message pump and tick on the main window until one of them ends the
 * run.
 */
#include "app/mainloop.h"

#include "app/clock.h"

platform::Message lastMessage;

int runMainLoop(void (*tick)()) {
    platform::Window& window = *platform::mainWindow;
    for (;;) {
        if (window.escapeKeyState() != 0) break;
        double seconds = clockNowMs() * 0.001;
        if (!(kRunSeconds > seconds)) break;  // also leaves on NaN
        while (window.peekMessage(lastMessage)) {
            // Leaves only the pump; one more tick runs before the test below ends the loop.
            if (lastMessage.message == platform::kMsgQuit) break;
            window.dispatchMessage(lastMessage);
        }
        tick();
        if (lastMessage.message == platform::kMsgQuit) break;
    }
    return int(lastMessage.wParam);
}
