// Envelopes against a plain transcription of their rules (linear point scan,
// floorModFloat everywhere, a blend for every lookup), on random envelopes,
// patterns and blocks: the shortcuts of the real evaluation must never
// change a value.
#include <cmath>
#include <cstring>
#include <random>

#include "music/numeric.h"
#include "music_fixture.h"

namespace {

// One envelope as the reference sees it. points[0] is the initial value at time 0, so the list is
// never empty once the hook has filled it. The loop fields are only written when a point has the
// matching index and otherwise keep their old values.
struct RefSlot {
    std::vector<ModPoint> points;
    uint8_t trigger, relative, loop;
    float loopStart, loopEnd, loopStartValue;
};

// Value of an envelope at frame time t. It turns t into a position T on the envelope, scans for
// the segment around T and blends near loop ends and coming notes. It may move `note` on to the
// next step, so the frames of a block must be evaluated in rising order.
float refEval(const RefSlot& m, NoteState& note, const uint8_t* P, float t) {
    float stepLen = 661500.0f / float(rd<int16_t>(P, PatternRec::tempo));
    float cycle = float(rd<int16_t>(P, PatternRec::steps)) * stepLen;
    float tw = m.relative == 1 ? floorModFloat(t, cycle) : t;
    float T = tw;
    bool sustain = false;
    float r = 0;
    bool noteTime = m.trigger == 1 && m.relative == 1;
    // Loop on song time: with a loop from 100 to 300, u = 650 gives 100 + (550 mod 200) = 250.
    if (m.trigger == 0 && m.relative == 0 && m.loop == 1) {
        float u = floorModFloat(t, cycle);
        T = m.loopStart + floorModFloat(u - m.loopStart, m.loopEnd - m.loopStart);
    } else if (noteTime) {
        // Step starts can be fractional, so both sides are floored: a step at 27562.5 begins at
        // frame 27562. nextStepStart then moves a cycle on, so later frames are not measured
        // against a step that has already begun.
        if (std::floor(tw) == std::floor(note.nextStepStart) && isNoteOn(note.nextStep)) {
            note.noteStart = std::floor(note.nextStepStart);
            note.nextStepStart += cycle;
        }
        // Before the note begins, T is a time beyond ordinary points, which yields the last value.
        // The modulo carries a note across the cycle end: with a cycle of 88,200, a note at 80,000
        // and tw = 100, T is 8,300.
        T = note.noteStart > t ? 23814000.0f : floorModFloat(tw - note.noteStart, cycle);
        if (m.loop == 1) {
            float L = m.loopEnd - m.loopStart;
            // After the release, time runs on from where the loop stood at that moment. With a
            // loop from 100 to 300, a note length of 650 and T = 700, that is 250 + 50 = 300. A
            // note released before loopStart keeps its T, as it never looped.
            if (note.hasRelease == 1 && T >= note.noteLength) {
                if (note.noteLength >= m.loopStart)
                    T = m.loopStart + floorModFloat(note.noteLength - m.loopStart, L) + (T - note.noteLength);
            } else if (T >= m.loopStart) {
                T = m.loopStart + floorModFloat(T - m.loopStart, L);
                r = m.loopEnd - T;
                sustain = true;
            }
        }
    }
    // Finds the first point strictly later than T, so a point exactly at T counts as passed. The
    // negated comparison also sends a NaN T to the end of the list, and so to the last value.
    size_t n = m.points.size(), i = 0;
    while (i < n && !(m.points[i].time > T)) ++i;
    if (i == n) return m.points[i > 0 ? i - 1 : 0].value;
    const ModPoint& prev = m.points[i > 0 ? i - 1 : 0];
    const ModPoint& next = m.points[i];
    // Covers repeated times and times that step back, which would divide by zero or run backwards.
    // A T before the first point lands here too, since prev and next are then the same point.
    if (next.time - prev.time <= 0) return next.value;
    float v = lerp(prev.value, next.value, (T - prev.time) / (next.time - prev.time));
    if (!noteTime) return v;
    // The last 30 frames of a loop blend into its start value, so the jump back has no step: with
    // r = 15 the result is halfway. Returning here keeps the note blend below from being applied
    // on top.
    if (sustain && r < 30) return lerp(v, m.loopStartValue, 1 - r * 0.033333335f);
    if (isNoteOn(note.nextStep) && 0 < note.nextStepStart - tw && note.nextStepStart - tw < 30)
        return lerp(v, m.points[0].value, 1 - (note.nextStepStart - tw) * 0.033333335f);
    return v;
}

// Expected curve of the Envelope about to run, computed from its record.
struct Pending {
    // Set by the hook and cleared by compare(), so a curve is checked once.
    bool armed = false;
    int slot = 0;
    float curve[735];
    NoteState noteAfter;
} pending;
RefSlot refSlots[65];
// Counts the curves really compared. Without it a run in which no envelope was live would pass.
int checked = 0;

// Comparing bit patterns tells 0.0 from -0.0 and lets a NaN match an identical NaN, neither of
// which a float comparison does.
uint32_t bits(float x) {
    uint32_t u;
    std::memcpy(&u, &x, 4);
    return u;
}

void compare() {
    if (!pending.armed) return;
    pending.armed = false;
    ++checked;
    // ASSERT_EQ leaves this function at the first mismatch, so a wrong curve reports one frame and
    // not hundreds.
    for (int j = 0; j < 735; ++j) {
        ASSERT_EQ(bits(modulation().slotCurve[pending.slot][j]), bits(pending.curve[j]))
            << "slot " << pending.slot << " frame " << j << " block " << passTime().audioFrame;
    }
    // Later envelopes of the pass start from this note state, so it has to match as well as the
    // curve.
    EXPECT_EQ(bits(sequencer().note.noteStart), bits(pending.noteAfter.noteStart));
    EXPECT_EQ(bits(sequencer().note.nextStepStart), bits(pending.noteAfter.nextStepStart));
}

// Expected pitch track of the Pattern about to run, if it turns out live.
struct PendingPitch {
    const uint8_t* pattern = nullptr;
    float curve[735];
} pendingPitch;
int pitchChecked = 0;

// Builds the pitch points from the Step records behind the pattern, then samples them over the
// block. Swing lengthens one kind of step and shortens the other: at tempo 120 and swing -28, even
// steps last 7,056 frames and odd ones 3,969.
void refPitchTrack(const uint8_t* P) {
    float stepLen = 661500.0f / float(rd<int16_t>(P, PatternRec::tempo));
    float w = float(rd<int8_t>(P, PatternRec::swing)) * stepLen * 0.01f;
    float cycle = float(rd<int16_t>(P, PatternRec::steps)) * stepLen;
    std::vector<ModPoint> pts;
    ModPoint zero = modulation().slots[64].points[0];  // what the slot holds before, for a track without notes
    float s = 0;
    int k = 0;
    for (const uint8_t* q = P + 22; q[0] == op::Step; q += 11, ++k) {
        float len = (k & 1) ? stepLen + w : stepLen - w;
        uint8_t note = q[StepRec::note];
        if (note != 0 && note != 255) {
            // The slide delays the point at which the new pitch is reached: 0 puts it at the step
            // start, 51 a fifth into the step. The track ramps there from the last point of the
            // note before.
            pts.push_back({s + (float(q[StepRec::slide]) * (1.0f / 255.0f)) * len, float(note - 1)});
            pts.push_back({s + len - 1, float(note - 1)});
        } else if (!pts.empty()) {
            // A step without a note stretches the held pitch to its own end by moving the last
            // point.
            pts.back().time = s + len - 1;
        } else {
            zero.time = s + len - 1;
        }
        s += len;
    }
    int32_t from = passTime().audioFrame * 735 - rd<int32_t>(P, PatternRec::start);
    for (int i = 0; i < 735; ++i) {
        float T = floorModFloat(float(from + i), cycle);
        size_t n = pts.size(), j = 0;
        while (j < n && !(pts[j].time > T)) ++j;
        const ModPoint& p0 = n == 0 ? zero : pts[j > 0 ? j - 1 : 0];
        if (j == n) {
            pendingPitch.curve[i] = p0.value;
            continue;
        }
        const ModPoint& p1 = pts[j];
        pendingPitch.curve[i] = p1.time - p0.time <= 0 ? p1.value
                                                       : lerp(p0.value, p1.value, (T - p0.time) / (p1.time - p0.time));
    }
    // Set last, as a non-null pattern is what marks the curve as ready for comparePitch().
    pendingPitch.pattern = P;
}

void comparePitch() {
    if (!pendingPitch.pattern) return;
    // Whether a pattern is live is only known after it has run. If it did not become current, the
    // prediction is dropped uncompared.
    if (sequencer().currentPattern == pendingPitch.pattern && slotActive(64)) {
        ++pitchChecked;
        for (int j = 0; j < 735; ++j)
            ASSERT_EQ(bits(modulation().slotCurve[64][j]), bits(pendingPitch.curve[j])) << "pitch frame " << j;
    }
    pendingPitch.pattern = nullptr;
}

// Runs before each record is executed. The results of the previous record are checked first,
// because there is just one pending curve of each kind and the code below overwrites it. Tempo 0
// is skipped since the step length divides by it.
void hook(const uint8_t* rec, DispatchBy) {
    compare();
    comparePitch();
    if (rec[0] == op::Pattern && rd<int16_t>(rec, PatternRec::tempo) != 0) refPitchTrack(rec);
    if (rec[0] != op::Envelope) return;
    const SequencerState& s = sequencer();
    if (s.currentChannel < 0 || !s.channels.sounding[s.currentChannel] || !s.currentPattern) return;
    const uint8_t* P = s.currentPattern;
    int n = rec[EnvelopeRec::slot];
    RefSlot& m = refSlots[n];
    m.trigger = rec[EnvelopeRec::trigger];
    m.relative = rec[EnvelopeRec::relative];
    m.loop = rec[EnvelopeRec::loop];
    m.points.assign(1, {0.0f, float(rd<int16_t>(rec, EnvelopeRec::initialValue))});
    float stepLen = 661500.0f / float(rd<int16_t>(P, PatternRec::tempo));
    for (const uint8_t* q = rec + 27; q[0] == op::EnvelopePoint; q += 15) {
        float time = float(rd<int32_t>(q, EnvelopePointRec::time)), value = float(rd<int16_t>(q, EnvelopePointRec::value));
        m.points.push_back({time, value});
        // The held value lasts until 130 frames before a full step has passed, 5,382.5 frames at
        // tempo 120.
        if (rec[EnvelopeRec::hold]) m.points.push_back({time + stepLen - 130, value});
        // With hold each record adds two points, so i runs 2, 4, 6 instead of 1, 2, 3 and an odd
        // loop index matches nothing.
        int i = int(m.points.size()) - 1;
        if (m.loop == 1) {
            if (rec[EnvelopeRec::loopStartIndex] == i) m.loopStart = time, m.loopStartValue = value;
            if (rec[EnvelopeRec::loopEndIndex] == i) m.loopEnd = time;
        }
    }
    // A copy, so that predicting the curve does not advance the engine's own note.
    NoteState note = s.note;
    int32_t blockStart = passTime().audioFrame * 735;
    // Both terms become floats before the subtraction. Past 2^24 another order would round
    // differently and break the bitwise match.
    float offset = float(blockStart) - float(m.relative == 1 ? rd<int32_t>(P, PatternRec::start) : 0);
    for (int j = 0; j < 735; ++j) pending.curve[j] = refEval(m, note, P, float(j) + offset);
    pending.noteAfter = note;
    pending.slot = n;
    pending.armed = true;
}

}  // namespace

