// Envelopes, the pitch track and the Modulator.
#include <cmath>
#include <cstring>
#include <limits>

#include "music/numeric.h"
#include "music_fixture.h"

struct Modulation : MusicTest {
    // Envelope record on `slot` with the given flags; points follow with point().
    StreamBuilder& envelope(uint8_t slot, int16_t initial, uint8_t trigger = 0, uint8_t relative = 0,
                            uint8_t loop = 0, uint8_t loopStart = 0, uint8_t loopEnd = 0, uint8_t hold = 0) {
        b.add(op::Envelope).set<uint8_t>(EnvelopeRec::slot, slot).set<int16_t>(EnvelopeRec::initialValue, initial);
        b.set<uint8_t>(EnvelopeRec::trigger, trigger).set<uint8_t>(EnvelopeRec::relative, relative);
        b.set<uint8_t>(EnvelopeRec::loop, loop).set<uint8_t>(EnvelopeRec::loopStartIndex, loopStart);
        b.set<uint8_t>(EnvelopeRec::loopEndIndex, loopEnd).set<uint8_t>(EnvelopeRec::hold, hold);
        return b.set<uint8_t>(EnvelopeRec::combine, CombineReplace);
    }
    StreamBuilder& point(int32_t time, int16_t value) {
        return b.add(op::EnvelopePoint).set<int32_t>(EnvelopePointRec::time, time).set<int16_t>(EnvelopePointRec::value, value);
    }
    StreamBuilder& modulator(uint8_t mode, uint8_t source, uint8_t target, int16_t amount, int16_t offset) {
        b.add(op::Modulator).set<uint8_t>(ModulatorRec::mode, mode).set<uint8_t>(ModulatorRec::source, source);
        b.set<uint8_t>(ModulatorRec::target, target).set<int16_t>(ModulatorRec::amount, amount);
        return b.set<int16_t>(ModulatorRec::offset, offset).set<uint8_t>(ModulatorRec::combine, CombineAdd);
    }
    // One channel with a long single-step-note pattern from frame 0 at tempo 120.
    void song(std::vector<uint8_t> notes = {50}) {
        channel();
        pattern(0, 16, 100, 120);
        for (uint8_t n : notes) step(n);
    }
    static float curve(int slot, int i) { return modulation().slotCurve[slot][i]; }
};

TEST_F(Modulation, EnvelopeLookup) {
    song();
    envelope(32, 7);  // no points: initialValue everywhere
    envelope(33, 0);
    point(1000, 100);
    envelope(34, 0);  // two points at the same time: the later one wins
    point(100, 50);
    point(100, 80);
    point(200, 0);
    load();
    passAt(0);
    for (int i : {0, 300, 734}) EXPECT_EQ(curve(32, i), 7.0f);
    EXPECT_EQ(curve(33, 250), 25.0f);
    EXPECT_EQ(curve(34, 100), 80.0f);
    EXPECT_EQ(curve(34, 150), 40.0f);
    passAt(1);  // frames 735..1469
    EXPECT_EQ(curve(33, 1000 - 735), 100.0f);
    EXPECT_EQ(curve(33, 734), 100.0f);
    // Before any point the value is point 0's.
    EXPECT_EQ(evalSlot(33, -5.0f), 0.0f);
    EXPECT_EQ(evalSlot(33, 500.0f), 50.0f);
}

TEST_F(Modulation, EnvelopeTimeModes) {
    // Pattern starting at frame 300; cycle 16 x 5,512.5 = 88,200.
    channel();
    pattern(300, 16, 100, 120);
    step(50);
    envelope(32, 0);  // song time
    point(200000, 20000);
    envelope(33, 0, 0, 1);  // pattern time, wrapped into the cycle
    point(200000, 20000);
    envelope(34, 0, 0, 0, 1, 1, 2);  // free loop between points 1 and 2
    point(1000, 0);
    point(3000, 2000);
    load();
    passAt(200);  // block start 147,000: 146,700 from the pattern start, 58,500 into cycle 2
    EXPECT_NEAR(curve(32, 10), 14701.0f, 0.01f);
    EXPECT_NEAR(curve(33, 10), 5851.0f, 0.01f);
    // u = 147,010 mod 88,200 = 58,810; T = 1000 + (57,810 mod 2000) = 1000 + 1810.
    EXPECT_EQ(curve(34, 10), 1810.0f);
}

