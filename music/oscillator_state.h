// Phase tables of the Oscillator, one entry per channel (31 is the master).
// Owned by the Oscillator; cleared by the music start.
#pragma once
#include "music/music_state.h"

inline double (&oscPhase())[32] { return musicState().oscPhase; }
inline double (&vibPhase())[32] { return musicState().vibPhase; }
