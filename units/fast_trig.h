// Sines, cosines and arctangents for values that are kept in single
// precision only.
//
// A short polynomial after a two-part reduction by pi/2 gives sin x and cos x
// within kTrigError of the true values (atan x within kTrigError x |atan x|);
// the library's own functions are within one ulp of them too. Where a caller's single-precision result is the
// same at both ends of the interval [v - kTrigError, v + kTrigError] (the
// result being monotonic in v), it is the result the library's value gives;
// otherwise, rarely, the caller takes the library's function. The outputs
// are thus the library's bits, at a fraction of the cost.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

// Four times the bound of reduction plus polynomial plus the library's ulp.
constexpr double kTrigError = 0x1p-48;

namespace fast_trig_detail {

// x = k pi/2 + r with |r| <= about pi/4 (two-part pi/2, exact below 2^20).
inline double reduce(double x, long& k) {
    constexpr double invPio2 = 6.36619772367581382433e-01;
    constexpr double pio2Hi = 1.57079632673412561417e+00;  // first 33 bits of pi/2
    constexpr double pio2Lo = 6.07710050650619224932e-11;  // pi/2 - pio2Hi
    constexpr double shifter = 0x1.8p52;
    double kd = (x * invPio2 + shifter) - shifter;  // nearest integer, exact below 2^51
    k = long(kd);
    return (x - kd * pio2Hi) - kd * pio2Lo;
}
inline double sinPoly(double r) {
    double r2 = r * r;
    return r + r * r2 * (-1.66666666666666324348e-01 +
                         r2 * (8.33333333332248946124e-03 +
                               r2 * (-1.98412698298579493134e-04 +
                                     r2 * (2.75573137070700676789e-06 +
                                           r2 * (-2.50507602534068634195e-08 + r2 * 1.58969099521155010221e-10)))));
}
inline double cosPoly(double r) {
    double r2 = r * r;
    return 1.0 - 0.5 * r2 +
           r2 * r2 * (4.16666666666666019037e-02 +
                      r2 * (-1.38888888888741095749e-03 +
                            r2 * (2.48015872894767294178e-05 +
                                  r2 * (-2.75573143513906633035e-07 +
                                        r2 * (2.08757232129817482790e-09 + r2 * -1.13596475577881948265e-11)))));
}

}  // namespace fast_trig_detail

// sin x and cos x, each within kTrigError; false for |x| >= 2^20 or not finite.
inline bool approxSinCos(double x, double& s, double& c) {
    using namespace fast_trig_detail;
    if (!(std::fabs(x) < 1048576.0)) return false;
    long k;
    double r = reduce(x, k);
    double sr = sinPoly(r), cr = cosPoly(r);
    switch (k & 3) {
    case 0: s = sr, c = cr; break;
    case 1: s = cr, c = -sr; break;
    case 2: s = -sr, c = -cr; break;
    default: s = -cr, c = sr; break;
    }
    return true;
}

// sin x alone, the same value as approxSinCos gives.
inline bool approxSin(double x, double& s) {
    using namespace fast_trig_detail;
    if (!(std::fabs(x) < 1048576.0)) return false;
    long k;
    double r = reduce(x, k);
    double sr = sinPoly(r), cr = cosPoly(r);
    double v = (k & 1) ? cr : sr;
    s = (k & 2) ? -v : v;
    return true;
}

// float(sin x), with the library's bits.
inline float sinToFloat(double x) {
    double s;
    if (approxSin(x, s)) {
        float lo = float(s - kTrigError);
        if (lo == float(s + kTrigError)) return lo;
    }
    return float(std::sin(x));
}

// atan x within kTrigError x |atan x| (the classic reduction to |x| < 7/16 and
// an odd polynomial); false for a NaN.
inline bool approxAtan(double x, double& a) {
    if (std::isnan(x)) return false;
    static constexpr double atanHi[] = {4.63647609000806093515e-01, 7.85398163397448278999e-01,
                                        9.82793723247329054082e-01, 1.57079632679489655800e+00};
    static constexpr double atanLo[] = {2.26987774529616870924e-17, 3.06161699786838301793e-17,
                                        1.39033110312309984516e-17, 6.12323399573676603587e-17};
    double m = std::fabs(x);
    if (m >= 0x1p66) {
        a = x > 0 ? atanHi[3] + atanLo[3] : -(atanHi[3] + atanLo[3]);
        return true;
    }
    if (m < 0x1p-29) {
        a = x;
        return true;
    }
    int id = -1;
    double t = m;
    if (m >= 0.4375) {
        if (m < 1.1875) {
            if (m < 0.6875) id = 0, t = (2.0 * m - 1.0) / (2.0 + m);
            else id = 1, t = (m - 1.0) / (m + 1.0);
        } else if (m < 2.4375) {
            id = 2, t = (m - 1.5) / (1.0 + 1.5 * m);
        } else {
            id = 3, t = -1.0 / m;
        }
    }
    double z = t * t, w = z * z;
    double s1 = z * (3.33333333333329318027e-01 +
                     w * (1.42857142725034663711e-01 +
                          w * (9.09088713343650656196e-02 +
                               w * (6.66107313738753120669e-02 +
                                    w * (4.97687799461593236017e-02 + w * 1.62858201153657823623e-02)))));
    double s2 = w * (-1.99999999998764832476e-01 +
                     w * (-1.11111104054623557880e-01 +
                          w * (-7.69187620504482999495e-02 +
                               w * (-5.83357013379057348645e-02 + w * -3.65315727442169155270e-02))));
    double r = id < 0 ? t - t * (s1 + s2) : atanHi[id] - ((t * (s1 + s2) - atanLo[id]) - t);
    a = x < 0 ? -r : r;
    return true;
}

// float(atan x), with the library's bits.
inline float atanToFloat(double x) {
    double a;
    if (approxAtan(x, a)) {
        double err = std::fabs(a) * kTrigError;
        float lo = float(a - err);
        if (lo == float(a + err)) return lo;
    }
    return float(std::atan(x));
}
