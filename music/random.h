// The engine's pseudo-random generator, the same on every platform.
#pragma once
#include <cstdint>

void fxSrand(uint32_t seed);
// 0 to 32767.
int fxRand();

// The generator's whole state, for snapshots of the music.
uint32_t fxRandState();
void fxSetRandState(uint32_t state);
// How many times the generator has been reseeded (a seek's workers tell
// from it whether an Oscillator restarted its notes).
uint32_t fxSeedCount();
// The state `draws` draws after `state`, without drawing.
uint32_t fxRandAdvance(uint32_t state, uint32_t draws);
