// The one process-wide pseudo-random generator, the same on every platform.
#pragma once
#include <cstdint>

void fxSrand(uint32_t seed);
// 0 to 32767.
int fxRand();
