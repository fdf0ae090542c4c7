#include "music/modulation.h"

#include <cmath>
#include <cstring>

#include "timeline/pass_time.h"
#include "music/audio_output.h"
#include "music/channels.h"
#include "music/numeric.h"
#include "music/wrap_time.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"


namespace {

constexpr float kFadeStep = 0.033333335f;  // 1/30: crossfades last 30 frames

// The current channel has a live pattern in this pass.
bool currentChannelSounds() {
    const SequencerState& s = sequencer();
    return s.currentChannel >= 0 && s.currentChannel < 32 && !s.channelIgnored &&
           s.channels.sounding[s.currentChannel] != 0;
}

void markOrder(ModSlot& m) {
    m.cachedNext = 0;
    m.ordered = true;
    for (int32_t i = 1; i < m.pointCount; ++i) {
        if (!(m.points[i - 1].time <= m.points[i].time)) {
            m.ordered = false;
            break;
        }
    }
}

// Index of the first point whose time is above T, or pointCount. In time
// order, bisection finds the index the scan from point 0 finds, and the
// segment is kept: a later time inside it is answered without a search
// (runSlot). Out of order, the scan itself runs.
int32_t searchPointAbove(ModSlot& m, float T) {
    const int32_t n = m.pointCount;
    if (!m.ordered) {
        int32_t i = 0;
        while (i < n && !(m.points[i].time > T)) ++i;
        return i;
    }
    int32_t lo = 0, hi = n;  // first index in [lo, hi) whose time is above T
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (m.points[mid].time > T)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo > 0 && lo < n) m.cachedNext = lo;
    return lo;
}

}  // namespace

void resetModulation() { std::memset(&modulation(), 0, sizeof modulation()); }

void clearUnitSlots() {
    for (int n = 0; n < kUnitSlots; ++n) modulation().slots[n].active = 0;
}

void clearAllSlots() {
    for (int n = 0; n < kSlotCount; ++n) modulation().slots[n].active = 0;
}

void resetSlots() {
    for (int n = 0; n < kUnitSlots; ++n) {
        ModSlot& m = modulation().slots[n];
        m.pointCount = 0;
        m.active = 0;
        m.cachedNext = 0;
        m.ordered = true;
    }
}

