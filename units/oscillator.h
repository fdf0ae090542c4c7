// The Oscillator's waveforms.
#pragma once
#include <cstdint>

enum Waveform : int { Sine = 0, Noise = 1, SineTriangle = 2, SoftSaw = 3, SoftPulse = 4 };

// Waveform value at `phase` (radians, double) with the width term m3 and the
// key-scaled harmonic ratio D, harmonic depth E and shape G. Noise draws from
// the process-wide generator; waveforms 5 and above are silent.
float oscillatorWave(int waveform, double phase, float m3, float D, float E, float G);
