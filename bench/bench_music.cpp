// The whole song: a song-sized stream (the shipped project's seven channels,
// patterns, envelopes, oscillators and effect chains, built here in code)
// rendered for 7,800 blocks through the capture schedule. Reports the
// real-time factor (audio seconds per second of computation) and the worst
// block against the 16.67 ms frame budget.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "app/capture.h"
#include "app/clock.h"
#include "music/audio_output.h"
#include "music/modulation.h"
#include "music/music.h"
#include "tests/stream_builder.h"

namespace {

// 130 seconds of sound at 60 blocks a second.
constexpr int32_t kSongBlocks = 7800;
constexpr double kFrameBudgetMs = 1000.0 / 60.0;

// One pattern of a channel. `notes` is how many of its `steps` sound; buildSong spreads them
// evenly, so it should not exceed `steps`.
struct PatternRow {
    int32_t start;
    int16_t steps, repeats;
    int8_t swing;
    int notes;
};

enum Unit { Flt, Dly, Chr, Drv, Shp };
// One effect of a channel's chain. Its modulators and then its envelopes are written straight
// after its own record.
struct UnitRow {
    Unit unit;
    int modulators;
    std::vector<int> envelopes;  // points in each owned Envelope
};

// One channel of the song. patternEnvelopePoints applies to each of its patterns, while
// oscillatorEnvelopes gives the number of points of each envelope on its one oscillator.
struct ChannelRow {
    const char* name;
    std::vector<PatternRow> patterns;
    int patternEnvelopePoints;  // 0: none
    uint8_t waveform, shape, width, harmonic, vibratoDepth, vibratoRate;
    std::vector<int> oscillatorEnvelopes;
    std::vector<UnitRow> units;
};

// The order of rows, and of the entries in them, counts: the values drawn in buildSong come from
// one running sequence, so a change to one row can shift what later rows get, and with it the
// checksum.
const std::vector<ChannelRow>& songTable() {
    static const std::vector<ChannelRow> rows = {
        {"snare", {{1411200, 32, 8, 0, 32}, {3528000, 32, 8, 0, 32}}, 31, 3, 3, 0, 0, 255, 0, {4},
         {{Flt, 0, {}}, {Dly, 0, {}}, {Flt, 0, {}}, {Shp, 1, {}}, {Dly, 0, {}}, {Flt, 0, {}}, {Flt, 0, {}}}},
        {"kick",
         {{1411200, 32, 8, -28, 20}, {3528000, 32, 8, -28, 20}, {2822400, 32, 4, -28, 8}, {705600, 32, 4, -28, 4}},
         31, 4, 2, 0, 0, 255, 0, {8, 5},
         {{Drv, 0, {}}, {Flt, 0, {}}, {Shp, 1, {}}}},
        {"bass4",
         {{617400, 16, 1, 0, 9}, {705600, 32, 2, 0, 24}, {3528000, 32, 4, 0, 24}, {1411200, 32, 4, 0, 24},
          {2116800, 32, 4, 0, 24}, {2822400, 64, 1, 0, 55}, {3175200, 64, 1, 0, 55}, {4586400, 32, 2, 0, 24},
          {4233600, 32, 1, 0, 24}, {4233600, 32, 1, 0, 24}, {1058400, 32, 1, 0, 24}, {1234800, 32, 1, 0, 26},
          {4410000, 32, 1, 0, 24}},
         0, 4, 13, 0, 0, 4, 204, {1, 1, 6, 5, 10},
         {{Drv, 0, {}}, {Flt, 0, {5}}, {Dly, 0, {}}, {Dly, 0, {}}, {Shp, 0, {}}}},
        {"hat", {{1411200, 16, 40, -8, 16}}, 15, 1, 255, 0, 0, 0, 0, {9},
         {{Drv, 0, {6}}, {Flt, 0, {}}, {Shp, 0, {}}}},
        {"crash", {{661500, 4, 195, 0, 1}}, 0, 4, 22, 54, 200, 220, 145, {4},
         {{Flt, 0, {}}, {Dly, 0, {}}, {Chr, 0, {}}, {Chr, 0, {}}, {Flt, 0, {}}}},
        {"guit_r0",
         {{4939200, 32, 4, -14, 15}, {4228087, 64, 2, -14, 47}, {3528000, 64, 2, -14, 33}, {0, 32, 8, -14, 19},
          {2116800, 32, 4, -14, 7}, {1411200, 47, 1, -14, 1}},
         0, 4, 13, 0, 0, 1, 1, {3, 3, 2, 3, 6, 5},
         {{Drv, 0, {}}, {Flt, 1, {5, 8}}, {Shp, 0, {}}, {Flt, 0, {2}}, {Drv, 0, {}}, {Flt, 0, {10}},
          {Dly, 0, {6}}, {Shp, 0, {3}}}},
        {"guit_r0",
         {{1411200, 64, 2, -14, 34}, {2116800, 32, 4, -14, 17}, {3528000, 32, 8, -14, 18}, {3175200, 64, 1, -14, 20}},
         0, 4, 13, 0, 0, 1, 200, {1, 1, 3, 5},
         {{Flt, 1, {}}, {Dly, 1, {}}, {Dly, 1, {}}, {Shp, 0, {}}, {Flt, 0, {}}, {Dly, 0, {}}, {Chr, 0, {}},
          {Flt, 0, {}}}},
    };
    return rows;
}

// A deterministic sequence of note values and levels.
uint32_t nextValue(uint32_t& state) {
    // Unsigned arithmetic wraps at 32 bits, which is the generator's modulus. The upper half is
    // returned, 0 to 65535, because the low bits of such a generator repeat after short periods.
    state = state * 1664525u + 1013904223u;
    return state >> 16;
}

// Writes an Envelope record followed by its points. It draws one value for the start and one for
// each point, so the number of points also decides where the sequence stands for whatever is
// written next.
void envelope(StreamBuilder& b, uint8_t slot, int points, uint8_t trigger, uint8_t relative, uint32_t& seed,
              int32_t spacing) {
    b.add(op::Envelope).set<uint8_t>(EnvelopeRec::slot, slot).set<uint8_t>(EnvelopeRec::combine, CombineReplace);
    b.set<int16_t>(EnvelopeRec::initialValue, int16_t(nextValue(seed) % 256));
    b.set<uint8_t>(EnvelopeRec::trigger, trigger).set<uint8_t>(EnvelopeRec::relative, relative);
    // The loop runs from point 1 to the last one, for 5 points from index 1 to 4. With fewer than
    // three points those two indices would not span anything, so no loop is set.
    if (points >= 3) {
        b.set<uint8_t>(EnvelopeRec::loop, 1).set<uint8_t>(EnvelopeRec::loopStartIndex, 1);
        b.set<uint8_t>(EnvelopeRec::loopEndIndex, uint8_t(points - 1));
    }
    // The first point lies one spacing after time zero, leaving the initial value its own stretch:
    // spacing 1500 with 4 points gives 1500, 3000, 4500 and 6000.
    for (int i = 0; i < points; ++i)
        b.add(op::EnvelopePoint)
            .set<int32_t>(EnvelopePointRec::time, (i + 1) * spacing)
            .set<int16_t>(EnvelopePointRec::value, int16_t(nextValue(seed) % 256));
}

// Writes one effect with fixed settings, then what belongs to it. Only the filter's type (0 to 4)
// and the shaper's curve (1 to 5) are drawn from the sequence; the other effects leave it
// untouched until their envelopes.
void unit(StreamBuilder& b, const UnitRow& u, uint8_t modSource, uint32_t& seed) {
    switch (u.unit) {
    case Flt:
        b.add(op::Filter).set<int16_t>(FilterRec::frequency, 1800).set<int16_t>(FilterRec::bandwidth, 120);
        b.set<uint8_t>(FilterRec::type, uint8_t(nextValue(seed) % 5)).set<int16_t>(FilterRec::gain, 6);
        break;
    case Dly:
        b.add(op::Delay).set<uint16_t>(DelayRec::delayTime, 4410).set<int8_t>(DelayRec::feedback, 28);
        b.set<uint16_t>(DelayRec::jitter, 3).set<uint16_t>(DelayRec::sweepDepth, 20);
        b.set<uint16_t>(DelayRec::sweepRate, 5).set<uint16_t>(DelayRec::spread, 40);
        break;
    case Chr:
        b.add(op::Chorus).set<uint8_t>(ChorusRec::voices, 6).set<uint16_t>(ChorusRec::spread, 300);
        break;
    case Drv:
        b.add(op::Drive).set<uint8_t>(DriveRec::preGain, 40).set<int16_t>(DriveRec::exponent, 300);
        b.set<uint8_t>(DriveRec::outputLevel, 220).set<uint8_t>(DriveRec::blend, 128);
        break;
    case Shp:
        b.add(op::Shaper).set<uint8_t>(ShaperRec::curve, uint8_t(1 + nextValue(seed) % 5));
        b.set<uint16_t>(ShaperRec::gain, 20).set<uint8_t>(ShaperRec::outputLevel, 230);
        break;
    }
    for (int m = 0; m < u.modulators; ++m)
        b.add(op::Modulator)
            .set<uint8_t>(ModulatorRec::mode, u.unit == Dly ? 2 : 1)
            .set<uint8_t>(ModulatorRec::source, modSource)
            .set<uint8_t>(ModulatorRec::target, u.unit == Dly ? 0 : 1)
            .set<uint8_t>(ModulatorRec::combine, CombineAdd)
            .set<int16_t>(ModulatorRec::amount, 20);
    // An effect's envelopes take slots 1, 2 and so on in table order, so {5, 8} puts 5 points in
    // slot 1 and 8 in slot 2.
    uint8_t slot = 1;
    for (int points : u.envelopes) envelope(b, slot++, points, 1, 1, seed, 1500);
}

// The seed is fixed, so every call yields the same bytes, and checksums from different builds of
// the engine can be compared.
std::vector<uint8_t> buildSong() {
    StreamBuilder b;
    uint32_t seed = 12345;
    b.add(op::ProjectHeader);
    b.add(op::LoopStart);
    b.add(op::SongNode);
    int index = 0;
    for (const ChannelRow& c : songTable()) {
        b.add(op::Channel).text(ChannelRec::name, c.name).set<uint8_t>(ChannelRec::volume, 200);
        // Seven channels are spread from -90 to 90 in steps of 30. An eighth would get 120, which
        // still fits the signed byte; a ninth, at 150, would not.
        b.set<int8_t>(ChannelRec::pan, int8_t(index * 30 - 90));
        for (const PatternRow& p : c.patterns) {
            b.add(op::Pattern).set<int32_t>(PatternRec::start, p.start).set<int16_t>(PatternRec::steps, p.steps);
            b.set<int16_t>(PatternRec::repeats, p.repeats).set<int16_t>(PatternRec::tempo, 120);
            b.set<int8_t>(PatternRec::swing, p.swing);
            for (int k = 0; k < p.steps; ++k) {
                // A step sounds when the running share of notes reaches a new whole number, which
                // gives exactly p.notes sounding steps. For 8 notes in 32 steps, k = 3 goes from
                // 24 / 32 = 0 to 32 / 32 = 1 and sounds, then k = 7, 11 and so on. A single note
                // falls on the last step.
                bool on = (k + 1) * p.notes / p.steps > k * p.notes / p.steps;
                // Sounding steps get notes 25 to 64, silent ones 0. Silent steps draw nothing from
                // the sequence.
                b.add(op::Step).set<uint8_t>(StepRec::note, on ? uint8_t(25 + nextValue(seed) % 40) : 0);
            }
            if (c.patternEnvelopePoints)
                envelope(b, 32, c.patternEnvelopePoints, 0, 1, seed, 5512);
        }
        b.add(op::Oscillator).set<uint8_t>(OscillatorRec::volume, 255).set<uint8_t>(OscillatorRec::waveform, c.waveform);
        b.set<uint8_t>(OscillatorRec::shape, c.shape).set<int8_t>(OscillatorRec::width, int8_t(c.width));
        b.set<uint8_t>(OscillatorRec::harmonic, c.harmonic).set<uint8_t>(OscillatorRec::vibratoDepth, c.vibratoDepth);
        b.set<uint8_t>(OscillatorRec::vibratoRate, c.vibratoRate);
        const uint8_t oscSlots[] = {0, 2, 3, 5, 7, 4};
        // The remainder keeps the index inside the array. The longest list in the table has six
        // envelopes, one for each slot; a seventh would use slot 0 again.
        for (size_t e = 0; e < c.oscillatorEnvelopes.size(); ++e)
            envelope(b, oscSlots[e % 6], c.oscillatorEnvelopes[e], 1, 1, seed, 900);
        for (const UnitRow& u : c.units) unit(b, u, 0, seed);
        ++index;
    }
    b.add(op::Mixer);
    b.add(op::EmptyNode);
    b.add(op::TimelineEnd);
    return b.bytes;
}

// Renders the loaded stream for the whole song, timing every steady pass.
// The worst block is taken over each block's fastest run, so that a run
// preempted by another process on a busy machine does not count as the
// block's cost; the slowest single measurement is reported beside it.
void renderSong(benchmark::State& state, const std::vector<uint8_t>& song, const char* name) {
    double worstRawMs = 0, totalS = 0;
    // The huge start value lets the first measurement win. The last three entries are never
    // measured and keep it, so the search for the worst block must stop at the same bound as the
    // timing loop.
    std::vector<double> fastest(kSongBlocks, 1e30);
    for (auto _ : state) {
        std::string error;
        // Loading and resetting are repeated for each iteration so that each renders the song from
        // the same beginning; state carried over would make the fastest run of a block a
        // comparison of different work.
        if (!loadProjectStream(song.data(), song.size(), &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        resetTimeline();
        resetClock(nullptr);
        resetMusic();
        // The capture's start and its first pass come before the steady passes and stay outside
        // the measured time.
        captureBegin();
        captureStartup();
        captureOriginPass();
        using Clock = std::chrono::steady_clock;
        double total = 0;
        // Runs k from 0 to 7796, which is 7797 passes, the same kSongBlocks - 3 that meanBlockMs
        // divides by.
        for (int32_t k = 0; k + 3 < kSongBlocks; ++k) {
            auto t0 = Clock::now();
            captureSteadyPass(k);
            double dt = std::chrono::duration<double>(Clock::now() - t0).count();
            total += dt;
            worstRawMs = std::max(worstRawMs, dt * 1000.0);
            fastest[k] = std::min(fastest[k], dt * 1000.0);
        }
        totalS += total;
        // With manual time the benchmark reports just this sum, so loading and set-up do not
        // count.
        state.SetIterationTime(total);
    }
    double worstMs = 0;
    for (int32_t k = 0; k + 3 < kSongBlocks; ++k) worstMs = std::max(worstMs, fastest[k]);
    double audioSeconds = double(kSongBlocks) / 60.0 * double(state.iterations());
    // Three iterations make 390 seconds of audio; computed in 39 seconds, that is a factor of 10.
    // Above 1 the music is rendered faster than it plays.
    state.counters["realTimeFactor"] = audioSeconds / totalS;
    state.counters["worstBlockMs"] = worstMs;
    state.counters["worstVsBudget"] = worstMs / kFrameBudgetMs;
    state.counters["worstSingleRunMs"] = worstRawMs;
    // Any speed-up must leave this unchanged: FNV-1a of every sample rendered.
    uint32_t h = 2166136261u;
    for (int64_t i = 0; i < int64_t(kSongBlocks) * 735 * 2; ++i) {
        // Hashes whole 16-bit samples instead of single bytes. The cast keeps a negative sample
        // from being sign-extended into the upper half: -1 enters as 0xffff. The buffer is read
        // after the loop, so the sum covers what the last iteration left there.
        h = (h ^ uint16_t(audioOutput().playbackBuffer[i])) * 16777619u;
    }
    std::fprintf(stderr, "%s checksum %08x\n", name, h);
    state.counters["meanBlockMs"] = totalS * 1000.0 / (double(kSongBlocks - 3) * double(state.iterations()));
}

void BM_WholeSong(benchmark::State& state) { renderSong(state, buildSong(), "whole song"); }
BENCHMARK(BM_WholeSong)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The shipped project's stream, as the build assembles it (graphics ops do
// nothing without a device).
void BM_ShippedSong(benchmark::State& state) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(FX_STREAM_PATH, "rb")) {
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    // A file that cannot be opened and an empty one end alike: the benchmark is skipped with a
    // message and renders nothing.
    if (bytes.empty()) {
        state.SkipWithError("no stream at " FX_STREAM_PATH);
        return;
    }
#if defined(__SSE2__)
    // Looks at the processor's state instead of taking a parameter, so the same function serves
    // both benchmarks and labels its checksum line by the mode it really ran in.
    const bool flushing = (_mm_getcsr() & 0x8040u) != 0;
#else
    const bool flushing = false;
#endif
    renderSong(state, bytes, flushing ? "shipped song, subnormals flushed" : "shipped song");
}
BENCHMARK(BM_ShippedSong)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

#if defined(__SSE2__)
// The same with subnormal results flushed to zero and subnormal inputs read
// as zero (MXCSR FTZ and DAZ): what subnormals cost the filters' and delays'
// feedback loops. The product never runs this way; the checksum it prints
// shows whether flushing would change a sample.
void BM_ShippedSongFlushToZero(benchmark::State& state) {
    const unsigned saved = _mm_getcsr();
    // Adding the bits to the saved value leaves the rounding mode and exception masks as they
    // were. The register belongs to the thread, so the mode holds for work done on this one.
    _mm_setcsr(saved | 0x8040u);
    BM_ShippedSong(state);
    // Puts the old mode back, since benchmarks that run later on this thread would otherwise flush
    // too.
    _mm_setcsr(saved);
}
BENCHMARK(BM_ShippedSongFlushToZero)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
