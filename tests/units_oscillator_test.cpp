// The Oscillator: pitch, waveforms, restarts, vibrato, key scaling, phases.
#include <cmath>
#include <vector>

#include "music/random.h"
#include "units/oscillator.h"
#include "units_fixture.h"
#include "units_reference.h"

namespace {
// Phase advance in radians per sample for one hertz. The tests multiply it by a frequency and a
// sample index to get the expected phase.
constexpr double kRadPerHz = 2 * M_PI / 44100;
// Equal-tempered pitch with note 0 at about 16.35 Hz and twelve notes to the octave, so note 57
// gives 16.35 x 2^4.75 = 440 Hz.
double noteHz(double n) { return 16.351598739624023 * std::pow(2.0, n / 12); }
// Limits to the symmetric range -32767 to 32767 and then truncates towards zero. Truncation rather
// than rounding is why comparisons elsewhere allow a difference of 1.
int16_t clip(double v) { return int16_t(std::trunc(std::fmax(-32767.0, std::fmin(32767.0, v)))); }
}  // namespace

// Builds a pattern and one Oscillator on channel 0 and compares a single block with a formula
// worked out in doubles. A test goes through fresh, osc, load, pitch and runUnit in that order,
// since the record has to be complete before it is loaded and the pitch curve belongs to the music
// state that fresh resets.
struct OscillatorTest : UnitTest {
    static constexpr int32_t kFrame = 10;  // block 10 starts at sample 7,350

    void SetUp() override {
        UnitTest::SetUp();
        passTime().playing = 1;
        fresh();
    }
    // Fresh music state with a note held since before the block.
    void fresh() {
        // A new builder drops the records of the previous table row; without it the next osc call
        // would append to them. Tests with several rows call this per row so that phases and slots
        // don't carry over.
        b = StreamBuilder();
        resetMusic();
        sequencer().note.noteGate = 1;
        sequencer().note.noteStart = kNoNote;
    }
    // The pattern goes in before the unit, and the returned builder still points at the
    // oscillator's record, so callers can chain further fields onto it.
    StreamBuilder& osc(uint8_t waveform, uint8_t volume = 255, int32_t patternStart = 0) {
        livePattern(patternStart, 16, 120);  // cycle 88,200
        unit(op::Oscillator).set<uint8_t>(OscillatorRec::waveform, waveform);
        return b.set<uint8_t>(OscillatorRec::volume, volume);
    }
    // Holds one pitch for the whole block by writing the pitch slot's curve directly, with no
    // Modulator record. A test that skips this call gets note 0.
    static void pitch(float n) {
        modulation().slots[kPitchSlot].active = 1;
        modulation().slots[kPitchSlot].combine = CombineReplace;
        for (int i = 0; i < kBlockFrames; ++i) modulation().slotCurve[kPitchSlot][i] = n;
    }
    // Copies the samples out, because the next run overwrites the channel block.
    static std::vector<int16_t> leftSamples() {
        std::vector<int16_t> v;
        for (int i = 0; i < kBlockFrames; ++i) v.push_back(left(i));
        return v;
    }
};

TEST_F(OscillatorTest, SineAtTheNotePitch) {
    const struct { float note; bool track; uint8_t volume; } rows[] = {
        {57, true, 255}, {69.5f, true, 128}, {12, true, 255}, {0, false, 255},  // no pitch track: C0
    };
    // The last row leaves the pitch slot inactive, so it also shows that the pitch of the row
    // before does not survive the reset.
    for (auto& r : rows) {
        SCOPED_TRACE(r.note);
        fresh();
        osc(Sine, r.volume);
        load();
        if (r.track) pitch(r.note);
        runUnit(kFrame);
        double f = noteHz(r.note);
        for (int e = 0; e < kBlockFrames; ++e) {
            // Volume scales linearly out of 255: at 128 the peak is 128 / 255 x 32767, about
            // 16,447.
            ASSERT_NEAR(left(e), clip(r.volume / 255.0 * std::sin(e * f * kRadPerHz) * 32767), 1.0) << e;
            ASSERT_EQ(right(e), left(e));
        }
        // The saved phase is the one for the sample after the block and is not wrapped at a full
        // turn. Note 57 covers 735 x 440 / 44100 = 7.33 cycles, stored as about 46.08 radians.
        EXPECT_NEAR(oscPhase()[0], kBlockFrames * f * kRadPerHz, 1e-4);
        EXPECT_EQ(vibPhase()[0], 0.0);
    }
    EXPECT_NEAR(noteHz(0), 16.351598739624023, 1e-12);
}