TEST_F(Modulation, HoldKeepsEachStepFlat) {
    song();
    envelope(32, 0, 0, 0, 0, 0, 0, 1);
    point(0, 100);
    point(5512, 200);
    load();
    passAt(0);
    EXPECT_EQ(curve(32, 0), 100.0f);
    EXPECT_EQ(curve(32, 734), 100.0f);
    EXPECT_EQ(modulation().slots[32].pointCount, 5);
    passAt(7);  // 5,145..5,879: flat to 5,382.5, ramp to 5,512
    EXPECT_EQ(curve(32, 5382 - 5145), 100.0f);
    EXPECT_NEAR(curve(32, 5447 - 5145), 150.0f, 0.5f);
    EXPECT_EQ(curve(32, 5512 - 5145), 200.0f);
    EXPECT_EQ(curve(32, 5700 - 5145), 200.0f);
}

TEST_F(Modulation, NoteTriggeredEnvelopeCrossfadesIntoNextNote) {
    // Notes at steps 0 and 1; step 1 starts at 5,512.5. Point 0 is 0, then
    // the envelope jumps to 1,000 at frame 1 and stays.
    song({50, 52});
    envelope(32, 0, 1, 1);
    point(1, 1000);
    point(100000, 1000);
    load();
    passAt(7);  // 5,145..5,879
    EXPECT_EQ(curve(32, 0), 1000.0f);
    for (int d : {29, 12, 1}) {
        SCOPED_TRACE(d);
        // frame 5,512 - d of the song (before the note-on), d + 0.5 ahead
        float ahead = 5512.5f - float(5512 - d);
        EXPECT_EQ(curve(32, 5512 - d - 5145), lerp(1000.0f, 0.0f, 1.0f - ahead * 0.033333335f));
    }
    EXPECT_EQ(curve(32, 5512 - 31 - 5145), 1000.0f);
    EXPECT_EQ(curve(32, 5512 - 5145), 0.0f);  // the note-on restarts the time
    EXPECT_EQ(curve(32, 5513 - 5145), 1000.0f);
    EXPECT_EQ(sequencer().note.noteStart, 5512.0f);
}

TEST_F(Modulation, SecondNoteEnvelopeSeesMovedNoteStart) {
    // Pattern from frame 768 so that the note at step 1 (5,512.5 in) falls on
    // frame 400 of block 8.
    channel();
    pattern(768, 16, 100, 120);
    step(0);
    step(50);
    envelope(32, 0, 1, 1);
    point(10, 500);
    envelope(33, 0, 1, 1);
    point(10, 500);
    load();
    passAt(8);
    EXPECT_EQ(curve(32, 399), 500.0f);  // not begun: beyond every point
    EXPECT_EQ(curve(32, 400), 0.0f);
    EXPECT_EQ(curve(32, 405), 250.0f);
    EXPECT_EQ(curve(33, 0), 500.0f);  // first cycle: not yet begun from frame 0 on
    EXPECT_EQ(curve(33, 399), 500.0f);
    EXPECT_EQ(curve(33, 405), 250.0f);
}

TEST_F(Modulation, SustainLoopAndRelease) {
    // Note at step 0, released at step 2 (noteLength = 2 steps + 1 = 11,026).
    // Points: 1 at 1,000 (value 0), 2 at 3,000 (value 2,000): loop 1..2;
    // point 3 at 20,000 (value 0) is the release tail.
    song({50, 0, 255});
    envelope(32, 0, 1, 1, 1, 1, 2);
    point(1000, 0);
    point(3000, 2000);
    point(20000, 0);
    load();
    const ModSlot& m = modulation().slots[32];
    passAt(4);  // 2,940..3,674: inside the loop
    EXPECT_EQ(m.loopStart, 1000.0f);
    EXPECT_EQ(m.loopEnd, 3000.0f);
    EXPECT_EQ(m.loopStartValue, 0.0f);
    EXPECT_EQ(sequencer().note.noteLength, 11026.0f);
    // T = 1,000 + (3,100 - 1,000) mod 2,000 = 1,100; r = 1,900: no fade.
    EXPECT_EQ(curve(32, 3100 - 2940), 100.0f);
    // T 2,990: r = 10 < 30: fading to the loop's first value.
    EXPECT_EQ(curve(32, 2990 - 2940), lerp(1990.0f, 0.0f, 1.0f - 10.0f * 0.033333335f));
    passAt(20);  // 14,700..: released at 11,026
    // T = 1,000 + (10,026 mod 2,000) + (14,700 - 11,026) = 4,700: past the
    // loop's end, on the way to the release point.
    EXPECT_EQ(curve(32, 0), lerp(2000.0f, 0.0f, 1700.0f / 17000.0f));
}

