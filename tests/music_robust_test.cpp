// Music records with arbitrary field values run without faults: random
// channels, patterns, steps, envelopes and modulators at assorted blocks.
#include <random>

#include "music_fixture.h"

using Robust = MusicTest;

// The fixed seed and plain modulo draws give the same records on every run, so a failing round
// number can be reproduced. No sample values are checked: a round passes if its passes return and
// the last one was not aborted.
TEST_F(Robust, ArbitraryMusicRecords) {
    std::mt19937 rng(2024);
    auto byte = [&] { return uint8_t(rng() & 0xFF); };
    auto randomize = [&](uint8_t opcode) {
        b.add(opcode);
        int32_t size = OpTable[opcode].recordSize;
        // Byte 0 stays the opcode, and the last eight bytes stay as add() left them.
        for (int i = 1; i < size - 8; ++i) b.bytes[b.here() + i] = byte();
    };
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        b = StreamBuilder{};
        resetMusic();
        int channels = 1 + int(rng() % 4);
        for (int c = 0; c < channels; ++c) {
            randomize(op::Channel);
            for (int p = 0, np = 1 + int(rng() % 3); p < np; ++p) {
                randomize(op::Pattern);
                // Mostly plausible timing, sometimes anything.
                if (rng() % 4) {
                    // The cast comes before the subtraction, so starts run from -2000 to 17999.
                    // Tempo gets -20 to 279 and steps -4 to 35, so zero and negative values occur
                    // too.
                    b.set<int32_t>(PatternRec::start, int32_t(rng() % 20000) - 2000);
                    b.set<int16_t>(PatternRec::tempo, int16_t(rng() % 300) - 20);
                    b.set<int16_t>(PatternRec::steps, int16_t(rng() % 40) - 4);
                }
                // The number of Step records is drawn apart from the pattern's steps field, so the
                // two can disagree.
                for (int s = 0, ns = int(rng() % 40); s < ns; ++s) randomize(op::Step);
                for (int e = 0, ne = int(rng() % 3); e < ne; ++e) {
                    randomize(op::Envelope);
                    // Draws 0 to 65; 65 is one past the last slot.
                    if (rng() % 3) b.set<uint8_t>(EnvelopeRec::slot, uint8_t(rng() % 66));
                    if (rng() % 3) b.set<uint8_t>(EnvelopeRec::combine, uint8_t(rng() % 6));
                    for (int q = 0, nq = int(rng() % 12); q < nq; ++q) randomize(op::EnvelopePoint);
                }
            }
            for (int m = 0, nm = int(rng() % 4); m < nm; ++m) {
                randomize(op::Modulator);
                if (rng() % 2) b.set<uint8_t>(ModulatorRec::mode, uint8_t(rng() % 4));
            }
        }
        if (rng() % 4) randomize(op::Mixer);
        if (rng() % 3) randomize(op::Envelope);  // after the Mixer
        load();
        for (int32_t block : {0, 1, 3, 7, 20, 300}) passAt(block);
        passTime().playing = 1;
        passTime().lookahead = 0;
        // Steps back from block 300 without a reset, so state from the later block is still in
        // place.
        frameClock().virtualFrameTime = -5;  // audioFrame -5
        runPass();
        EXPECT_FALSE(timeline().passAborted);
    }
}
