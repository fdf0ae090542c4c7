// Per-sample modulation: 65 slots, each a curve of 735 values for the current
// block and a rule for combining it with a parameter's own value.
//   0..31  unit slots     (a unit's Envelope and Modulator children)
//   32..63 pattern slots  (a Pattern's Envelope children)
//   64     note-pitch track of the live pattern
#pragma once
#include <cstdint>

#include "music/music_state.h"
#include "music/samples.h"

// The modulation state, in the engine's music.
inline ModulationState& modulation() { return musicState().modulation; }

// Fresh modulation state (all zero, as at process start).
void resetModulation();

// Each helper reads the modulation state it is given; a unit takes it once
// for its block (`const ModulationState& mod = modulation();`), and the
// forms without it read the engine's.
inline bool slotActive(const ModulationState& m, int slot) { return m.slots[slot].active != 0; }
inline bool slotActive(int slot) { return slotActive(modulation(), slot); }

// A parameter's value at frame i: base / scale, combined with the slot's curve
// value / scale when the slot is active in this block.
inline float modParam(const ModulationState& m, int slot, int i, float base, float scale) {
    float k = 1.0f / scale;
    float a = base * k;
    const ModSlot& s = m.slots[slot];
    if (!s.active) return a;
    float b = m.slotCurve[slot][i] * k;
    switch (s.combine) {
    case CombineAdd: return a + b;
    case CombineSubtract: return a - b;
    case CombineReplace: return b;
    case CombineMultiply: return a * b;
    default: return a / b;  // CombineDivide; producers never store other values
    }
}

inline float modParam(int slot, int i, float base, float scale) { return modParam(modulation(), slot, i, base, scale); }

// modParam(slot, i, base, scale) for every frame i of the block, into out:
// the same operations, with the slot's flags read once.
inline void modParamBlock(const ModulationState& m, int slot, float base, float scale, float* out) {
    const float k = 1.0f / scale;
    const float a = base * k;
    const ModSlot& s = m.slots[slot];
    const float* c = m.slotCurve[slot];
    if (!s.active) {
        for (int i = 0; i < kBlockFrames; ++i) out[i] = a;
        return;
    }
    switch (s.combine) {
    case CombineAdd: for (int i = 0; i < kBlockFrames; ++i) out[i] = a + c[i] * k; break;
    case CombineSubtract: for (int i = 0; i < kBlockFrames; ++i) out[i] = a - c[i] * k; break;
    case CombineReplace: for (int i = 0; i < kBlockFrames; ++i) out[i] = c[i] * k; break;
    case CombineMultiply: for (int i = 0; i < kBlockFrames; ++i) out[i] = a * (c[i] * k); break;
    default: for (int i = 0; i < kBlockFrames; ++i) out[i] = a / (c[i] * k); break;
    }
}

inline void modParamBlock(int slot, float base, float scale, float* out) {
    modParamBlock(modulation(), slot, base, scale, out);
}

// Clears the active flag of the unit slots 0..31.
void clearUnitSlots();
// Clears the active flag of every slot (Channel op, live Pattern).
void clearAllSlots();
// Slots 0..31: no points, not active, cache empty (the music start).
void resetSlots();

// The envelope value of slot n at time t (frames).
float evalSlot(int n, float t);
// Builds slot 64 from the Step records that begin at `first`.
void buildPitchTrack(const uint8_t* first);
