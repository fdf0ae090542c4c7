// The Oscillator: the tone generator of a channel. Writes the channel's block
// (mono, the same sample left and right) from one of five waveforms.
#include <algorithm>
#include <cmath>
#include <limits>

#include "music/modulation.h"
#include "music/numeric.h"
#include "music/oscillator_state.h"
#include "music/random.h"
#include "music/samples.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "units/fast_trig.h"
#include "units/oscillator.h"
#include "units/unit_common.h"

namespace {

constexpr float kTwelfth = 0.0833333358168602f;        // 1/12, single precision
constexpr double kRadPerHz = 0.00014247585730566893;   // 2 pi / 44,100

// Note-dependent values; the powers of two are the costly part, and the note
// rarely changes within a block, so the last result is kept.
struct NoteTerms {
    float n = std::numeric_limits<float>::quiet_NaN();
    float f0 = 0, span = 0;
    void update(float note) {
        if (note == n) return;  // same input, same bits
        n = note;
        f0 = float(16.351598739624023 * std::pow(2.0, double(note * kTwelfth)));
        span = float(std::pow(2.0, double((note - 1.0f) * kTwelfth)) -
                     std::pow(2.0, double(note * kTwelfth + kTwelfth)));
    }
};

// float(sin phase + cos phase - 4 m3), monotonic in both terms.
inline float pulseSigma(double phase, float m3) {
    const double w = double(4 * m3);
    double s, c;
    if (approxSinCos(phase, s, c)) {
        float lo = float((s - kTrigError) + (c - kTrigError) - w);
        if (lo == float((s + kTrigError) + (c + kTrigError) - w)) return lo;
    }
    return float(std::sin(phase) + std::cos(phase) - w);
}

// The frequency with vibrato, f0 + sin(vib) x span x 0.2 x depth in single
// precision, monotonic in the sine.
inline float vibratoFrequency(float f0, double vib, float span, float depth) {
    auto withSine = [&](double s) { return float(double(f0) + s * double(span) * double(0.2f) * double(depth)); };
    if (vib == 0) return withSine(vib);  // sin(+-0) is that zero
    double s;
    if (approxSin(vib, s)) {
        float lo = withSine(s - kTrigError);
        if (lo == withSine(s + kTrigError)) return lo;
    }
    return withSine(std::sin(vib));
}

// The pulse with its harmonic term, float(atan x + sin h E / 255 edge) with
// edge = min(float(|0.125 / atan sigma|), 1), from the polynomial arctangents
// and sine. The edge is one float over its arctangent's error interval (which
// keeps the arctangent's sign, so 0.125 / at is monotonic on it); the sum is
// monotonic in each of its two terms, so one float at the four corners of
// their intervals is the float of the library's values. False otherwise.
inline bool pulseWithHarmonic(double x, double sigma, double h, float E, float& out) {
    double pulse, at, s;
    if (!approxAtan(x, pulse) || !approxAtan(sigma, at) || !approxSin(h, s)) return false;
    const double errPulse = std::fabs(pulse) * kTrigError, errAt = std::fabs(at) * kTrigError;
    auto edgeOf = [](double a) { return std::min(float(std::fabs(0.125 / a)), 1.0f); };
    const float edge = edgeOf(at - errAt);
    if (!(edge == edgeOf(at + errAt))) return false;
    auto sum = [&](double p, double sn) {
        return float(p + sn * double(E) * double(kInv255f) * double(edge));
    };
    const float v = sum(pulse - errPulse, s - kTrigError);
    // (a zero could differ from the library's in its sign)
    if (v == 0 || !(v == sum(pulse - errPulse, s + kTrigError) && v == sum(pulse + errPulse, s - kTrigError) &&
                    v == sum(pulse + errPulse, s + kTrigError)))
        return false;
    out = v;
    return true;
}

}  // namespace