TEST_F(OscillatorTest, SilentBlocksStillAdvance) {
    const struct { const char* name; uint8_t waveform, shape, harmonic; bool gate; } rows[] = {
        {"waveform 5", 5, 0, 0, true},
        {"waveform 255", 255, 9, 9, true},
        {"no note held", Sine, 0, 0, false},
        {"soft saw without shape", SoftSaw, 0, 100, true},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        fresh();
        osc(r.waveform).set<uint8_t>(OscillatorRec::shape, r.shape).set<uint8_t>(OscillatorRec::harmonic, r.harmonic);
        b.set<uint8_t>(OscillatorRec::vibratoRate, 32);
        load();
        pitch(45);
        sequencer().note.noteGate = r.gate;
        // Old samples in the block make the zero check meaningful: the unit has to write silence,
        // not just leave the block alone.
        fillBlock([](int, int) { return int16_t(1234); });
        runUnit(kFrame);
        for (int e = 0; e < kBlockFrames; ++e) ASSERT_EQ(left(e), 0) << e;
        EXPECT_NEAR(oscPhase()[0], kBlockFrames * noteHz(45) * kRadPerHz, 1e-4);
        // Rate 32 is 2 Hz, since the rate counts sixteenths of a hertz. A block lasts 1/60 second,
        // so the vibrato phase moves by about 0.209 radians.
        EXPECT_NEAR(vibPhase()[0], kBlockFrames * 2.0 * kRadPerHz, 1e-12);
    }
}

TEST_F(OscillatorTest, PhasesAreSavedOnlyWhilePlayingOrPriming) {
    osc(Sine);
    load();
    pitch(30);
    // Either flag alone is enough to save the phases. Both phases are set again for each row, so a
    // row can't pass on what the previous one stored.
    const struct { int32_t playing, priming; bool saved; } rows[] = {{0, 0, false}, {0, 1, true}, {1, 0, true}};
    for (auto& r : rows) {
        oscPhase()[0] = 1.0;
        vibPhase()[0] = 2.0;
        passTime().playing = r.playing;
        passTime().priming = r.priming;
        runUnit(kFrame);
        EXPECT_EQ(oscPhase()[0] != 1.0, r.saved);
        // the block starts from the saved phase either way
        EXPECT_NEAR(left(0), std::trunc(std::sin(1.0) * 32767), 1.0);
    }
}

