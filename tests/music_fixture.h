// Shared set-up for the music tests: fresh music state, a virtual clock and
// small streams that run one pass at a chosen audio block.
#pragma once
#include <gtest/gtest.h>

#include "app/clock.h"
#include "music/audio_output.h"
#include "music/channels.h"
#include "music/modulation.h"
#include "music/music.h"
#include "stream_builder.h"

struct MusicTest : ::testing::Test {
    StreamBuilder b;

    void SetUp() override {
        resetClock(nullptr);
        resetMusic();
        frameClock().virtualTime = true;
    }

    // A pass whose audioFrame is `block` (playing, no lookahead).
    static void passAt(int32_t block) {
        passTime().playing = 1;
        passTime().lookahead = 0;
        frameClock().virtualFrameTime = double(block);
        runPass();
    }

    // A channel (volume 255, centred) and one pattern of `steps` steps at
    // `tempo`, with the given notes as its Step records (0: no event).
    StreamBuilder& channel(uint8_t volume = 255, int8_t pan = 0) {
        return b.add(op::Channel).set<uint8_t>(ChannelRec::volume, volume).set<int8_t>(ChannelRec::pan, pan);
    }
    StreamBuilder& pattern(int32_t start, int16_t steps, int16_t repeats, int16_t tempo, int8_t swing = 0) {
        b.add(op::Pattern).set<int32_t>(PatternRec::start, start).set<int16_t>(PatternRec::steps, steps);
        b.set<int16_t>(PatternRec::repeats, repeats).set<int16_t>(PatternRec::tempo, tempo);
        return b.set<int8_t>(PatternRec::swing, swing);
    }
    StreamBuilder& step(uint8_t note, uint8_t slide = 0) {
        return b.add(op::Step).set<uint8_t>(StepRec::note, note).set<uint8_t>(StepRec::slide, slide);
    }
    void load() {
        b.add(op::TimelineEnd);
        b.load();
    }
};
