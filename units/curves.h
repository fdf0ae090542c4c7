// The six shaping curves: sample values on the 16-bit scale (+-32767) in,
// shaped values out. Used by the Shaper, inside the Filter's feedback loop,
// and (curve 0, the plain clip) by the Chorus and the Delay.
#pragma once
#include <cstdint>

enum ShapeCurve : int {
    Clip = 0,
    Fold = 1,
    SoftClip = 2,
    SineWarp = 3,
    TanhEvenRipple = 4,
    TanhOddRipple = 5,
    // 6 and above: identity
};

float applyCurve(int type, float x);
