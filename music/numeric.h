// Numeric helpers shared by the music ops and the sound units: 32-bit floats
// in and out, intermediate steps in double precision.
#pragma once
#include <cmath>
#include <cstdint>
#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

// Truncation toward zero to 32 bits; NaN and values outside the range give
// INT32_MIN. That is what the SSE conversion returns for them, so on x86 it
// is the one instruction.
inline int32_t truncToInt32Bits(float x) {
#if defined(__SSE__) || defined(_M_X64)
    return _mm_cvttss_si32(_mm_set_ss(x));
#else
    if (x >= -2147483648.0f && x < 2147483648.0f) return int32_t(x);
    return INT32_MIN;
#endif
}

inline float lerp(float a, float b, float t) {
    double td = t;
    return float((1.0 - td) * double(a) + td * double(b));
}

// lo unless x > lo; of the rest, hi if x > hi, else x. A NaN gives lo.
// (written as two selects, which compile without branches)
inline float clampValue(float x, float lo, float hi) {
    const float upper = x > hi ? hi : x;
    return x > lo ? upper : lo;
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
    return int16_t(uint16_t(uint32_t(truncToInt32Bits(x)) & 0xFFFFu));
}
