/*
 * Keeps the clock and decides when a tick runs a pass. frameTick checks the counter's time against
 * the last tick, stores it and runs the pass, for which updateFrameTimes turns it into frame
 * numbers. resetClock has to set a counter before startClock, and startClock has to run before
 * clockNowMs, which divides by ticksPerMs.
 */
#include "app/clock.h"

#include <cmath>

#include "music/audio_output.h"
#include "platform/window.h"
#include "render/renderer.h"
#include "timeline/interpreter.h"

FrameClock& makeFrameClock() {
    Engine& e = engine();
    if (!e.clock) e.clock = Owned<FrameClock>::make();
    return *e.clock;
}

namespace {
// Truncation toward zero to 32 bits as the processor does it: NaN and values
// out of range give INT32_MIN instead of undefined behaviour.
int32_t truncToInt32(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) return int32_t(x);
    return INT32_MIN;
}
}  // namespace

void resetClock(platform::Counter* counter) {
    frameClock() = FrameClock{};
    frameClock().counter = counter;
    passTime() = PassTime{};
}

bool startClock() {
    FrameClock& c = frameClock();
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
    FrameClock& c = frameClock();
    return double(c.counter->now() - c.counterAtStart) / c.ticksPerMs;
}

void frameTick() {
    FrameClock& c = frameClock();
    const PassTime& t = passTime();
    double now = clockNowMs();
    // 0.06 frames per millisecond is 60 per second: 500 ms after the origin, playing 1 gives
    // startFrame + 30.
    int32_t n = truncToInt32((now - c.clockOrigin) * t.playing * 0.06 + c.startFrame);
    // With playing 0, n stays at the start frame, so elapsed time opens the gate instead.
    if (t.playing == 0) {
        if (!(now - c.lastTickTime >= kFrameMs)) return;
    } else if (t.playing == 1) {
        if (n == c.lastTickFrame) return;
    } else {
        return;
    }
    // Stored before runPass, since updateFrameTimes computes the pass's frame time from
    // lastTickTime.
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
    FrameClock& c = frameClock();
    PassTime& t = passTime();
    if (c.virtualTime) {
        t.resetOrigin = false;
        t.frameTime = c.virtualFrameTime * t.playing + c.startFrame;
    } else {
        if (t.resetOrigin) {
            c.clockOrigin = clockNowMs();
            t.resetOrigin = false;
        }
        t.frameTime = (c.lastTickTime - c.clockOrigin) * t.playing * 0.06 + c.startFrame;
    }
    // floor comes first because truncation alone would turn -0.015625 into 0 instead of -1.
    t.frameIndex = truncToInt32(std::floor(t.frameTime));
    t.audioFrame = truncToInt32(t.lookahead + t.frameTime);
}
