#include "app/clock.h"

#include <cmath>

#include "platform/window.h"
#include "timeline/interpreter.h"

FrameClock frameClock;

namespace {
// Truncation toward zero to 32 bits as the processor does it: NaN and values
// out of range give INT32_MIN instead of undefined behaviour.
int32_t truncToInt32(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) return int32_t(x);
    return INT32_MIN;
}
}  // namespace

void resetClock(platform::Counter* counter) {
    frameClock = FrameClock{};
    frameClock.counter = counter;
}

bool startClock() {
    FrameClock& c = frameClock;
    int64_t frequency = 0;
    // A counter that reports success with no ticks per second is as useless
    // as one that fails.
    bool ok = c.counter->frequency(frequency) && frequency > 0;
    if (!ok && platform::mainWindow) platform::mainWindow->messageBox("timer fail", "");
    c.ticksPerMs = double(frequency) * 0.001;
    c.counterAtStart = c.counter->now();
    return ok;
}

double clockNowMs() {
    FrameClock& c = frameClock;
    return double(c.counter->now() - c.counterAtStart) / c.ticksPerMs;
}

void frameTick() {
    FrameClock& c = frameClock;
    double now = clockNowMs();
    int32_t n = truncToInt32((now - c.clockOrigin) * c.playing * 0.06 + c.startFrame);
    if (c.playing == 0) {
        if (!(now - c.lastTickTime >= kFrameMs)) return;
    } else if (c.playing == 1) {
        if (n == c.lastTickFrame) return;
    } else {
        return;
    }
    c.lastTickTime = now;
    c.lastTickFrame = n;
    renderClearDepth();
    runPass();
    if (!c.musicStarted) {
        startMusic(truncToInt32(c.startFrame));
        c.musicStarted = true;
    }
    renderPresent();
}

void updateFrameTimes() {
    FrameClock& c = frameClock;
    if (c.virtualTime) {
        c.resetOrigin = false;
        c.frameTime = c.virtualFrameTime * c.playing + c.startFrame;
    } else {
        if (c.resetOrigin) {
            c.clockOrigin = clockNowMs();
            c.resetOrigin = false;
        }
        c.frameTime = (c.lastTickTime - c.clockOrigin) * c.playing * 0.06 + c.startFrame;
    }
    c.frameIndex = truncToInt32(std::floor(c.frameTime));
    c.audioFrame = truncToInt32(c.lookahead + c.frameTime);
}