TEST_F(OscillatorTest, Restarts) {
    const int32_t blockStart = kFrame * kBlockFrames;
    // Pattern starts are absolute samples, while note starts are positions within the
    // 88,200-sample cycle. The row 240 blocks on is 176,400 samples later, exactly two cycles, so
    // the note falls on the same sample of the block. An `at` of -1 means no restart.
    const struct { const char* name; int32_t patternStart; float noteStart; int32_t frame; int at; } rows[] = {
        {"pattern start in the block", blockStart + 300, kNoNote, kFrame, 300},
        {"note start in the cycle", 0, float(blockStart + 100), kFrame, 100},
        {"the same note a cycle later", 0, float(blockStart + 100), kFrame + 240, 100},
        {"both at one sample", blockStart + 50, 0.0f, kFrame, 50},
        {"no note, pattern started before", 0, kNoNote, kFrame, -1},
        // blockStart + e - start passes 2^31 at e = 100 and wraps to -2^31;
        // floorMod(-2^31 + 100, 88,200) = 10,052
        {"position wraps at 32 bits", int32_t(blockStart + 100 - 2147483648LL), 10052.0f, kFrame, 200},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        fresh();
        osc(Sine, 255, r.patternStart);
        load();
        pitch(60);
        sequencer().note.noteStart = r.noteStart;
        // Starting phases other than zero let the test tell a restart from a continued block.
        oscPhase()[0] = 5.0;
        vibPhase()[0] = 0.5;
        // Any seed but 0 would do; it makes the reseeding at a restart visible in the draw checked
        // below.
        fxSrand(999);
        runUnit(r.frame);
        double step = noteHz(60) * kRadPerHz;
        for (int e = 0; e < kBlockFrames; ++e) {
            // Samples before the restart continue the old phase, and the restart sample itself is
            // at phase zero. With a restart at 300, the block ends 435 steps into the new phase.
            double phase = (r.at >= 0 && e >= r.at) ? (e - r.at) * step : 5.0 + e * step;
            ASSERT_NEAR(left(e), std::trunc(std::sin(phase) * 32767), 1.0) << e;
        }
        if (r.at >= 0) {
            EXPECT_EQ(left(r.at), 0);
            EXPECT_NEAR(oscPhase()[0], (kBlockFrames - r.at) * step, 1e-9);
            // The first draw of seed 0 is 2531011 >> 16 = 38.
            EXPECT_NEAR(vibPhase()[0], 0.0, 1e-12);  // no vibrato rate
            // reseeded with 0 (a sine draws nothing): the next draw is the first of seed 0
            EXPECT_EQ(fxRand(), int(((0u * 214013u + 2531011u) >> 16) & 0x7FFF));
        } else {
            EXPECT_NEAR(oscPhase()[0], 5.0 + kBlockFrames * step, 1e-9);
            EXPECT_EQ(vibPhase()[0], 0.5);
        }
    }
}

TEST_F(OscillatorTest, NoiseRepeatsFromEveryRestart) {
    const int32_t blockStart = kFrame * kBlockFrames;
    osc(Noise, 255, blockStart);
    load();
    std::vector<int16_t> blocks[2];
    // The second run begins with the phase the first one saved and with the same foreign seed. The
    // blocks match because the pattern starts on the block's first sample and restarts the unit
    // there.
    for (auto& out : blocks) {
        fxSrand(4242);
        runUnit(kFrame);
        out = leftSamples();
    }
    EXPECT_EQ(blocks[0], blocks[1]);
    uint32_t state = 0;  // the generator reseeded with 0 at sample 0
    for (int e = 0; e < kBlockFrames; ++e) {
        state = state * 214013u + 2531011u;
        // The modulo folds a draw of 32767 onto 0, so the samples run from -32767 to 32765. The
        // first draw, 38, gives (38 - 16383.5) x 2 = -32691.
        int r = int((state >> 16) & 0x7FFF) % 32767;
        ASSERT_NEAR(blocks[0][e], std::trunc((r - 16383.5) * 2.0), 1.0) << e;
    }
    // the phase advances though the noise ignores it
    EXPECT_NEAR(oscPhase()[0], kBlockFrames * noteHz(0) * kRadPerHz, 1e-4);
}

