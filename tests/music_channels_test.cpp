// Channels, pattern liveness and note location.
#include "music_fixture.h"

using Channels = MusicTest;

TEST_F(Channels, StepLengthsWithSwing) {
    pattern(0, 32, 1, 120, -28);
    load();
    const uint8_t* p = streamBase();
    PatternTiming t = patternTiming(p);
    EXPECT_EQ(t.stepLength, 5512.5f);
    EXPECT_EQ(t.cycleLength, 176400.0f);
    EXPECT_EQ(t.lengthOf(0), 7056.0f);
    EXPECT_EQ(t.lengthOf(1), 3969.0f);
    EXPECT_EQ(t.lengthOf(2), 7056.0f);
    EXPECT_EQ(t.lengthOf(0) + t.lengthOf(1), 11025.0f);  // start of step 2
}

TEST_F(Channels, PatternLivenessWindow) {
    channel();
    pattern(1411200, 32, 8, 120);
    step(50);
    b.add(op::Channel);  // a channel whose pattern repeats 0 times
    pattern(735 * 10, 16, 0, 120);
    step(50);
    load();
    const struct { int32_t block; bool first, second; } rows[] = {
        {10, false, true}, {11, false, false}, {1919, false, false},
        {1920, true, false}, {3000, true, false}, {3840, true, false}, {3841, false, false},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.block);
        passAt(r.block);
        EXPECT_EQ(sequencer().channels.sounding[0], r.first);
        EXPECT_EQ(sequencer().channels.sounding[1], r.second);
    }
    passAt(3840);
    EXPECT_EQ(sequencer().channels.patternEnd[0], 2822400.0);
}

TEST_F(Channels, TempoZeroLeavesChildrenToRunner) {
    // The second pattern has tempo 0: its Envelope runs as an ordinary record
    // in the context of the first (live) pattern and fills slot 40.
    channel();
    pattern(0, 16, 4, 120);
    step(50);
    pattern(0, 16, 4, 0);
    step(50);
    b.add(op::Envelope).set<uint8_t>(EnvelopeRec::slot, 40).set<int16_t>(EnvelopeRec::initialValue, 77);
    pattern(0, 0, 4, 120);  // zero steps: cycle 0, children skipped
    step(50);
    b.add(op::Envelope).set<uint8_t>(EnvelopeRec::slot, 41).set<int16_t>(EnvelopeRec::initialValue, 5);
    load();
    passAt(3);
    EXPECT_TRUE(slotActive(40));
    EXPECT_EQ(modulation().slotCurve[40][100], 77.0f);
    EXPECT_FALSE(slotActive(41));
}

TEST_F(Channels, MuteAndSoloVolumes) {
    auto ch = [&](uint8_t mute, uint8_t solo) {
        channel(200).set<uint8_t>(ChannelRec::mute, mute).set<uint8_t>(ChannelRec::solo, solo);
    };
    ch(0, 0);
    ch(1, 0);
    ch(0, 1);
    ch(1, 1);
    load();
    passAt(0);
    // The first pass has no solo stored yet when channels 0 and 1 open: they
    // follow mute; channel 2 stored its solo, so channel 3 sees it.
    const uint8_t first[] = {200, 0, 200, 200};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sequencer().channels.mixVolume[i], first[i]) << i;
    passAt(1);
    const uint8_t later[] = {0, 0, 200, 200};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sequencer().channels.mixVolume[i], later[i]) << i;
}

// Note location on a 16-step pattern at tempo 120 (5,512.5 frames a step).
struct NoteCase {
    const char* name;
    std::vector<uint8_t> notes;
    int32_t start;
    int32_t block;
    float noteStart;
    uint8_t gate;
    int nextStep;  // index, -1 none
    float nextStepStart;
    uint8_t hasRelease;
    float noteLength;
};

TEST_F(Channels, LocateNote) {
    std::vector<uint8_t> firstAtFour(16, 0);
    firstAtFour[4] = 40;
    firstAtFour[9] = 42;
    std::vector<uint8_t> release(16, 0);
    release[1] = 40;
    release[3] = 255;
    const NoteCase cases[] = {
        // Before the first note-on in the first cycle: no note.
        {"first cycle before note", firstAtFour, 0, 25, kNoNote, 0, 4, 22050, 0, kNoNote + 1},
        // Past step 4: that note; release scan walks all 16 steps without one.
        {"first cycle after note", firstAtFour, 0, 31, 22050, 1, 5, 27562.5f, 0, 16 * 5512.5f + 1},
        // Second cycle, before step 4: the tail scan finds step 9's note.
        {"tail scan", firstAtFour, 0, 121, 49612, 1, 1, 5512.5f, 0, 16 * 5512.5f + 1},
        // A block starting exactly at step 4: step 4 is next, not current.
        {"block on step start", firstAtFour, 22050 - 735 * 30, 30, kNoNote, 0, 4, 22050, 0, kNoNote + 1},
        // Release two steps after the note.
        {"release", release, 0, 10, 5512, 1, 2, 11025, 1, 2 * 5512.5f + 1},
        // Past the last step's start: next step wraps to step 0.
        {"wrap", release, 0, 119, 5512, 1, 0, 0, 1, 2 * 5512.5f + 1},
    };
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        b = StreamBuilder{};
        channel();
        pattern(c.start, 16, 4, 120);
        for (uint8_t n : c.notes) step(n);
        load();
        passAt(c.block);
        ASSERT_TRUE(sequencer().channels.sounding[0]);
        const NoteState& n = sequencer().note;
        EXPECT_EQ(n.noteStart, c.noteStart);
        EXPECT_EQ(n.noteGate, c.gate);
        const uint8_t* firstStep = streamBase() + OpTable[op::Channel].recordSize + OpTable[op::Pattern].recordSize;
        EXPECT_EQ(n.nextStep, c.nextStep < 0 ? nullptr : firstStep + c.nextStep * OpTable[op::Step].recordSize);
        EXPECT_EQ(n.nextStepStart, c.nextStepStart);
        EXPECT_EQ(n.hasRelease, c.hasRelease);
        EXPECT_EQ(n.noteLength, c.noteLength);
    }
}

TEST_F(Channels, ChannelsBeyondThirtyOneAreIgnored) {
    for (int i = 0; i < 33; ++i) {
        channel();
        pattern(0, 16, 4, 120);
        step(50);
        b.add(op::Envelope).set<uint8_t>(EnvelopeRec::slot, 33).set<int16_t>(EnvelopeRec::initialValue, int16_t(i));
    }
    load();
    passAt(2);  // as after a previous pass's Mixer
    sequencer().channels.sounding[kMasterChannel] = 1;
    passAt(2);
    EXPECT_EQ(sequencer().currentChannel, kMasterChannel);
    EXPECT_TRUE(sequencer().channelIgnored);
    EXPECT_FALSE(channelSounding());
    EXPECT_EQ(sequencer().channels.sounding[kMasterChannel], 0);
    // The last channel that took effect is channel 30.
    EXPECT_EQ(modulation().slotCurve[33][0], 30.0f);
    EXPECT_FALSE(slotActive(33));  // cleared by the ignored channel
}