float oscillatorWave(int waveform, double phase, float m3, float D, float E, float G) {
    float P = float(phase);
    // Without harmonic depth the harmonic term is a zero (of either sign, which
    // no stored sample can tell apart) unless its angle is not finite: its
    // cosine, sine and edge weight need not be taken.
    const bool harmonic = !(E == 0 && std::isfinite(P * D));
    switch (waveform) {
    case Sine:
        return sinToFloat(phase);
    case Noise: {
        int r = fxRand() % 32767;
        return float((r - 16383.5) * 6.103701895199438e-05);
    }
    case SineTriangle: {
        float F = std::max(G * G, 2.0f);
        float K = 1.0f - 1.0f / F;
        double h = harmonic ? std::cos(double(P * D)) * double(E) * double(kInv255f) : 0.0;
        return float((0.5 - h) * std::asin(double(K) * std::cos(phase)) / double(K));
    }
    case SoftSaw: {
        float p = std::max(G, 0.0f);
        float J = float(std::pow(1.0 - std::fabs(std::sin(-phase / 2.0)), double(p)));
        float s = frac(P * -0.15915493667125702f);
        float Q = lerp(s, 0.5f, J);
        float L = harmonic ? float(double(E) * std::cos(double(P * D))) : E;
        return float(double(Q - 0.5f) - 0.007843137718737125 * double(Q) * double(L) +
                     double(kInv255f) * double(L));
    }
    case SoftPulse: {
        float sigma = pulseSigma(phase, m3);
        if (!harmonic) return atanToFloat(double(G * sigma));
        float fast;
        if (pulseWithHarmonic(double(G * sigma), double(sigma), double(P * D), E, fast)) return fast;
        double pulse = std::atan(double(G * sigma));
        double at = std::atan(double(sigma));
        float edge = std::min(float(std::fabs(0.125 / at)), 1.0f);
        return float(pulse + std::sin(double(P * D)) * double(E) * double(kInv255f) * double(edge));
    }
    default:
        return 0.0f;
    }
}

