// The music's part of the engine's state: what the sequencer, the
// modulation slots, the Oscillator's phases and the random generator carry
// from one pass to the next. A snapshot copies it whole.
#pragma once
#include <cstdint>

#include "music/modulation_state.h"
#include "music/sequencer_state.h"
#include "timeline/engine.h"

struct MusicState {
    SequencerState sequencer;
    ModulationState modulation{};
    // Phase tables of the Oscillator, one entry per channel (31 is the
    // master); cleared by the music start.
    double oscPhase[32] = {};
    double vibPhase[32] = {};
    // The pseudo-random generator (music/random.h) and how often it was
    // reseeded.
    uint32_t randState = 1;
    uint32_t seedCount = 0;
};

// Made the first time the engine's music is asked for.
MusicState& makeMusicState();
inline MusicState& musicState() {
    Engine& e = engine();
    return e.music ? *e.music : makeMusicState();
}
