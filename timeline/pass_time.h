// The time of the pass: what every op of a pass reads about when it runs.
// The clock that paces the passes (the player's counter, or a capture's
// virtual time) fixes it at the start of each pass; the music start sets
// the lookahead and the playing and priming flags.
#pragma once
#include <cstdint>

struct PassTime {
    double frameTime = 0;    // frames of 1/60 s since the clock origin
    int32_t frameIndex = 0;  // floor of frameTime
    int32_t audioFrame = 0;  // block synthesised in the pass: lookahead + frameTime, truncated
    int32_t lookahead = 0;   // blocks the music runs ahead of the picture (3 once it plays)
    int32_t playing = 0;     // written only by the music start
    int32_t priming = 0;
    // Set by the music start: the clock takes a fresh origin in the next pass.
    bool resetOrigin = false;
};

extern PassTime passTime;

// Fixes frameTime, frameIndex and audioFrame for the pass; the runner calls
// it after its counting walk. Defined by the clock that paces the passes.
void updateFrameTimes();
