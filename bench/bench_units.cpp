// One block of each sound unit, with its parameters unmodulated and with every
// slot it reads modulated per sample. budget_pct is the block's share of the
// 16.67 ms frame; the whole song (46 units over 7 channels) at a real-time
// factor of 20 leaves about 18 us per unit and block.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "app/clock.h"
#include "music/audio_output.h"
#include "music/channels.h"
#include "music/modulation.h"
#include "music/music.h"
#include "music/oscillator_state.h"
#include "tests/stream_builder.h"
#include "units/curves.h"
#include "units/filter.h"
#include "units/oscillator.h"

namespace {

// Times single unit handlers on a fixed block of input, outside a song. Each case pairs an opcode
// with the setters that fill its record and the slots to modulate, and a static initializer
// registers it twice, plain and modulated. The runner builds a small stream from the case, sets
// the clock, sequencer and modulation state by hand, then calls the handler straight from OpTable.
// That state is global, so the runner resets clock and music before it builds anything.
struct UnitCase {
    const char* name;
    uint8_t opcode;
    // Runs right after the unit's record is added and before the next one, so its offsets apply to
    // that record.
    std::function<void(StreamBuilder&)> fields;
    // A slot's position in this list, not its number, is the j passed to curve and the index into
    // combines.
    std::vector<uint8_t> slots;  // the unit slots it reads
    // Modulation of slot j at frame i (modulated runs); each slot adds its
    // curve unless combines says otherwise.
    std::function<float(size_t, int)> curve = [](size_t j, int i) { return float(3 * std::sin(i * 0.01 + j)); };
    // May be shorter than slots: positions past its end use CombineAdd.
    std::vector<uint8_t> combines = {};
};

// Deterministic, so each case gets the same samples. The terms add up to at most 9000 + 4000 + 500
// = 13500 in magnitude, which fits int16_t. side shifts only the first sine, which makes the two
// channels differ.
int16_t benchInput(int i, int side) {
    return int16_t(9000 * std::sin(i * 0.05 + side) + 4000 * std::sin(i * 0.61) + ((i * 7919) % 1001) - 500);
}

void runUnitBlock(benchmark::State& state, const UnitCase& c, bool modulated) {
    resetClock(nullptr);
    resetMusic();
    StreamBuilder b;
    b.add(op::Pattern).set<int32_t>(PatternRec::start, 0).set<int16_t>(PatternRec::steps, 16);
    b.set<int16_t>(PatternRec::repeats, 100).set<int16_t>(PatternRec::tempo, 120);
    b.add(c.opcode);
    // Must be read before the modulators are added: it is the offset of the unit's own record,
    // which the timed loop turns into a pointer with streamBase() + unitAt.
    const size_t unitAt = b.here();
    c.fields(b);
    if (modulated) {
        for (size_t j = 0; j < c.slots.size(); ++j) {
            // Source j goes with global slot 32 + j, filled below. For the oscillator's list {0,
            // 2, 3, ...}, j = 1 takes its curve from slot 33 and targets unit slot 2.
            b.add(op::Modulator).set<uint8_t>(ModulatorRec::mode, 1).set<uint8_t>(ModulatorRec::source, uint8_t(j));
            b.set<uint8_t>(ModulatorRec::target, c.slots[j]);
            b.set<uint8_t>(ModulatorRec::combine, j < c.combines.size() ? c.combines[j] : uint8_t(CombineAdd));
        }
    }
    b.add(op::TimelineEnd);
    b.load();

    // Filled in plain runs too; the Modulator records added above are what set the two kinds of
    // run apart.
    for (size_t j = 0; j < c.slots.size(); ++j) {
        modulation().slots[32 + j].active = 1;
        for (int i = 0; i < kBlockFrames; ++i) modulation().slotCurve[32 + j][i] = c.curve(j, i);
    }
    // Holds the pitch slot at a constant 45 for the whole block, in plain and modulated runs
    // alike.
    modulation().slots[kPitchSlot].active = 1;
    modulation().slots[kPitchSlot].combine = CombineReplace;
    for (int i = 0; i < kBlockFrames; ++i) modulation().slotCurve[kPitchSlot][i] = 45;

    passTime().playing = 1;
    passTime().audioFrame = 100;
    sequencer().currentChannel = 0;
    sequencer().channels.sounding[0] = 1;
    // The Pattern was the first record added, so it lies at the stream's base.
    sequencer().currentPattern = streamBase();
    sequencer().note.noteGate = 1;
    sequencer().note.noteStart = 0;
    int16_t input[2 * kBlockFrames];
    // Samples are interleaved, side 0 at even indexes and side 1 at odd ones.
    for (int i = 0; i < kBlockFrames; ++i) input[2 * i] = benchInput(i, 0), input[2 * i + 1] = benchInput(i, 1);
    int16_t* block = audioOutput().blockBuffers[0];
    OpHandler handler = OpTable[c.opcode].handler;

    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Refilled on each iteration so that a call starts from the same input and not from what
        // the last one left in the block. The copy is part of the measured time. sizeof covers the
        // whole block because input is an array, not a pointer.
        std::memcpy(block, input, sizeof input);
        oscPhase()[0] = vibPhase()[0] = 0;  // each block as the first of a note
        // The handler takes no arguments and is pointed at its record through the timeline state.
        // Setting both fields on each iteration keeps a change made during one call from reaching
        // the next.
        timeline().currentRecord = streamBase() + unitAt;
        timeline().currentOp = c.opcode;
        handler();
        benchmark::DoNotOptimize(block[0]);
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Average time per block as a percentage of the frame: 18 us gives 0.018 / 16.67 * 100, about
    // 0.11.
    state.counters["budget_pct"] = ms / double(state.iterations()) / kFrameMs * 100;
}

// T selects the width written, so it has to match the field in the record. The offset and value
// are captured by copy because the setter runs only when the benchmark does, long after this call
// has returned.
template <typename T>
std::function<void(StreamBuilder&)> setField(int offset, T v) {
    return [=](StreamBuilder& b) { b.set<T>(offset, v); };
}
// Joins several setters into one that applies them in list order; the closure keeps its own copy
// of the list.
std::function<void(StreamBuilder&)> fields(std::vector<std::function<void(StreamBuilder&)>> fs) {
    return [=](StreamBuilder& b) {
        for (auto& f : fs) f(b);
    };
}

// Built on the first call and kept in a function-local static. The registered benchmarks hold
// references to its elements, so the vector must not be changed or rebuilt afterwards.
const std::vector<UnitCase>& unitCases() {
    static const std::vector<UnitCase> cases = [] {
        std::vector<UnitCase> v;
        const std::vector<uint8_t> oscSlots = {0, 2, 3, 4, 5, 6, 7};
        const char* waves[] = {"Sine", "Noise", "SineTriangle", "SoftSaw", "SoftPulse"};
        // w is both the index of the name and the waveform value stored, so the order of waves has
        // to follow the waveform numbers.
        for (uint8_t w = 0; w < 5; ++w) {
            v.push_back({waves[w], op::Oscillator,
                         fields({setField<uint8_t>(OscillatorRec::volume, 200), setField<uint8_t>(OscillatorRec::waveform, w),
                                 setField<uint8_t>(OscillatorRec::shape, 6), setField<uint8_t>(OscillatorRec::harmonic, 40),
                                 setField<uint8_t>(OscillatorRec::vibratoDepth, 20), setField<uint8_t>(OscillatorRec::vibratoRate, 80),
                                 setField<uint8_t>(OscillatorRec::keyTrack, 30), setField<uint8_t>(OscillatorRec::keyTrackNote, 24)}),
                         oscSlots});
        }
        v.push_back({"Drive", op::Drive,
                     fields({setField<uint8_t>(DriveRec::preGain, 60), setField<uint8_t>(DriveRec::bias, 10),
                             setField<int16_t>(DriveRec::exponent, 100), setField<uint8_t>(DriveRec::outputLevel, 200),
                             setField<uint8_t>(DriveRec::blend, 90)}),
                     {0, 1, 2, 3, 4}});
        // Same preGain and outputLevel as Drive, but bias, exponent and blend keep what a newly
        // added record holds.
        v.push_back({"DrivePower1", op::Drive,
                     fields({setField<uint8_t>(DriveRec::preGain, 60), setField<uint8_t>(DriveRec::outputLevel, 200)}),
                     {0, 1, 2, 3, 4}});
        for (int curve = 0; curve <= 5; ++curve) {
            static const char* names[] = {"ShaperClip", "ShaperFold", "ShaperSoftClip", "ShaperSineWarp", "ShaperEvenRipple", "ShaperOddRipple"};
            v.push_back({names[curve], op::Shaper,
                         fields({setField<uint8_t>(ShaperRec::curve, uint8_t(curve)), setField<uint16_t>(ShaperRec::gain, 20),
                                 setField<uint8_t>(ShaperRec::outputLevel, 200)}),
                         {1, 2}});
        }
        for (int curve : {0, 2, 5}) {
            // Indexed by the curve value itself, so the places of 1, 3 and 4, which the loop
            // doesn't visit, are only fillers.
            static const char* names[] = {"FilterLowPassClip", "", "FilterLowPassSoftClip", "", "", "FilterLowPassOddRipple"};
            v.push_back({names[curve], op::Filter,
                         fields({setField<uint8_t>(FilterRec::type, LowPass), setField<int16_t>(FilterRec::frequency, 1500),
                                 setField<int16_t>(FilterRec::bandwidth, 40), setField<uint8_t>(FilterRec::curve, uint8_t(curve)),
                                 setField<uint8_t>(FilterRec::dry, 30)}),
                         {1, 2, 3, 4, 7}});
        }
        v.push_back({"FilterPeaking", op::Filter,
                     fields({setField<uint8_t>(FilterRec::type, Peaking), setField<int16_t>(FilterRec::frequency, 900),
                             setField<int16_t>(FilterRec::gain, 6), setField<uint8_t>(FilterRec::curve, 0)}),
                     {1, 2, 3, 4, 7}});
        v.push_back({"Chorus19", op::Chorus,
                     fields({setField<uint8_t>(ChorusRec::voices, 19), setField<uint16_t>(ChorusRec::spread, 729)}),
                     {0, 1, 2}});
        // a voice count multiplied far past 255: every sample takes the most taps
        v.push_back({"ChorusMostTaps", op::Chorus,
                     fields({setField<uint8_t>(ChorusRec::voices, 255), setField<uint16_t>(ChorusRec::spread, 729)}),
                     {0, 1}, [](size_t j, int i) { return j == 0 ? 300.0f : float(300 * std::sin(i * 0.01)); },
                     {CombineMultiply, CombineAdd}});
        // Like the case above with its factor of 300 on slot 0, but slot 1 gets no modulator,
        // where above it swings between -300 and 300 during the run.
        v.push_back({"ChorusMostTapsHeldRange", op::Chorus,
                     fields({setField<uint8_t>(ChorusRec::voices, 255), setField<uint16_t>(ChorusRec::spread, 729)}),
                     {0}, [](size_t, int) { return 300.0f; }, {CombineMultiply}});
        v.push_back({"Delay", op::Delay,
                     fields({setField<uint16_t>(DelayRec::delayTime, 4000), setField<int8_t>(DelayRec::feedback, 30),
                             setField<uint16_t>(DelayRec::jitter, 20), setField<uint16_t>(DelayRec::sweepDepth, 30),
                             setField<uint16_t>(DelayRec::sweepRate, 40), setField<uint16_t>(DelayRec::spread, 100)}),
                     {0, 2, 3, 4, 5, 6}});
        return v;
    }();
    return cases;
}

// The constant exists for its initializer, which registers the benchmarks during static
// initialization, before main runs them. Names come out as UnitBlock/Sine/plain and
// UnitBlock/Sine/modulated.
const bool registered = [] {
    for (const UnitCase& c : unitCases()) {
        for (bool modulated : {false, true}) {
            std::string name = std::string("UnitBlock/") + c.name + (modulated ? "/modulated" : "/plain");
            // c may be captured by reference because it names an element of the static case list;
            // modulated is a loop variable, gone by the time the benchmark runs, and has to be
            // copied.
            benchmark::RegisterBenchmark(name.c_str(), [&c, modulated](benchmark::State& s) { runUnitBlock(s, c, modulated); })
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return true;
}();

}  // namespace
