// The six shaping curves: sample values on the 16-bit scale (+-32767) in,
// shaped values out. Used by the Shaper, inside the Filter's feedback loop,
// and (curve 0, the plain clip) by the Chorus and the Delay.
#pragma once
#include <cstdint>

#include "music/numeric.h"

enum ShapeCurve : int {
    Clip = 0,
    Fold = 1,
    SoftClip = 2,
    SineWarp = 3,
    TanhEvenRipple = 4,
    TanhOddRipple = 5,
    // 6 and above: identity
};

// Curves 1 to 5 (out of line: they call the library's functions).
float applyTranscendentalCurve(int type, float x);

// The clip and the identity inline, for the per-sample loops that use them.
inline float applyCurve(int type, float x) {
    if (type == Clip) return clampValue(x, -32767.0f, 32767.0f);
    if (type >= 1 && type <= 5) return applyTranscendentalCurve(type, x);
    return x;
}
