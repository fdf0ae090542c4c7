// The Chorus's tap positions.
#pragma once

// Taps taken per sample at most: a voice count far beyond any record's 255
// (reached only through modulation, up to infinity) would never finish.
constexpr int kChorusMaxTaps = 65536;

// Distance back from the current sample of tap k for a tap range (samples,
// at most 735): range x (1 + sin k) / 2 truncated, held within 0 to 735.
int chorusTapOffset(float range, int k);
