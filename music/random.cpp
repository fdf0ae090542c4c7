#include "music/random.h"

namespace {
uint32_t state = 1;
}

void fxSrand(uint32_t seed) { state = seed; }

int fxRand() {
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 0x7FFF);
}

uint32_t fxRandState() { return state; }
void fxSetRandState(uint32_t s) { state = s; }
