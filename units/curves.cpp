#include "units/curves.h"

#include <cmath>

#include "music/numeric.h"
#include "units/fast_trig.h"

namespace {

constexpr float kInv32767 = 3.0518509447574615e-05f;  // 1/32767 in single precision

// scale * sinh(a) / cosh(a) with scale * sinh(a) rounded to single first.
// Where that single-precision value overflows (|a| above about 88) the ratio
// would become inf or inf/inf; the curve keeps its limit, +-1, instead.
inline double tanhRatio(double scaledSinh, double a, float scale) {
    float s = float(scaledSinh);
    if (std::isinf(s)) return a > 0 ? double(scale) : -double(scale);
    return double(s) / std::cosh(a);
}

// The soft clip through one exp instead of sinh and cosh: the same float
// whenever the rounding of float(sinh a) and of the final quotient is
// certain, that is when the whole error interval (ours plus the library's,
// each a few ulps, bounded here four times over) rounds to one float. False
// (rarely: near a rounding boundary, tiny or huge |a|) leaves the library path.
inline bool softClipFast(double a, float& y) {
    double m = std::fabs(a);
    if (!(m >= 0x1p-20 && m <= 20.0)) return false;
    double e = std::exp(m), inv = 1.0 / e;
    double sh = (e - inv) * 0.5, ch = (e + inv) * 0.5;
    double errS = (e + inv) * 0x1p-49;
    float s = float(sh - errS);
    if (s != float(sh + errS)) return false;
    float num = 32767 * (a < 0 ? -s : s);
    double q = double(num) / ch;
    double errQ = std::fabs(q) * 0x1p-48;
    y = float(q - errQ);
    return y == float(q + errQ);
}

// float(2 sinh b) / cosh b for the ripple curves, from one exp: the quotient
// and an error bound that covers the library's sinh and cosh too. False where
// float(2 sinh b) is not certain (or |b| is tiny or large).
inline bool tanhRatioFast(double b, double& th, double& err) {
    double m = std::fabs(b);
    if (!(m >= 0x1p-20 && m <= 20.0)) return false;
    double e = std::exp(m), inv = 1.0 / e;
    double sh2 = e - inv, ch = (e + inv) * 0.5;
    double errS = (e + inv) * 0x1p-48;
    float s = float(sh2 - errS);
    if (s != float(sh2 + errS)) return false;
    th = double(b < 0 ? -s : s) / ch;
    err = std::fabs(th) * 0x1p-48;
    return true;
}

}  // namespace

float applyTranscendentalCurve(int type, float x) {
    switch (type) {
    case Clip:
        return clampValue(x, -32767.0f, 32767.0f);
    case Fold: {
        if (!(x > 32767.0f || x < -32767.0f)) return x;  // NaN passes too
        double r = std::fmod(double(x) - 32767.0, 131068.0);
        return float(std::fabs(std::fabs(r) - 65534.0) - 32767.0);
    }
    case SoftClip: {
        double a = double(x) * double(kInv32767);
        float fast;
        if (softClipFast(a, fast)) return fast;
        // a single-precision product; past |a| of about 71 it overflows, and
        // the curve keeps its limit instead of inf or NaN
        float num = 32767 * float(std::sinh(a));
        if (std::isinf(num)) return a > 0 ? 32767.0f : -32767.0f;
        return float(double(num) / std::cosh(a));
    }
    case SineWarp: {
        float xx = x * x;
        double angle = double(xx) * 9.313794180343393e-10;
        double q = double(1073676288.0f / x);
        // monotonic in the sine for a given x
        double s;
        if (approxSin(angle, s)) {
            float lo = float((s - kTrigError) * q);
            if (lo == float((s + kTrigError) * q)) return lo;
        }
        return float(std::sin(angle) * q);
    }
    case TanhEvenRipple: {
        float xx = x * x;
        // a and b are kept in single precision; b is a float product (unlike
        // the soft clip's, which is taken in double)
        const float a = float(double(xx) * 1.5522989837979395e-10);
        float ca = float(std::cos(double(a)));
        float t = float(std::atan2(std::sin(double(a)), double(ca + 1.51f)));
        const double b = double(x * kInv32767);
        double th, err;
        // the result is monotonic in the ratio: one float at both ends of its
        // error interval is the float of the library's ratio too
        if (tanhRatioFast(b, th, err)) {
            float lo = float((th - err + double(t)) * 8191.75);
            if (lo == float((th + err + double(t)) * 8191.75)) return lo;
        }
        th = tanhRatio(2.0 * std::sinh(b), b, 2.0f);
        return float((th + double(t)) * 8191.75);
    }
    case TanhOddRipple: {
        float u = x * kInv32767;
        float xx = x * x;
        double q = double(xx) * 9.313794180343393e-10;
        float qf = float(q);
        float cq = float(std::cos(q));
        float t = float(std::atan2(std::sin(double(qf * 1.811f)), double(cq + 1.9001f)));
        double ripple = double(t / u * 9708.740234375f);
        double th, err;
        if (tanhRatioFast(double(u), th, err)) {
            float lo = float((th - err) * double(12135.92578125f) + ripple);
            if (lo == float((th + err) * double(12135.92578125f) + ripple)) return lo;
        }
        th = tanhRatio(2.0 * std::sinh(double(u)), double(u), 2.0f);
        return float(th * double(12135.92578125f) + ripple);
    }
    default:
        return x;
    }
}