TEST_F(Modulation, SegmentCacheNeverChangesResult) {
    // Slot 32's points step back in time once, slot 33's are in order (with
    // repeated times); both looped, note-triggered. Every lookup must equal
    // the plain scan from point 0.
    song({50, 52, 0, 255});
    envelope(32, 0, 1, 1, 1, 2, 4);
    const int16_t values[] = {50, -300, 900, 10, 10, 7000, -2};
    const int32_t back[] = {40, 40, 700, 2000, 1500, 9000, 30000};
    for (int i = 0; i < 7; ++i) point(back[i], values[i]);
    envelope(33, 0, 1, 1, 1, 2, 4);
    const int32_t inOrder[] = {40, 40, 700, 1500, 2000, 9000, 30000};
    for (int i = 0; i < 7; ++i) point(inOrder[i], values[i]);
    load();
    for (int block : {0, 3, 7, 15, 40, 130}) {
        passAt(block);
        EXPECT_EQ(modulation().slots[32].ordered, false);
        EXPECT_EQ(modulation().slots[33].ordered, true);
        NoteState before = sequencer().note;
        for (int slot : {32, 33}) {
            ModSlot& m = modulation().slots[slot];
            for (float t0 : {0.0f, 100.5f, 1700.0f, 6000.0f, -3.0f}) {
                for (int j = 0; j < 735; j += 7) {
                    float t = t0 + float(block * 735 + j);
                    sequencer().note = before;
                    float fast = evalSlot(slot, t);
                    bool ordered = m.ordered;
                    m.ordered = false;  // the plain scan
                    sequencer().note = before;
                    EXPECT_EQ(fast, evalSlot(slot, t)) << slot << " " << block << " " << t;
                    m.ordered = ordered;
                }
            }
        }
    }
}

TEST_F(Modulation, PitchTrack) {
    // Notes 13 (pitch 12) at step 0, a rest, then 25 (pitch 24) sliding over
    // half of step 2.
    song({13, 0, 25});
    b.set<uint8_t>(StepRec::slide, 128);
    load();
    passAt(0);
    const ModSlot& p = modulation().slots[kPitchSlot];
    EXPECT_TRUE(slotActive(kPitchSlot));
    EXPECT_EQ(p.combine, CombineReplace);
    EXPECT_EQ(p.pointCount, 4);
    EXPECT_EQ(p.points[1].time, 11024.0f);  // held through the rest step
    EXPECT_EQ(curve(kPitchSlot, 0), 12.0f);
    passAt(17);  // 12,495..: gliding from 12 towards 24, reaching it at 11,025 + 2,767.3
    float glideEnd = 11025.0f + float(128) * (1.0f / 255.0f) * 5512.5f;
    EXPECT_EQ(p.points[2].time, glideEnd);
    EXPECT_EQ(curve(kPitchSlot, 0), lerp(12.0f, 24.0f, (12495.0f - 11024.0f) / (glideEnd - 11024.0f)));
    passAt(20);
    EXPECT_EQ(curve(kPitchSlot, 0), 24.0f);
}

TEST_F(Modulation, PitchTrackMeasuresFromPatternStartOnce) {
    // A pattern that does not start on a cycle boundary (cycle 22,050): 100
    // frames into it, the pitch is step 0's. Subtracting the start twice would
    // land in step 2 (pitch 36).
    channel();
    pattern(735 * 10 - 100, 4, 10, 120);
    step(13);
    step(25);
    step(37);
    step(49);
    load();
    passAt(10);
    EXPECT_EQ(curve(kPitchSlot, 0), 12.0f);
    EXPECT_EQ(curve(kPitchSlot, 734), 12.0f);
}

