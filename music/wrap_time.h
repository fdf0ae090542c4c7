// floorModFloat for the envelope clock, without its division where it can
// be spared. Both give the same bits for every input.
#pragma once
#include <cmath>

#include "music/numeric.h"

// A time already inside [0, b): the quotient is below 1, so the result is a
// itself (+0 for either zero).
inline float wrapTime(float a, float b) {
    if (a >= 0 && a < b && b < INFINITY) return a == 0 ? 0.0f : a;
    return floorModFloat(a, b);
}

// As wrapTime, with `q` the quotient floor(a / b) of an earlier call. When
// q b <= a < (q + 1) b holds exactly (both products are exact in double for
// |q| < 2^28 and a 24-bit b), the rounded quotient a / b lies in [q, q + 1)
// as well: it could only round up to q + 1 if a / b were within 2^-53 (q + 1)
// of it, and a float a sits at least 2^-24 b below (q + 1) b. So floor gives
// q and the division is not needed.
inline float wrapTimeHint(float a, float b, double& q) {
    if (a >= 0 && a < b && b < INFINITY) return a == 0 ? 0.0f : a;
    const double ad = a, bd = b;
    constexpr double kLimit = 268435456.0;  // 2^28
    if (bd > 0 && bd < INFINITY && ad != 0 && q > -kLimit && q < kLimit && q * bd <= ad && ad < (q + 1) * bd)
        return float(ad - bd * q);
    q = std::floor(ad / bd);
    return float(ad - bd * q);
}
