#include "app/clock.h"

#include <cmath>

#include "platform/window.h"
#include "timeline/interpreter.h"

FrameClock frameClock;

void resetClock(platform::Counter* counter) {
    frameClock = FrameClock{};
    frameClock.counter = counter;
}

bool startClock() {
    FrameClock& c = frameClock;
    int64_t frequency = 0;
    bool ok = c.counter->frequency(frequency);
    if (!ok && platform::mainWindow) platform::mainWindow->messageBox("timer fail", "");
    c.ticksPerMs = double(frequency) * 0.001;
    c.counterAtStart = c.counter->now();
    return ok && frequency > 0;
}

double clockNowMs() {
    FrameClock& c = frameClock;
    return double(c.counter->now() - c.counterAtStart) / c.ticksPerMs;
}

void frameTick() {
    FrameClock& c = frameClock;
    double now = clockNowMs();
    int32_t n = int32_t((now - c.clockOrigin) * c.playing * 0.06 + c.startFrame);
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
        startMusic(int32_t(c.startFrame));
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
    c.frameIndex = int32_t(std::floor(c.frameTime));
    c.audioFrame = int32_t(c.lookahead + c.frameTime);
}