TEST_F(Modulation, ModulatorModes) {
    song({13});
    envelope(32, 40);
    b.add(op::Oscillator);  // a unit owning the Modulators
    modulator(2, 0, 10, 0, 0);
    modulator(2, 0, 11, 255, 5);
    modulator(1, 0, 12, 255, 1);     // pattern slot 32 doubled plus 1
    modulator(1, 3, 13, 0, 0);       // pattern slot 35 is not active: slot 13 untouched
    modulator(0, 2, 14, 32767, 3);   // channel 2's block
    modulator(0, 32, 15, 100, 0);    // no such block buffer: ignored
    b.add(op::Modulator).set<uint8_t>(ModulatorRec::target, 65);  // no such slot: ignored
    b.add(op::Modulator).set<uint8_t>(ModulatorRec::target, 16).set<uint8_t>(ModulatorRec::combine, 5);
    load();
    modulation().slotCurve[13][5] = -9;
    audioOutput().channelBuffers[2][2 * 5] = 1234;
    // The Oscillator is still a placeholder here: run its children by hand
    // after the pass has set the pattern up.
    passAt(0);
    const uint8_t* osc = streamBase();
    while (osc[0] != op::Oscillator) osc += OpTable[osc[0]].recordSize;
    timeline().currentRecord = const_cast<uint8_t*>(osc);
    clearUnitSlots();
    runChildren();

    EXPECT_NEAR(curve(10, 5), 1348.492, 0.001);
    EXPECT_EQ(curve(10, 5), float(2696.984f / std::pow(2.0, 1.0)));
    EXPECT_EQ(curve(11, 5), float(double(2696.984f) / 2.0 * 2.0 + 5.0));
    EXPECT_EQ(curve(12, 5), 81.0f);
    EXPECT_FALSE(slotActive(13));
    EXPECT_EQ(curve(13, 5), -9.0f);
    EXPECT_EQ(curve(14, 5), 1237.0f);
    EXPECT_TRUE(slotActive(14));
    EXPECT_EQ(modulation().slots[14].combine, CombineAdd);
    EXPECT_FALSE(slotActive(15));
    EXPECT_FALSE(slotActive(16));
}

TEST_F(Modulation, RecordsBeyondTheModelAreIgnored) {
    song();
    envelope(65, 1);
    envelope(33, 1).set<uint8_t>(EnvelopeRec::combine, 5);
    envelope(34, 3);
    for (int i = 0; i < 2600; ++i) point(i * 10, int16_t(i));
    load();
    passAt(0);
    EXPECT_FALSE(slotActive(33));
    EXPECT_TRUE(slotActive(34));
    EXPECT_EQ(modulation().slots[34].pointCount, kSlotPoints);
    // Point 2,549 is the record at time 25,480; later records are ignored.
    EXPECT_EQ(evalSlot(34, 1e6f), 2548.0f);
}

TEST_F(Modulation, PitchTrackHoldsAtMost1275Notes) {
    // 1,300 notes: the track keeps the first 1,275 (2,550 points); the rest
    // are ignored, so past the last kept note the pitch holds its value.
    channel();
    pattern(0, 1300, 1, 120);
    for (int k = 0; k < 1300; ++k) step(uint8_t(k < 1275 ? 2 + k % 50 : 100));
    load();
    passAt(0);
    EXPECT_EQ(modulation().slots[kPitchSlot].pointCount, kSlotPoints);
    EXPECT_EQ(modulation().slots[kPitchSlot].points[kSlotPoints - 1].value, float(1 + 1274 % 50));
    EXPECT_EQ(evalSlot(kPitchSlot, 1290 * 5512.5f), float(1 + 1274 % 50));
}

// Mode 2 takes one power per run of equal pitches: every value must still be
// the plain formula's, across zeros of both signs, NaNs, infinities and the
// extremes, repeated and alternating.
TEST_F(Modulation, NotePeriodsOfRepeatedPitches) {
    song({13});
    b.add(op::Oscillator);
    modulator(2, 0, 10, 77, -3);
    load();
    passAt(0);
    const float inf = std::numeric_limits<float>::infinity(), most = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min(), nan = std::nanf("");
    const float pitches[] = {57, 57, 57, 0, -0.0f, 0, -0.0f, -0.0f, nan, nan, 57, inf, inf, -inf, -inf,
                             most, -most, tiny, -tiny, tiny, 1e10f, -1e10f, 1535.9999f, 1536, -1800, 12};
    float* pitch = modulation().slotCurve[kPitchSlot];
    for (int i = 0; i < kBlockFrames; ++i) pitch[i] = pitches[(i / 2) % (sizeof pitches / sizeof pitches[0])];
    const uint8_t* osc = streamBase();
    while (osc[0] != op::Oscillator) osc += OpTable[osc[0]].recordSize;
    timeline().currentRecord = const_cast<uint8_t*>(osc);
    clearUnitSlots();
    runChildren();
    const double k = double(77 * (1.0f / 255.0f) + 1.0f);
    for (int i = 0; i < kBlockFrames; ++i) {
        const float want = float(double(2696.984f) / std::pow(2.0, double(pitch[i] * 0.083333336f)) * k - 3.0);
        const float got = curve(10, i);
        EXPECT_TRUE(std::memcmp(&want, &got, 4) == 0 || (std::isnan(want) && std::isnan(got)))
            << "frame " << i << " pitch " << pitch[i] << ": " << got << ", plainly " << want;
    }
}