namespace {

struct OscillatorBlock {
    const uint8_t* rec;
    int16_t* block;
    int32_t ch;
    double phase, vib;
    const uint8_t* pattern;
    int32_t blockStart, start, cycle;
    float noteStart;
    bool gate;
};

// The sample loop for one waveform: only the quantities that waveform uses are
// computed (every one of them is a pure function of its inputs).
// (inlined into opOscillator, where `o` is a local the sample stores cannot
// reach: its fields stay in registers)
template <int W>
[[gnu::always_inline]] inline void renderBlock(OscillatorBlock& o) {
    const uint8_t* rec = o.rec;
    const ModulationState& mod = modulation();
    const float volume = rec[OscillatorRec::volume];
    const float shape = rec[OscillatorRec::shape];
    const float width = rd<int8_t>(rec, OscillatorRec::width);
    const float harmonic = rec[OscillatorRec::harmonic];
    const float vibratoDepth = rec[OscillatorRec::vibratoDepth];
    const float vibratoRate = rec[OscillatorRec::vibratoRate];
    const int keyTrack = rec[OscillatorRec::keyTrack];
    const float keyTrackNote = rec[OscillatorRec::keyTrackNote];
    constexpr bool shaped = W == SineTriangle || W == SoftSaw || W == SoftPulse;

    double phase = o.phase, vib = o.vib;
    // Position within the pattern cycle, counted on from the block's first
    // sample instead of a division per sample; only where the 32-bit
    // distance from the pattern start does not wrap within the block.
    const int64_t fromStart = int64_t(o.blockStart) - o.start;
    const bool stepPos = o.pattern && o.cycle > 0 && fromStart >= INT32_MIN && fromStart + kBlockFrames - 1 <= INT32_MAX;
    int32_t pos = o.pattern ? floorMod(wrap32(int64_t(o.blockStart) - o.start), o.cycle) : 0;
    NoteTerms terms;
    // The parameters of the block, each slot's flags read once.
    float notes[kBlockFrames], rates[kBlockFrames], depths[kBlockFrames], volumes[kBlockFrames];
    float widths[kBlockFrames], shapes[kBlockFrames], harmonics[kBlockFrames];
    modParamBlock(mod, kPitchSlot, 0, 1, notes);
    modParamBlock(mod, OscillatorSlot::vibratoRate, vibratoRate, 16, rates);
    modParamBlock(mod, OscillatorSlot::vibratoDepth, vibratoDepth, 1, depths);
    modParamBlock(mod, OscillatorSlot::volume, volume, 255, volumes);
    if constexpr (shaped) {
        modParamBlock(mod, OscillatorSlot::width, width, 255, widths);
        modParamBlock(mod, OscillatorSlot::shape, shape, 1, shapes);
        modParamBlock(mod, OscillatorSlot::harmonic, harmonic, 1, harmonics);
    }
    for (int e = 0; e < kBlockFrames; ++e) {
        float n = notes[e];
        terms.update(n);
        const float f0 = terms.f0;

        if (o.pattern) {
            int32_t at = wrap32(int64_t(o.blockStart) + e);
            if (!stepPos) pos = floorMod(wrap32(int64_t(at) - o.start), o.cycle);
            if (at == o.start || float(pos) == o.noteStart) {
                phase = vib = 0;
                oscPhase()[o.ch] = vibPhase()[o.ch] = 0;
                fxSrand(0);
            }
            if (stepPos && ++pos == o.cycle) pos = 0;
        }

        float rate = rates[e];
        float depth = depths[e];
        float freq = modParam(mod, OscillatorSlot::frequency, e, vibratoFrequency(f0, vib, terms.span, depth), 1);

        float I = 0;
        if constexpr (W == Sine) {
            I = sinToFloat(phase);
        } else if constexpr (W == Noise) {
            I = oscillatorWave(Noise, phase, 0, 0, 0, 0);
        } else if constexpr (shaped) {
            float m3 = widths[e];
            float m2 = shapes[e];
            float h = std::ceil(m2);
            float B = harmonics[e];
            float above = n - keyTrackNote;
            float k = 1.0f / (1.0f + float(keyTrack) * (above > 0 ? above : 0.0f) * kInv255f);
            I = oscillatorWave(W, phase, m3, k * h, k * B, k * m2);
        }
        float v = volumes[e];
        float s = clampValue(v * I * 32767.0f, -32767.0f, 32767.0f);
        if (!o.gate) s = 0;
        int16_t sample = int16_t(int32_t(s));
        storeSample(o.block + 2 * e, sample);
        storeSample(o.block + 2 * e + 1, sample);

        phase += double(freq) * kRadPerHz;
        vib += double(rate) * kRadPerHz;
    }
    o.phase = phase;
    o.vib = vib;
}

}  // namespace

void opOscillator() {
    if (!channelSounding()) return;
    const uint8_t* rec = timeline().currentRecord;
    if (!unitChildren()) return;
    // After the Mixer this is the master block, the one the effects there process.
    int16_t* block = unitBlock();
    if (!block) return;

    OscillatorBlock o{};
    o.rec = rec;
    o.block = block;
    o.ch = sequencer().currentChannel;
    o.blockStart = wrap32(int64_t(passTime().audioFrame) * kBlockFrames);
    o.phase = oscPhase()[o.ch];
    o.vib = vibPhase()[o.ch];
    // Restarts need a pattern; only a master-block Oscillator before any live
    // pattern has none.
    o.pattern = sequencer().currentPattern;
    if (o.pattern) {
        o.start = patternStart(o.pattern);
        o.cycle = truncToInt32(661500.0f / float(patternTempo(o.pattern)) * float(patternSteps(o.pattern)));
    }
    o.noteStart = sequencer().note.noteStart;
    o.gate = sequencer().note.noteGate != 0;

    switch (rec[OscillatorRec::waveform]) {
    case Sine: renderBlock<Sine>(o); break;
    case Noise: renderBlock<Noise>(o); break;
    case SineTriangle: renderBlock<SineTriangle>(o); break;
    case SoftSaw: renderBlock<SoftSaw>(o); break;
    case SoftPulse: renderBlock<SoftPulse>(o); break;
    default: renderBlock<-1>(o); break;  // silence; the phases still advance
    }

    if (passTime().playing == 1 || passTime().priming == 1) {
        oscPhase()[o.ch] = o.phase;
        vibPhase()[o.ch] = o.vib;
    }
}
