// The deterministic capture schedule that the offline tools run: the same
// passes the real clock produces, with exact frame times.
//   1. the one-time pass (frameTime 0), then the music start with its four
//      priming passes;
//   2. the pass that takes the new clock origin (frameTime -0.015625,
//      frameIndex -1, audioFrame 2);
//   3. steady passes k = 0, 1, 2, ... with frameTime k (audioFrame k + 3);
//      the picture presented after steady pass k is video frame k.
#pragma once

constexpr double kOriginPassFrameTime = -0.015625;

// Switches the clock to virtual time; call after the stream is loaded and
// the engine's state is fresh.
void captureBegin();
// Tick 1: one-time pass, music start, present.
void captureStartup();
// Tick 2: the origin pass.
void captureOriginPass();
// Tick for steady pass k.
void captureSteadyPass(int k);
