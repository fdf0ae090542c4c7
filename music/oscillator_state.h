// Phase tables of the Oscillator, one entry per channel (31 is the master).
// Owned by the Oscillator; cleared by the music start.
#pragma once

extern double oscPhase[32];
extern double vibPhase[32];
