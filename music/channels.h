// Channels and patterns: which channel a music op belongs to, whether it
// sounds in this pass's block, and where the live pattern's current note is.
#pragma once
#include <cstdint>

#include "timeline/bytes.h"
#include "timeline/records.h"
#include "music/music_state.h"

// The sequencer state, in the engine's music.
inline SequencerState& sequencer() { return musicState().sequencer; }

// Fresh sequencer state (as at process start).
void resetSequencer();

// True when currentChannel >= 0, audioFrame >= 0 and the current channel
// sounds. False under an ignored channel. The sound units make this test
// before they process a block.
bool channelSounding();

// Pattern timing, 32-bit floats: stepLength = 661,500 / tempo, cycleLength =
// steps x stepLength, swing w = swing x stepLength x 0.01; even steps last
// stepLength - w, odd steps stepLength + w.
struct PatternTiming {
    float stepLength = 0;
    float cycleLength = 0;
    float swingAmount = 0;
    float lengthOf(int k) const { return (k & 1) ? stepLength + swingAmount : stepLength - swingAmount; }
};

inline int32_t patternStart(const uint8_t* p) { return rd<int32_t>(p, PatternRec::start); }
inline int16_t patternSteps(const uint8_t* p) { return rd<int16_t>(p, PatternRec::steps); }
inline int16_t patternRepeats(const uint8_t* p) { return rd<int16_t>(p, PatternRec::repeats); }
inline int16_t patternTempo(const uint8_t* p) { return rd<int16_t>(p, PatternRec::tempo); }
inline int8_t patternSwing(const uint8_t* p) { return rd<int8_t>(p, PatternRec::swing); }

inline float stepLength(const uint8_t* pattern) { return 661500.0f / float(patternTempo(pattern)); }
inline float cycleLength(const uint8_t* pattern) { return float(patternSteps(pattern)) * stepLength(pattern); }
inline PatternTiming patternTiming(const uint8_t* pattern) {
    PatternTiming t;
    t.stepLength = stepLength(pattern);
    t.cycleLength = float(patternSteps(pattern)) * t.stepLength;
    t.swingAmount = float(patternSwing(pattern)) * t.stepLength * 0.01f;
    return t;
}

// A Step is a note-on when its slide is 0 and its note neither 0 nor 255.
inline bool isNoteOn(const uint8_t* step) {
    return step && step[0] == op::Step && step[StepRec::slide] == 0 && step[StepRec::note] != 0 &&
           step[StepRec::note] != 255;
}

// 32-bit two's-complement arithmetic for block and song positions.
inline int32_t wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Fills `sequencer.note` for currentPattern and the block audioFrame.
void locateNote();
