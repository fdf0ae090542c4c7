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

}  // namespace

float oscillatorWave(int waveform, double phase, float m3, float D, float E, float G) {
    float P = float(phase);
    switch (waveform) {
    case Sine:
        return float(std::sin(phase));
    case Noise: {
        int r = fxRand() % 32767;
        return float((r - 16383.5) * 6.103701895199438e-05);
    }
    case SineTriangle: {
        float F = std::max(G * G, 2.0f);
        float K = 1.0f - 1.0f / F;
        return float((0.5 - std::cos(double(P * D)) * double(E) * double(kInv255f)) *
                     std::asin(double(K) * std::cos(phase)) / double(K));
    }
    case SoftSaw: {
        float p = std::max(G, 0.0f);
        float J = float(std::pow(1.0 - std::fabs(std::sin(-phase / 2.0)), double(p)));
        float s = frac(P * -0.15915493667125702f);
        float Q = lerp(s, 0.5f, J);
        float L = float(double(E) * std::cos(double(P * D)));
        return float(double(Q - 0.5f) - 0.007843137718737125 * double(Q) * double(L) +
                     double(kInv255f) * double(L));
    }
    case SoftPulse: {
        float sigma = float(std::sin(phase) + std::cos(phase) - double(4 * m3));
        double at = std::atan(double(sigma));
        float edge = std::min(float(std::fabs(0.125 / at)), 1.0f);
        return float(std::atan(double(G * sigma)) +
                     std::sin(double(P * D)) * double(E) * double(kInv255f) * double(edge));
    }
    default:
        return 0.0f;
    }
}

void opOscillator() {
    if (!channelSounding()) return;
    const uint8_t* rec = timeline.currentRecord;
    clearUnitSlots();
    runChildren();
    // After the Mixer this is the master block, the one the effects there process.
    int16_t* block = unitBlock();
    if (!block) return;

    const int32_t ch = sequencer.currentChannel;
    const int32_t blockStart = wrap32(int64_t(frameClock.audioFrame) * kBlockFrames);
    double phase = oscPhase[ch], vib = vibPhase[ch];

    // Restarts need a pattern; only a master-block Oscillator before any live
    // pattern has none.
    const uint8_t* pattern = sequencer.currentPattern;
    int32_t start = 0, cycle = 0;
    if (pattern) {
        start = patternStart(pattern);
        cycle = truncToInt32(661500.0f / float(patternTempo(pattern)) * float(patternSteps(pattern)));
    }
    const float noteStart = sequencer.note.noteStart;
    const bool gate = sequencer.note.noteGate != 0;

    const float volume = rec[OscillatorRec::volume];
    const int waveform = rec[OscillatorRec::waveform];
    const float shape = rec[OscillatorRec::shape];
    const float width = rd<int8_t>(rec, OscillatorRec::width);
    const float harmonic = rec[OscillatorRec::harmonic];
    const float vibratoDepth = rec[OscillatorRec::vibratoDepth];
    const float vibratoRate = rec[OscillatorRec::vibratoRate];
    const int keyTrack = rec[OscillatorRec::keyTrack];
    const float keyTrackNote = rec[OscillatorRec::keyTrackNote];

    NoteTerms terms;
    for (int e = 0; e < kBlockFrames; ++e) {
        float m3 = modParam(3, e, width, 255);
        float m2 = modParam(2, e, shape, 1);
        float h = std::ceil(m2);
        float n = modParam(64, e, 0, 1);
        terms.update(n);
        float f0 = terms.f0;

        if (pattern) {
            int32_t at = wrap32(int64_t(blockStart) + e);
            bool restart = at == start;
            int32_t pos = floorMod(wrap32(int64_t(at) - start), cycle);
            restart |= float(pos) == noteStart;
            if (restart) {
                phase = vib = 0;
                oscPhase[ch] = vibPhase[ch] = 0;
                fxSrand(0);
            }
        }

        float rate = modParam(6, e, vibratoRate, 16);
        float span = terms.span;
        float depth = modParam(5, e, vibratoDepth, 1);
        float freq = modParam(7, e,
                              float(double(f0) + std::sin(vib) * double(span) * double(0.2f) * double(depth)), 1);
        float B = modParam(4, e, harmonic, 1);

        float above = n - keyTrackNote;
        float k = 1.0f / (1.0f + float(keyTrack) * (above > 0 ? above : 0.0f) * kInv255f);
        float D = k * h, E = k * B, G = k * m2;

        float I = oscillatorWave(waveform, phase, m3, D, E, G);
        float v = modParam(0, e, volume, 255);
        float s = clampValue(v * I * 32767.0f, -32767.0f, 32767.0f);
        if (!gate) s = 0;
        int16_t sample = int16_t(int32_t(s));
        storeSample(block + 2 * e, sample);
        storeSample(block + 2 * e + 1, sample);

        phase += double(freq) * kRadPerHz;
        vib += double(rate) * kRadPerHz;
    }

    if (frameClock.playing == 1 || frameClock.priming == 1) {
        oscPhase[ch] = phase;
        vibPhase[ch] = vib;
    }
}