namespace {

// What evalSlot needs that stays the same for a whole block.
// (nextStep changes only where locateNote runs; nextStepStart moves inside
// a block, so its floor is kept with the value it belongs to.)
struct EvalContext {
    const uint8_t* pattern;
    float cycle;
    bool nextNoteOn;
    float flooredFor;   // the nextStepStart whose floor is `nextFloor`
    float nextFloor;
};

inline bool evalContext(EvalContext& cx) {
    cx.pattern = sequencer().currentPattern;
    if (!cx.pattern || !currentChannelSounds()) return false;
    cx.cycle = cycleLength(cx.pattern);
    cx.nextNoteOn = isNoteOn(sequencer().note.nextStep);
    cx.flooredFor = sequencer().note.nextStepStart;
    cx.nextFloor = std::floor(cx.flooredFor);
    return true;
}

// How a slot's time is formed; fixed for a whole run of lookups.
enum EvalMode { ModePitch, ModeSong, ModePattern, ModeFreeLoop, ModeNote, ModeNoteLoop };

inline EvalMode evalMode(int n, const ModSlot& m) {
    if (n == kPitchSlot) return ModePitch;
    if (m.trigger == 0 && m.relative == 0 && m.loop == 1) return ModeFreeLoop;
    if (m.trigger == 1 && m.relative == 1) return m.loop == 1 ? ModeNoteLoop : ModeNote;
    return m.relative == 1 ? ModePattern : ModeSong;
}

// Evaluates slot values for `count` times timeAt(0 .. count - 1) in order,
// as that many evalSlot calls would: the slot's fields and the note state
// are held in locals for the run (the note state is written back after it,
// with the note-ons met inside the run).
template <EvalMode Mode, class TimeAt>
void runSlot(EvalContext& cx, ModSlot& m, float* out, int count, TimeAt timeAt) {
    const ModPoint* pts = m.points;
    const int32_t n = m.pointCount;
    const bool ordered = m.ordered;
    int32_t cached = m.cachedNext;
    double qCycle = m.cycleQuotient, qLoop = m.loopQuotient, qNote = m.noteQuotient;
    const float cycle = cx.cycle;
    const float loopStart = m.loopStart, loopEnd = m.loopEnd, loopStartValue = m.loopStartValue;
    const float L = loopEnd - loopStart;
    const float firstValue = pts[0].value;
    NoteState& note = sequencer().note;
    float noteStart = note.noteStart, nextStepStart = note.nextStepStart;
    const bool hasRelease = note.hasRelease == 1;
    const float noteLength = note.noteLength;
    const bool nextNoteOn = cx.nextNoteOn;
    float flooredFor = cx.flooredFor, nextFloor = cx.nextFloor;
    constexpr bool noteTime = Mode == ModeNote || Mode == ModeNoteLoop;

    for (int j = 0; j < count; ++j) {
        const float t = timeAt(j);
        float T, tw = t;
        bool inSustain = false;
        float r = 0;
        if constexpr (Mode == ModePitch) {
            T = wrapTimeHint(t, cycle, qCycle);
        } else if constexpr (Mode == ModeSong) {
            T = t;
        } else if constexpr (Mode == ModePattern) {
            tw = wrapTimeHint(t, cycle, qCycle);
            T = tw;
        } else if constexpr (Mode == ModeFreeLoop) {
            float u = wrapTimeHint(t, cycle, qCycle);
            T = loopStart + wrapTimeHint(u - loopStart, L, qLoop);
        } else {
            tw = wrapTimeHint(t, cycle, qCycle);
            // A note-on inside the block: floor(tw) == floor(nextStepStart),
            // and floor(tw) <= tw, so a tw below that floor (or NaN) cannot
            // match and needs no floor of its own.
            if (nextNoteOn) {
                if (!(nextStepStart == flooredFor)) {
                    flooredFor = nextStepStart;
                    nextFloor = std::floor(nextStepStart);
                }
                if (tw >= nextFloor && std::floor(tw) == nextFloor) {
                    noteStart = std::floor(nextStepStart);
                    nextStepStart += cycle;
                }
            }
            T = noteStart > t ? kNoNote : wrapTimeHint(tw - noteStart, cycle, qNote);
            if constexpr (Mode == ModeNoteLoop) {
                if (hasRelease && T >= noteLength) {
                    if (noteLength >= loopStart) T = loopStart + wrapTime(noteLength - loopStart, L) + (T - noteLength);
                } else if (T >= loopStart) {
                    T = loopStart + wrapTimeHint(T - loopStart, L, qLoop);
                    r = loopEnd - T;
                    inSustain = true;
                }
            }
        }

        int32_t i;
        if (ordered && cached > 0 && cached < n && pts[cached - 1].time <= T && T < pts[cached].time) {
            i = cached;
        } else if (ordered && n > 0 && !(pts[n - 1].time > T)) {
            i = n;  // past the last point: an envelope that has run its course
        } else {
            i = searchPointAbove(m, T);
            cached = m.cachedNext;
        }
        if (i == n) {
            out[j] = pts[i > 0 ? i - 1 : 0].value;
            continue;
        }
        const ModPoint& prev = pts[i > 0 ? i - 1 : 0];
        const ModPoint& next = pts[i];
        if (next.time - prev.time <= 0) {
            out[j] = next.value;
            continue;
        }
        // Between two equal values inside the segment the blend is that
        // value exactly (the weight lies in [0, 1] and the double sum rounds
        // back to it), so flat stretches need no division.
        float v;
        if (prev.value == next.value && std::signbit(prev.value) == std::signbit(next.value) && prev.time <= T &&
            T <= next.time)
            v = prev.value;
        else
            v = lerp(prev.value, next.value, (T - prev.time) / (next.time - prev.time));
        if constexpr (noteTime) {
            float d = nextStepStart - tw;
            if (inSustain && r < 30)
                v = lerp(v, loopStartValue, 1.0f - r * kFadeStep);
            else if (nextNoteOn && 0 < d && d < 30)
                v = lerp(v, firstValue, 1.0f - d * kFadeStep);
        }
        out[j] = v;
    }

    m.cachedNext = cached;
    m.cycleQuotient = qCycle;
    m.loopQuotient = qLoop;
    m.noteQuotient = qNote;
    note.noteStart = noteStart;
    note.nextStepStart = nextStepStart;
    cx.flooredFor = flooredFor;
    cx.nextFloor = nextFloor;
}

template <class TimeAt>
void evalInto(EvalContext& cx, int n, float* out, int count, TimeAt timeAt) {
    ModSlot& m = modulation().slots[n];
    switch (evalMode(n, m)) {
    case ModePitch: runSlot<ModePitch>(cx, m, out, count, timeAt); break;
    case ModeSong: runSlot<ModeSong>(cx, m, out, count, timeAt); break;
    case ModePattern: runSlot<ModePattern>(cx, m, out, count, timeAt); break;
    case ModeFreeLoop: runSlot<ModeFreeLoop>(cx, m, out, count, timeAt); break;
    case ModeNote: runSlot<ModeNote>(cx, m, out, count, timeAt); break;
    case ModeNoteLoop: runSlot<ModeNoteLoop>(cx, m, out, count, timeAt); break;
    }
}

}  // namespace

