// Sines and cosines for values that are kept in single precision only.
//
// A short polynomial after a two-part reduction by pi/2 gives sin x and cos x
// within kTrigError of the true values; the library's own sin and cos are
// within one ulp of them too. Where a caller's single-precision result is the
// same at both ends of the interval [v - kTrigError, v + kTrigError] (the
// result being monotonic in v), it is the result the library's value gives;
// otherwise, rarely, the caller takes the library's function. The outputs
// are thus the library's bits, at a fraction of the cost.
#pragma once
#include <cmath>

// Four times the bound of reduction plus polynomial plus the library's ulp.
constexpr double kTrigError = 0x1p-48;

// sin x and cos x, each within kTrigError; false for |x| >= 2^20 or not finite.
inline bool approxSinCos(double x, double& s, double& c) {
    if (!(std::fabs(x) < 1048576.0)) return false;
    constexpr double invPio2 = 6.36619772367581382433e-01;
    constexpr double pio2Hi = 1.57079632673412561417e+00;  // first 33 bits of pi/2
    constexpr double pio2Lo = 6.07710050650619224932e-11;  // pi/2 - pio2Hi
    constexpr double shifter = 0x1.8p52;
    double kd = (x * invPio2 + shifter) - shifter;  // nearest integer, exact below 2^51
    long k = long(kd);
    double r = (x - kd * pio2Hi) - kd * pio2Lo;  // |r| <= about pi/4
    double r2 = r * r;
    double sr = r + r * r2 * (-1.66666666666666324348e-01 +
                              r2 * (8.33333333332248946124e-03 +
                                    r2 * (-1.98412698298579493134e-04 +
                                          r2 * (2.75573137070700676789e-06 +
                                                r2 * (-2.50507602534068634195e-08 + r2 * 1.58969099521155010221e-10)))));
    double cr = 1.0 - 0.5 * r2 +
                r2 * r2 * (4.16666666666666019037e-02 +
                           r2 * (-1.38888888888741095749e-03 +
                                 r2 * (2.48015872894767294178e-05 +
                                       r2 * (-2.75573143513906633035e-07 +
                                             r2 * (2.08757232129817482790e-09 + r2 * -1.13596475577881948265e-11)))));
    switch (k & 3) {
    case 0: s = sr, c = cr; break;
    case 1: s = cr, c = -sr; break;
    case 2: s = -sr, c = -cr; break;
    default: s = -cr, c = sr; break;
    }
    return true;
}

// float(sin x), with the library's bits.
inline float sinToFloat(double x) {
    double s, c;
    if (approxSinCos(x, s, c)) {
        float lo = float(s - kTrigError);
        if (lo == float(s + kTrigError)) return lo;
    }
    return float(std::sin(x));
}
