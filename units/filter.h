// The Filter's biquad responses.
#pragma once

enum FilterType : int { LowPass = 0, HighPass = 1, BandPass = 2, Notch = 3, Peaking = 4 };

// Normalised coefficients (each divided by a0).
struct BiquadCoefficients {
    float b0, b1, b2, a1, a2;
};

// Coefficients of response `type` at frequency f (Hz), peak gain G (dB) and
// bandwidth bw (octaves). False, leaving `out` as it was, for a type without
// a response (above 4).
bool filterCoefficients(int type, float f, float G, float bw, BiquadCoefficients& out);
