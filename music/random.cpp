#include "music/random.h"

#include "music/music_state.h"

void fxSrand(uint32_t seed) {
    MusicState& m = musicState();
    m.randState = seed;
    ++m.seedCount;
}

uint32_t fxSeedCount() { return musicState().seedCount; }

int fxRand() {
    uint32_t& state = musicState().randState;
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 0x7FFF);
}

uint32_t fxRandState() { return musicState().randState; }

uint32_t fxRandAdvance(uint32_t s, uint32_t draws) {
    // The step is s -> a s + c; n steps compose to s -> A s + C, built up
    // from the steps of 1, 2, 4, ... draws.
    uint32_t a = 214013u, c = 2531011u, A = 1, C = 0;
    for (; draws; draws >>= 1) {
        if (draws & 1) {
            A *= a;
            C = C * a + c;
        }
        c = c * (a + 1);
        a *= a;
    }
    return A * s + C;
}
void fxSetRandState(uint32_t s) { musicState().randState = s; }