TEST_F(OscillatorTest, VibratoStartsDownwards) {
    const int32_t blockStart = kFrame * kBlockFrames;
    const float n = 57;
    // Negative, because the upper neighbour is subtracted from the lower one. A positive vibrato
    // sine therefore lowers the pitch: at note 57 the span is about -3.11, and full depth scales
    // it by 51 to roughly -159 Hz.
    const double span = std::pow(2.0, (n - 1) / 12) - std::pow(2.0, (n + 1) / 12);
    const struct { uint8_t rate, depth; } rows[] = {{16, 255}, {160, 100}, {0, 255}, {0, 0}};
    std::vector<double> phases;
    for (auto& r : rows) {
        SCOPED_TRACE(int(r.rate));
        fresh();
        osc(Sine, 255, blockStart).set<uint8_t>(OscillatorRec::vibratoRate, r.rate);
        b.set<uint8_t>(OscillatorRec::vibratoDepth, r.depth);
        load();
        pitch(n);
        runUnit(kFrame);
        double phase = 0, vib = 0;
        for (int e = 0; e < kBlockFrames; ++e) {
            // The vibrato phase is used before it advances, so the first sample has the plain
            // pitch.
            phase += (noteHz(n) + std::sin(vib) * span * 0.2 * r.depth) * kRadPerHz;
            vib += r.rate / 16.0 * kRadPerHz;
        }
        EXPECT_NEAR(oscPhase()[0], phase, 1e-4);
        EXPECT_NEAR(vibPhase()[0], vib, 1e-12);
        // Even at rate 160, which is 10 Hz, a block covers only a sixth of a vibrato cycle. The
        // sine stays positive throughout, so the total phase must fall short of the unmodulated
        // one.
        if (r.rate != 0) {
            EXPECT_LT(oscPhase()[0], kBlockFrames * noteHz(n) * kRadPerHz);
        }
        phases.push_back(oscPhase()[0]);
    }
    EXPECT_EQ(phases[2], phases[3]);  // without a rate the depth does nothing
}

TEST_F(OscillatorTest, KeyScalingDividesTheShape) {
    // k = 1 / (1 + keyTrack x (n - keyTrackNote) / 255): a note one above the
    // key note at full tracking halves shape and harmonic ratio.
    const struct { uint8_t waveform; float note; uint8_t keyTrackNote; uint8_t shapeTracked, shapePlain; } rows[] = {
        {SineTriangle, 60, 59, 8, 4}, {SoftPulse, 60, 59, 6, 3}, {SoftSaw, 60, 59, 10, 5},
        {SineTriangle, 50, 59, 8, 8},  // below the key note nothing changes
    };
    for (auto& r : rows) {
        SCOPED_TRACE(int(r.waveform));
        std::vector<int16_t> out[2];
        for (int tracked = 0; tracked < 2; ++tracked) {
            fresh();
            osc(r.waveform, 200).set<uint8_t>(OscillatorRec::shape, tracked ? r.shapeTracked : r.shapePlain);
            b.set<uint8_t>(OscillatorRec::keyTrack, tracked ? 255 : 0).set<uint8_t>(OscillatorRec::keyTrackNote, r.keyTrackNote);
            load();
            pitch(r.note);
            runUnit(kFrame);
            out[tracked] = leftSamples();
        }
        // Exact equality is possible because the tracked shapes are twice the plain ones and
        // halving them loses nothing in binary.
        EXPECT_EQ(out[0], out[1]);
    }
}

TEST_F(OscillatorTest, WaveformShapes) {
    const struct { uint8_t waveform, shape; std::function<double(double)> ideal; double tolerance; } rows[] = {
        // near-sine of SineTriangle at small shapes: (1/2) asin(cos(phase) / 2) / (1/2)
        {SineTriangle, 0, [](double p) { return std::asin(0.5 * std::cos(p)); }, 2},
        // large shapes: the square and the falling ramp
        {SoftPulse, 255, [](double p) { double s = std::sin(p) + std::cos(p); return std::fabs(s) < 0.5 ? NAN : s > 0 ? M_PI / 2 : -M_PI / 2; }, 150},
        {SoftSaw, 255, [](double p) {
             // Leaves out the points near the jump, where the soft saw is still bending. At shape
             // 255 that is about 0.07 radians on either side of each full turn.
             double j = std::pow(1 - std::fabs(std::sin(p / 2)), 255);
             // A ramp that falls from 0.5 to -0.5 over each cycle and crosses zero at half a turn.
             return j > 1e-4 ? NAN : (-p / (2 * M_PI) - std::floor(-p / (2 * M_PI))) - 0.5; }, 3},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(int(r.waveform));
        fresh();
        // Half volume keeps the square's level of pi/2 below full scale, at about 0.79; at 255 it
        // would be clipped.
        osc(r.waveform, 128).set<uint8_t>(OscillatorRec::shape, r.shape);
        load();
        pitch(40);
        runUnit(kFrame);
        int compared = 0;
        for (int e = 0; e < kBlockFrames; ++e) {
            double want = r.ideal(e * noteHz(40) * kRadPerHz);
            if (std::isnan(want)) continue;
            ++compared;
            ASSERT_NEAR(left(e), clip(128 / 255.0 * want * 32767), r.tolerance) << e;
        }
        // Guards against the NAN skips leaving too little to compare; a block has 735 samples.
        EXPECT_GT(compared, 400);
    }
}