float evalSlot(int n, float t) {
    EvalContext cx;
    if (!evalContext(cx)) return 0.0f;
    float v;
    evalInto(cx, n, &v, 1, [t](int) { return t; });
    return v;
}

void buildPitchTrack(const uint8_t* first) {
    ModSlot& m = modulation().slots[kPitchSlot];
    const uint8_t* P = sequencer().currentPattern;
    m.active = 1;
    int32_t count = 0;
    int32_t last = -1;
    if (first[0] == op::Step) {
        PatternTiming tm = patternTiming(P);
        const int32_t stepSize = OpTable[op::Step].recordSize;
        float s = 0;
        for (int k = 0; first[0] == op::Step; ++k, first += stepSize) {
            float len = tm.lengthOf(k);
            uint8_t noteValue = first[StepRec::note];
            if (noteValue != 0 && noteValue != 255) {
                // A slot holds 1,275 notes; later steps are ignored.
                if (count + 2 > kSlotPoints) break;
                float pitch = float(noteValue - 1);
                float slide = float(first[StepRec::slide]) * (1.0f / 255.0f);
                m.points[count++] = {s + slide * len, pitch};
                m.points[count++] = {s + len - 1.0f, pitch};
                last = count - 1;
            } else {
                m.points[last >= 0 ? last : 0].time = s + len - 1.0f;
            }
            s += len;
        }
    }
    m.pointCount = count;
    m.combine = CombineReplace;
    markOrder(m);

    int32_t from = wrap32(int64_t(passTime().audioFrame) * kBlockFrames - patternStart(P));
    float* curve = modulation().slotCurve[kPitchSlot];
    EvalContext cx;
    if (!evalContext(cx)) {
        for (int i = 0; i < kBlockFrames; ++i) curve[i] = 0.0f;
        return;
    }
    evalInto(cx, kPitchSlot, curve, kBlockFrames, [from](int i) { return float(wrap32(int64_t(from) + i)); });
}

