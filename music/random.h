// The one process-wide pseudo-random generator, the same on every platform.
#pragma once
#include <cstdint>

void fxSrand(uint32_t seed);
// 0 to 32767.
int fxRand();

// The generator's whole state, for snapshots of the music.
uint32_t fxRandState();
void fxSetRandState(uint32_t state);
