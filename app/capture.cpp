/*
 * Runs one tick per call at a given frame time; captureBegin must come first, so that
 * updateFrameTimes takes that time instead of the counter's.
 */
#include "app/capture.h"

#include "app/clock.h"
#include "music/audio_output.h"
#include "render/renderer.h"
#include "timeline/interpreter.h"

void captureBegin() { frameClock().virtualTime = true; }

namespace {
void tickAt(double frameTime) {
    frameClock().virtualFrameTime = frameTime;
    renderClearDepth();
    runPass();
    // Only the first tick after a clock reset starts the music.
    if (!frameClock().musicStarted) {
        startMusic(int32_t(frameClock().startFrame));
        frameClock().musicStarted = true;
    }
    renderPresent();
}
}  // namespace

void captureStartup() { tickAt(0.0); }
void captureOriginPass() { tickAt(kOriginPassFrameTime); }
void captureSteadyPass(int k) { tickAt(double(k)); }