void opEnvelope() {
    const uint8_t* r = timeline().currentRecord;
    if (sequencer().currentChannel < 0 || !currentChannelSounds()) return;
    uint8_t n = r[EnvelopeRec::slot];
    uint8_t combine = r[EnvelopeRec::combine];
    // Slot numbers and combine rules outside the model are ignored.
    if (n >= kSlotCount || combine >= kCombineCount) return;
    const uint8_t* P = sequencer().currentPattern;

    ModSlot& m = modulation().slots[n];
    m.combine = combine;
    m.trigger = r[EnvelopeRec::trigger];
    m.relative = r[EnvelopeRec::relative];
    m.loop = r[EnvelopeRec::loop];
    m.active = 1;
    m.pointCount = 0;
    m.points[0] = {0.0f, float(rd<int16_t>(r, EnvelopeRec::initialValue))};

    bool hold = r[EnvelopeRec::hold] != 0;
    float holdLength = P ? stepLength(P) : 0.0f;
    uint8_t loopStartIndex = r[EnvelopeRec::loopStartIndex];
    uint8_t loopEndIndex = r[EnvelopeRec::loopEndIndex];
    int32_t i = 1;
    const int32_t pointSize = OpTable[op::EnvelopePoint].recordSize;
    for (const uint8_t* q = r + OpTable[op::Envelope].recordSize; q[0] == op::EnvelopePoint; q += pointSize) {
        // Points beyond what a slot holds are ignored.
        if (i >= kSlotPoints) break;
        float time = float(rd<int32_t>(q, EnvelopePointRec::time));
        float value = float(rd<int16_t>(q, EnvelopePointRec::value));
        m.points[i] = {time, value};
        if (hold && i + 1 < kSlotPoints) {
            ++i;
            m.points[i] = {time + holdLength - 130.0f, value};
        }
        if (m.loop == 1) {
            if (loopStartIndex == i) {
                m.loopStart = time;
                m.loopStartValue = value;
            }
            if (loopEndIndex == i) m.loopEnd = time;
        }
        ++i;
    }
    m.pointCount = i;
    markOrder(m);

    int32_t blockStart = wrap32(int64_t(passTime().audioFrame) * kBlockFrames);
    int32_t origin = (m.relative == 1 && P) ? patternStart(P) : 0;
    float offset = float(blockStart) - float(origin);
    float* curve = modulation().slotCurve[n];
    EvalContext cx;
    evalContext(cx);  // the channel sounds: tested above
    if (!cx.pattern) {
        for (int j = 0; j < kBlockFrames; ++j) curve[j] = 0.0f;
        return;
    }
    evalInto(cx, n, curve, kBlockFrames, [offset](int j) { return float(j) + offset; });
}

void opModulator() {
    const uint8_t* r = timeline().currentRecord;
    if (sequencer().channelIgnored) return;
    uint8_t mode = r[ModulatorRec::mode];
    uint8_t S = r[ModulatorRec::source];
    uint8_t D = r[ModulatorRec::target];
    uint8_t combine = r[ModulatorRec::combine];
    // Targets, combine rules and sources outside the model are ignored.
    if (D >= kSlotCount || combine >= kCombineCount) return;
    if (mode == 0 && S >= kBlockBufferCount) return;
    if (mode == 1 && kPatternSlotBase + S >= kSlotCount) return;
    float A = float(rd<int16_t>(r, ModulatorRec::amount));
    float O = float(rd<int16_t>(r, ModulatorRec::offset));
    float* curve = modulation().slotCurve[D];

    if (mode == 0) {
        const int16_t* block = audioOutput().blockBuffers[S];
        if (!block) return;
        float k = A * (1.0f / 32767.0f);
        for (int i = 0; i < kBlockFrames; ++i) curve[i] = float(loadSample(block + 2 * i)) * k + O;
    } else if (mode == 1) {
        int src = kPatternSlotBase + S;
        if (!modulation().slots[src].active) return;
        float k = A * (1.0f / 255.0f) + 1.0f;
        const float* in = modulation().slotCurve[src];
        for (int i = 0; i < kBlockFrames; ++i) curve[i] = k * in[i] + O;
    } else if (mode == 2) {
        float k = A * (1.0f / 255.0f) + 1.0f;
        const float* pitch = modulation().slotCurve[kPitchSlot];
        // The pitch holds still for most of a block: a repeated value gives
        // the repeated result without another power.
        float lastPitch = 0;
        float lastValue = 0;
        bool have = false;
        for (int i = 0; i < kBlockFrames; ++i) {
            float p = pitch[i];
            if (!have || !(p == lastPitch)) {
                lastPitch = p;
                lastValue = float(double(2696.984f) / std::pow(2.0, double(p * 0.083333336f)) * double(k) + double(O));
                have = true;
            }
            curve[i] = lastValue;
        }
    }
    modulation().slots[D].active = 1;
    modulation().slots[D].combine = combine;
}
