// The frame clock: milliseconds from the performance counter and the frame
// tick's gate. It sets the time of each pass (timeline/pass_time.h), which
// every op of the pass reads.
#pragma once
#include <cstdint>

#include "platform/counter.h"
#include "timeline/engine.h"
#include "timeline/pass_time.h"

struct FrameClock {
    double ticksPerMs = 0;
    int64_t counterAtStart = 0;
    double lastTickTime = 0;
    int32_t lastTickFrame = 0;
    double clockOrigin = 0;
    bool musicStarted = false;
    double startFrame = 0.0;

    platform::Counter* counter = nullptr;
    // Deterministic capture: passes take `virtualFrameTime` (scaled by
    // `playing`) instead of reading the counter.
    bool virtualTime = false;
    double virtualFrameTime = 0;
};

// The clock of the engine's passes, made the first time it is asked for.
FrameClock& makeFrameClock();
inline FrameClock& frameClock() {
    Engine& e = engine();
    return e.clock ? *e.clock : makeFrameClock();
}

constexpr double kFrameMs = 16.666666666666668;

// Fresh clock and pass time (all zero) reading `counter`.
void resetClock(platform::Counter* counter);
// Reads the frequency and the start value; false (after the "timer fail"
// message box) when the counter has no frequency.
bool startClock();
double clockNowMs();
void frameTick();

// Fixes frameTime, frameIndex and audioFrame for the pass; the runner calls
// it (the engine's updateFrameTimes hook) after its counting walk.
void updateFrameTimes();
