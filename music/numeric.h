// Numeric helpers shared by the music ops and the sound units: 32-bit floats
// in and out, intermediate steps in double precision.
#pragma once
#include <cmath>
#include <cstdint>

inline float lerp(float a, float b, float t) {
    double td = t;
    return float((1.0 - td) * double(a) + td * double(b));
}

// lo unless x > lo; of the rest, hi if x > hi, else x. A NaN gives lo.
inline float clampValue(float x, float lo, float hi) {
    if (!(x > lo)) return lo;
    if (x > hi) return hi;
    return x;
}

inline float frac(float x) { return float(double(x) - std::floor(double(x))); }

// a - b * floor(a / b), quotient in floating point; b = 0 gives a.
inline int32_t floorMod(int32_t a, int32_t b) {
    if (b == 0) return a;
    double q = std::floor(double(a) / double(b));
    return int32_t(int64_t(a) - int64_t(b) * int64_t(q));
}

inline float floorModFloat(float a, float b) {
    double ad = a, bd = b;
    return float(ad - bd * std::floor(ad / bd));
}

// Truncate toward zero to 32 bits (NaN and out-of-range give INT32_MIN),
// then keep the low 16 bits.
inline int16_t toSample16(float x) {
    int32_t i;
    if (x >= -2147483648.0f && x < 2147483648.0f)
        i = int32_t(x);
    else
        i = INT32_MIN;
    return int16_t(uint16_t(uint32_t(i) & 0xFFFFu));
}
