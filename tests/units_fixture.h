// Shared set-up for the sound unit tests: a stream holding a Pattern and the
// unit under test (with Modulator children that copy pattern slots into its
// unit slots), run directly on channel 0 with a chosen input block.
#pragma once
#include <functional>

#include "music/oscillator_state.h"
#include "music_fixture.h"
#include "timeline/stream.h"

struct UnitTest : MusicTest {
    size_t patternAt = 0, unitAt = 0;
    bool hasPattern = false;

    // The pattern the unit sees as currentPattern (add it first).
    StreamBuilder& livePattern(int32_t start = 0, int16_t steps = 16, int16_t tempo = 120) {
        pattern(start, steps, 100, tempo);
        patternAt = b.here();
        hasPattern = true;
        return b;
    }
    StreamBuilder& unit(uint8_t opcode) {
        b.add(opcode);
        unitAt = b.here();
        return b;
    }
    // A Modulator child that copies pattern slot 32 + source into unit slot `slot`.
    void modulate(uint8_t slot, uint8_t source, uint8_t combine = CombineReplace) {
        b.add(op::Modulator).set<uint8_t>(ModulatorRec::mode, 1).set<uint8_t>(ModulatorRec::source, source);
        b.set<uint8_t>(ModulatorRec::target, slot).set<uint8_t>(ModulatorRec::combine, combine);
    }
    // Fills pattern slot 32 + source for the coming block.
    static void patternCurve(uint8_t source, const std::function<float(int)>& f) {
        modulation().slots[32 + source].active = 1;
        for (int i = 0; i < kBlockFrames; ++i) modulation().slotCurve[32 + source][i] = f(i);
    }

    uint8_t* unitRecord() const { return streamBase() + unitAt; }
    static int16_t* channelBlock() { return audioOutput().blockBuffers[0]; }
    static int16_t& left(int i) { return channelBlock()[2 * i]; }
    static int16_t& right(int i) { return channelBlock()[2 * i + 1]; }
    static void fillBlock(const std::function<int16_t(int, int)>& f) {
        for (int i = 0; i < kBlockFrames; ++i) {
            left(i) = f(i, 0);
            right(i) = f(i, 1);
        }
    }

    // Runs the unit once as part of block `audioFrame` of a sounding channel 0.
    void runUnit(int32_t audioFrame = 10) {
        passTime().audioFrame = audioFrame;
        sequencer().currentChannel = 0;
        sequencer().channels.sounding[0] = 1;
        sequencer().currentPattern = hasPattern ? streamBase() + patternAt : nullptr;
        timeline().currentRecord = unitRecord();
        timeline().currentOp = unitRecord()[0];
        dispatchHandler();
    }
};
