// Straightforward versions of the unit handlers, for the equivalence tests.
#pragma once

#include "units/filter.h"

namespace ref_oscillator {
void run();
float refWave(int waveform, double phase, float m3, float D, float E, float G);
}  // namespace ref_oscillator
namespace ref_drive { void run(); }
namespace ref_shaper { void run(); }
namespace ref_filter {
void run();
bool refCoefficients(int type, float f, float G, float bw, BiquadCoefficients& out);
}  // namespace ref_filter
namespace ref_chorus {
void run();
int refTapOffset(float range, int k);
}  // namespace ref_chorus
namespace ref_delay { void run(); }
