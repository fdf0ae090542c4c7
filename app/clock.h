// The frame clock: milliseconds from the performance counter, the frame
// tick's gate, and the time values every op of a pass reads.
#pragma once
#include <cstdint>

#include "platform/counter.h"

struct FrameClock {
    double ticksPerMs = 0;
    int64_t counterAtStart = 0;
    double lastTickTime = 0;
    int32_t lastTickFrame = 0;
    double clockOrigin = 0;
    bool resetOrigin = false;
    bool musicStarted = false;
    int32_t playing = 0;
    int32_t priming = 0;
    int32_t lookahead = 0;
    double startFrame = 0.0;
    double frameTime = 0;
    int32_t frameIndex = 0;
    int32_t audioFrame = 0;

    platform::Counter* counter = nullptr;
    // Deterministic capture: passes take `virtualFrameTime` (scaled by
    // `playing`) instead of reading the counter.
    bool virtualTime = false;
    double virtualFrameTime = 0;
};

extern FrameClock frameClock;

constexpr double kFrameMs = 16.666666666666668;

// Fresh clock state (all zero) reading `counter`.
void resetClock(platform::Counter* counter);
// Reads the frequency and the start value; false (after the "timer fail"
// message box) when the counter has no frequency.
bool startClock();
double clockNowMs();
void frameTick();
void updateFrameTimes();

// Hooks of the other subsystems that the tick calls.
void renderClearDepth();
void renderPresent();
void startMusic(int32_t startBlock);