TEST_F(OscillatorTest, AfterTheMixerWritesTheMasterBlock) {
    osc(Sine);
    load();
    pitch(57);
    // Set up by hand because runUnit always selects channel 0. With the mixer done, output goes to
    // the playback buffer at the block's own offset, 10 x 735 x 2 = 14,700 values in.
    sequencer().mixerDone = true;
    passTime().audioFrame = kFrame;
    sequencer().currentChannel = kMasterChannel;
    sequencer().channels.sounding[kMasterChannel] = 1;
    sequencer().currentPattern = streamBase() + patternAt;
    timeline().currentRecord = unitRecord();
    opOscillator();
    const int16_t* master = audioOutput().playbackBuffer + kFrame * kBlockFrames * 2;
    EXPECT_NEAR(master[2 * 100], std::trunc(std::sin(100 * noteHz(57) * kRadPerHz) * 32767), 1.0);
    EXPECT_EQ(master[2 * 100 + 1], master[2 * 100]);
    EXPECT_EQ(audioOutput().playbackBuffer[200], 0);  // not the start of the buffer
    // Phases are kept per channel, so the master's run must leave channel 0 at zero.
    EXPECT_GT(oscPhase()[kMasterChannel], 0.0);
    EXPECT_EQ(oscPhase()[0], 0.0);
}

// Every waveform's shortcut against its definition, bit for bit, over phases,
// widths, harmonic angles and depths from the ordinary to the extreme: the
// polynomial paths and their fallbacks near rounding boundaries alike.
TEST(OscillatorWave, MatchesTheDefinitionBitForBit) {
    uint32_t state = 2024;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    // Spreads magnitudes over powers of two from one draw, which supplies the fraction, exponent
    // and sign. The exponent stays below hi, so wide(-20, 22) reaches almost 2^21, beyond the 2^20
    // limit of the polynomial sine.
    auto wide = [&](int lo, int hi) {
        uint32_t r = next();
        return std::ldexp(double(r) / 4294967296.0, lo + int(r % uint32_t(hi - lo))) * ((r & 0x100) ? -1 : 1);
    };
    const float specials[] = {0.0f, -0.0f, 1.0f, 255.0f, 1e-30f, 3e38f, INFINITY, NAN};
    for (int waveform : {Sine, SineTriangle, SoftSaw, SoftPulse}) {
        SCOPED_TRACE(waveform);
        for (int i = 0; i < 400000; ++i) {
            double phase = wide(-20, 22);
            // Each value is drawn in its own statement, which fixes the order of the draws and
            // makes a failing case repeatable. The phase never takes a special value and stays
            // finite.
            float m3 = float(next() % 4 == 0 ? specials[next() % 8] : wide(-12, 3));
            float D = float(next() % 4 == 0 ? specials[next() % 8] : wide(-6, 10));
            float E = float(next() % 4 == 0 ? specials[next() % 8] : wide(-10, 9));
            float G = float(next() % 4 == 0 ? specials[next() % 8] : wide(-10, 9));
            float want = ref_oscillator::refWave(waveform, phase, m3, D, E, G);
            float got = oscillatorWave(waveform, phase, m3, D, E, G);
            // a zero's sign cannot reach a sample; NaNs compare as NaNs
            if (std::isnan(want)) {
                ASSERT_TRUE(std::isnan(got)) << phase << " " << m3 << " " << D << " " << E << " " << G;
                continue;
            }
            ASSERT_EQ(want, got) << phase << " " << m3 << " " << D << " " << E << " " << G;
            if (want != 0) {
                ASSERT_EQ(std::signbit(want), std::signbit(got));
            }
        }
    }
}