struct EnvelopeReference : MusicTest {
    // Rounds of a channel with a pattern and four envelopes on its slots,
    // each over 25 passes. With `edges`, the values come from the edges of
    // the shortcuts: runs of equal values (met at their points' own times),
    // point times and pattern starts near the 32-bit limits and past 2^24
    // (where frame times round), the shortest and longest steps, and blocks
    // far into the song.
    void rounds(uint32_t seed, int count, bool edges) {
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
        auto oneOf = [&](std::initializer_list<int64_t> v) { return *(v.begin() + pick(int(v.size()))); };
        checked = 0;
        pitchChecked = 0;
        for (int round = 0; round < count; ++round) {
            SCOPED_TRACE(round);
            b = StreamBuilder{};
            resetMusic();
            // Cleared together with the engine, since loop times left from an earlier round would
            // otherwise carry over.
            for (RefSlot& r : refSlots) r = RefSlot{};
            channel();
            // Now and then a cycle shorter than a block.
            const bool tiny = pick(4) == 0;
            int16_t steps = int16_t(tiny ? 1 + pick(3) : 2 + pick(20));
            // Tempo 2000 gives steps of 330.75 frames, so two of them fit inside one block of 735.
            int16_t tempo = int16_t(tiny ? 2000 + pick(30000) : 60 + pick(200));
            int32_t start = pick(3) == 0 ? 0 : pick(30000);
            if (edges) {
                tempo = int16_t(oneOf({1, 7, 120, 32767}));
                steps = int16_t(oneOf({1, 2, 16, 3000}));
                start = int32_t(oneOf({0, -1, 1, 16777215, 16777217, -16777217, INT32_MAX, INT32_MIN, INT32_MAX - 300000}));
            }
            // Short cycles need many repeats to be still sounding in the later passes.
            pattern(start, steps, int16_t(tiny || edges ? 30000 : 1 + pick(6)), tempo, int8_t(pick(61) - 30));
            for (int k = 0; k < steps && k < 64; ++k) {
                int kind = pick(6);
                step(kind == 0 ? 255 : kind < 3 ? 0 : uint8_t(1 + pick(80)), pick(5) == 0 ? uint8_t(pick(256)) : 0);
            }
            for (int e = 0; e < 4; ++e) {
                int nPoints = pick(9);
                b.add(op::Envelope).set<uint8_t>(EnvelopeRec::slot, uint8_t(32 + e)).set<int16_t>(EnvelopeRec::initialValue, int16_t(pick(400) - 200));
                b.set<uint8_t>(EnvelopeRec::trigger, uint8_t(pick(2))).set<uint8_t>(EnvelopeRec::relative, uint8_t(pick(2)));
                b.set<uint8_t>(EnvelopeRec::loop, uint8_t(pick(2))).set<uint8_t>(EnvelopeRec::hold, uint8_t(pick(4) == 0));
                // The indices are drawn independently, so the loop end may equal or precede the
                // start, or name a point that does not exist.
                b.set<uint8_t>(EnvelopeRec::loopStartIndex, uint8_t(1 + pick(4))).set<uint8_t>(EnvelopeRec::loopEndIndex, uint8_t(2 + pick(6)));
                b.set<uint8_t>(EnvelopeRec::combine, CombineReplace);
                int32_t time = 0;
                int16_t value = int16_t(pick(2000) - 1000);
                for (int q = 0; q < nPoints; ++q) {
                    // Mostly rising times, now and then a repeat or a step back.
                    int how = pick(8);
                    time += how == 0 ? 0 : how == 1 ? -pick(3000) : pick(4000);
                    if (edges) {
                        // equal neighbours (a flat segment, zeros among them),
                        // and times at the 32-bit and 2^24 limits
                        if (pick(3) != 0) value = int16_t(oneOf({0, 0, value, value, -1, 32767, -32768}));
                        if (pick(4) == 0) time = int32_t(oneOf({INT32_MAX, INT32_MIN, 16777216, 16777217, -16777217, time}));
                    } else {
                        value = int16_t(pick(2000) - 1000);
                    }
                    b.add(op::EnvelopePoint).set<int32_t>(EnvelopePointRec::time, time).set<int16_t>(EnvelopePointRec::value, value);
                }
            }
            load();
            engine().dispatchHook = hook;
            // 22,800 x 735 = 16,758,000 lies just below 2^24, and 2,921,000 x 735 = 2,146,935,000
            // just below 2^31.
            int32_t block = edges ? int32_t(oneOf({0, 22800, 2921000})) : 0;
            for (int p = 0; p < 25; ++p) {
                block += 1 + pick(40);
                passAt(block);
                // The hook checks a record when the next one is dispatched, so whatever is still
                // pending at the end of the pass is checked here.
                compare();
                comparePitch();
            }
            engine().dispatchHook = nullptr;
        }
    }
};

TEST_F(EnvelopeReference, RandomEnvelopesMatchPlainEvaluation) {
    rounds(99, 40, false);
    // At most 40 x 25 x 4 = 4,000 envelopes can be compared, fewer where patterns have ended.
    EXPECT_GT(checked, 200);
    EXPECT_GT(pitchChecked, 100);
}

TEST_F(EnvelopeReference, EdgeEnvelopesMatchPlainEvaluation) {
    rounds(5, 60, true);
    EXPECT_GT(checked, 200);
    EXPECT_GT(pitchChecked, 100);
}
