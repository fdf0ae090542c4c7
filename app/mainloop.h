// The main loop of the player: Escape, the 135-second limit, the message
// pump and the frame tick, in that order.
#pragma once
#include "platform/window.h"

// The message record: zero-filled once before the clock starts, it always
// holds the last message retrieved.
extern platform::Message lastMessage;

// Runs until Escape, 135 s since startClock, or the quit message; returns
// the exit code, the wParam of the last message retrieved.
int runMainLoop(void (*tick)());
// One round of it: false when the loop ends there (the exit code is then
// the wParam of lastMessage). For hosts that call the loop once a frame
// instead of running it (the page).
bool mainLoopStep(void (*tick)());

constexpr double kRunSeconds = 135.0;
