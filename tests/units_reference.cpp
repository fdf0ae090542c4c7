// Straightforward versions of the unit handlers, written step by step as the
// ops are defined, without any of the per-block shortcuts. The equivalence
// tests hold the real handlers to the same bits.
#include <algorithm>
#include <cmath>
#include <limits>

#include "music/modulation.h"
#include "music/numeric.h"
#include "music/oscillator_state.h"
#include "music/random.h"
#include "music/samples.h"
#include "timeline/interpreter.h"
#include "timeline/records.h"
#include "units/chorus.h"
#include "units/curves.h"
#include "units/filter.h"
#include "units/oscillator.h"
#include "units/unit_common.h"
#include "units_reference.h"

// ---- oscillator
namespace ref_oscillator {

namespace {

constexpr float kTwelfth = 0.0833333358168602f;        // 1/12, single precision
constexpr double kRadPerHz = 0.00014247585730566893;   // 2 pi / 44,100
}  // namespace

// The double phase goes into the plain sines and cosines, while the harmonic angle is the
// single-precision product P * D, and mixing the two up changes the bits. E scales the harmonic
// term, G the shape. An unlisted waveform gives silence.
float refWave(int waveform, double phase, float m3, float D, float E, float G) {
    float P = float(phase);
    switch (waveform) {
    case Sine:
        return float(std::sin(phase));
    // Noise ignores the phase and draws once per sample, so the result depends on the order of
    // draws since the last fxSrand. A remainder of 0 gives about -1 and 32766 gives just under 1.
    case Noise: {
        int r = fxRand() % 32767;
        return float((r - 16383.5) * 6.103701895199438e-05);
    }
    // The floor of 2 under G * G keeps K at 0.5 or more, so dividing by K is possible even at G =
    // 0. At G = 3.5, F is 12.25 and K about 0.918; a larger K brings the arcsine closer to a full
    // triangle.
    case SineTriangle: {
        float F = std::max(G * G, 2.0f);
        float K = 1.0f - 1.0f / F;
        return float((0.5 - std::cos(double(P * D)) * double(E) * double(kInv255f)) *
                     std::asin(double(K) * std::cos(phase)) / double(K));
    }
    // s is a falling ramp that wraps once per turn. J is 1 at multiples of 2 pi, where the ramp
    // jumps, and pulls Q towards 0.5 there to soften the jump. A larger p makes J fall off faster,
    // which leaves a sharper edge.
    case SoftSaw: {
        float p = std::max(G, 0.0f);
        float J = float(std::pow(1.0 - std::fabs(std::sin(-phase / 2.0)), double(p)));
        float s = frac(P * -0.15915493667125702f);
        float Q = lerp(s, 0.5f, J);
        float L = float(double(E) * std::cos(double(P * D)));
        return float(double(Q - 0.5f) - 0.007843137718737125 * double(Q) * double(L) +
                     double(kInv255f) * double(L));
    }
    // sigma is rounded to single before either arctangent sees it. edge stays at 1 while the
    // arctangent is within 0.125 of zero, including sigma = 0, where the quotient is infinite. At
    // sigma = 1 it is 0.125 / 0.785, about 0.16, so the harmonic term is strongest near the
    // pulse's edges.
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

// Fills the block with one channel's wave, the same sample on both sides. The record pointer is
// taken before the children run, so it stays this unit's own, and the slots are cleared before
// them so that nothing they set is lost before modParam reads it.
void run() {
    if (!channelSounding()) return;
    const uint8_t* rec = timeline().currentRecord;
    clearUnitSlots();
    runChildren();
    // After the Mixer this is the master block, the one the effects there process.
    int16_t* block = unitBlock();
    if (!block) return;

    const int32_t ch = sequencer().currentChannel;
    // The product is formed in 64 bits and then wrapped, because a signed 32-bit overflow would be
    // undefined. Frame 3 starts at sample 2205.
    const int32_t blockStart = wrap32(int64_t(passTime().audioFrame) * kBlockFrames);
    double phase = oscPhase()[ch], vib = vibPhase()[ch];

    // Restarts need a pattern; only a master-block Oscillator before any live
    // pattern has none.
    const uint8_t* pattern = sequencer().currentPattern;
    int32_t start = 0, cycle = 0;
    if (pattern) {
        start = patternStart(pattern);
        // 661,500 is 15 seconds of samples, so dividing by the tempo gives the samples in one
        // step: 5512.5 at tempo 120. Sixteen such steps make a cycle of 88,200 samples.
        cycle = truncToInt32(661500.0f / float(patternTempo(pattern)) * float(patternSteps(pattern)));
    }
    const float noteStart = sequencer().note.noteStart;
    const bool gate = sequencer().note.noteGate != 0;

    const float volume = rec[OscillatorRec::volume];
    const int waveform = rec[OscillatorRec::waveform];
    const float shape = rec[OscillatorRec::shape];
    const float width = rd<int8_t>(rec, OscillatorRec::width);
    const float harmonic = rec[OscillatorRec::harmonic];
    const float vibratoDepth = rec[OscillatorRec::vibratoDepth];
    const float vibratoRate = rec[OscillatorRec::vibratoRate];
    const int keyTrack = rec[OscillatorRec::keyTrack];
    const float keyTrackNote = rec[OscillatorRec::keyTrackNote];

    for (int e = 0; e < kBlockFrames; ++e) {
        float m3 = modParam(3, e, width, 255);
        float m2 = modParam(2, e, shape, 1);
        float h = std::ceil(m2);
        float n = modParam(64, e, 0, 1);
        // Note 57 gives 2 to the power 4.75, about 26.91, and so 440 Hz. The exponent is
        // multiplied in single precision before it is widened, which is part of the expected bits.
        float f0 = float(16.351598739624023 * std::pow(2.0, double(n * kTwelfth)));

        if (pattern) {
            int32_t at = wrap32(int64_t(blockStart) + e);
            // There are two reasons to restart: the exact sample where the pattern starts, and
            // every pass of the cycle over the note's start. floorMod keeps the position from
            // going negative ahead of the pattern's start.
            bool restart = at == start;
            int32_t pos = floorMod(wrap32(int64_t(at) - start), cycle);
            restart |= float(pos) == noteStart;
            // The stored phases are zeroed along with the local ones because the write-back after
            // the loop is conditional: a restart has to last even when the advanced phases are
            // dropped. Reseeding makes the noise repeat exactly from each restart.
            if (restart) {
                phase = vib = 0;
                oscPhase()[ch] = vibPhase()[ch] = 0;
                fxSrand(0);
            }
        }

        float rate = modParam(6, e, vibratoRate, 16);
        // The span is the frequency ratio one semitone down minus the ratio one semitone up, so it
        // is negative: about 25.40 - 28.51 = -3.11 at note 57. With a positive depth, a positive
        // vibrato sine therefore lowers the pitch.
        float span = float(std::pow(2.0, double((n - 1.0f) * kTwelfth)) -
                           std::pow(2.0, double(n * kTwelfth + kTwelfth)));
        float depth = modParam(5, e, vibratoDepth, 1);
        float freq = modParam(7, e,
                              float(double(f0) + std::sin(vib) * double(span) * double(0.2f) * double(depth)), 1);
        float B = modParam(4, e, harmonic, 1);

        // Key tracking acts only above keyTrackNote. With keyTrack at 255, one semitone above it
        // gives k = 1 / 2 and three give 1 / 4; at or below the note k is 1.
        float above = n - keyTrackNote;
        float k = 1.0f / (1.0f + float(keyTrack) * (above > 0 ? above : 0.0f) * kInv255f);
        // The harmonic multiple D uses the shape rounded up, G the unrounded one. With k = 1 a
        // shape of 2.3 gives D = 3 and G = 2.3.
        float D = k * h, E = k * B, G = k * m2;

        float I = refWave(waveform, phase, m3, D, E, G);
        float v = modParam(0, e, volume, 255);
        float s = clampValue(v * I * 32767.0f, -32767.0f, 32767.0f);
        // A closed gate only silences the sample. The wave has already been computed, so noise
        // still uses up its draw, and the phases below keep moving.
        if (!gate) s = 0;
        int16_t sample = int16_t(int32_t(s));
        storeSample(block + 2 * e, sample);
        storeSample(block + 2 * e + 1, sample);

        phase += double(freq) * kRadPerHz;
        vib += double(rate) * kRadPerHz;
    }

    // When neither flag is 1 the block is still rendered, but the advanced phases are dropped, so
    // the next run starts from the same stored ones.
    if (passTime().playing == 1 || passTime().priming == 1) {
        oscPhase()[ch] = phase;
        vibPhase()[ch] = vib;
    }
}

}  // namespace ref_oscillator
// ---- drive
namespace ref_drive {

// Bypass is tested before the children, so a bypassed unit does not run them and leaves the block
// alone. A channel that is not sounding still has its children run, unlike in the Oscillator.
void run() {
    const uint8_t* rec = timeline().currentRecord;
    if (rec[DriveRec::bypass] != 0) return;
    clearUnitSlots();
    runChildren();
    if (!channelSounding()) return;
    int16_t* block = unitBlock();
    if (!block) return;

    const float preGain = rec[DriveRec::preGain];
    const float bias = rec[DriveRec::bias];
    const float exponent = rd<int16_t>(rec, DriveRec::exponent);
    const float outputLevel = rec[DriveRec::outputLevel];
    const float blend = rec[DriveRec::blend];

    for (int i = 0; i < kBlockFrames; ++i) {
        float h = modParam(0, i, preGain, 255);
        float l = modParam(1, i, bias, 255);
        float m = modParam(2, i, exponent, 255);
        float o = modParam(3, i, outputLevel, 255);
        float t = modParam(4, i, blend, 255);
        float H = 8 * h + 1;
        float scale = o * 32767;
        float power = m + 1;
        for (int side = 0; side < 2; ++side) {
            int16_t* p = block + 2 * i + side;
            int16_t x = loadSample(p);
            // The power is taken of the magnitude, since a negative base with a fractional
            // exponent would give NaN. The bias is added before the magnitude, so it can shift the
            // input across zero.
            float u = float(std::pow(double(std::fabs(H * x * kInv32767f + l)), double(power)));
            if (x < 0) u = -u;  // the sign of the input, not of the biased value
            // t blends from the sine-shaped value to the plain power. 1.57 is just under pi / 2,
            // so u = 1 comes out of the sine at almost exactly 1. The clamp comes before the
            // output level, which therefore sets the peak.
            float v = clampValue(lerp(float(std::sin(double(1.57f * u))), u, t), -1.0f, 1.0f);
            storeSample(p, toSample16(v * scale));
        }
    }
}

}  // namespace ref_drive
// ---- shaper
namespace ref_shaper {

void run() {
    const uint8_t* rec = timeline().currentRecord;
    if (rec[ShaperRec::bypass] != 0) return;
    clearUnitSlots();
    runChildren();
    if (!channelSounding()) return;
    int16_t* block = unitBlock();
    if (!block) return;

    const int curve = rec[ShaperRec::curve];
    const float gain = rd<uint16_t>(rec, ShaperRec::gain);
    const float outputLevel = rec[ShaperRec::outputLevel];
    for (int i = 0; i < kBlockFrames; ++i) {
        // The added 1 makes a gain of 0 pass the input at its own level. The curve takes values on
        // the 16-bit scale, not on -1 to 1, so nothing is normalised before it.
        float g = modParam(1, i, gain, 32) + 1;
        float e = modParam(2, i, outputLevel, 255);
        for (int side = 0; side < 2; ++side) {
            int16_t* p = block + 2 * i + side;
            float x = loadSample(p);
            storeSample(p, toSample16(applyCurve(curve, x * g) * e));
        }
    }
}

}  // namespace ref_shaper
// ---- filter
namespace ref_filter {

// Returns false and leaves out untouched for a type outside 0 to 4. Results are compared byte for
// byte, so where a value is rounded to single matters as much as the formula.
bool refCoefficients(int type, float f, float G, float bw, BiquadCoefficients& out) {
    if (type < 0 || type > 4) return false;
    float w = f * 0.00014247586659621447f;
    // A is 10 to the power G / 40, so 40 gives 10 and 0 gives 1. Only the peaking case uses it.
    float A = float(std::pow(10.0, double(G * 0.025f)));
    double sw = std::sin(double(w));
    // The constant is half of ln 2, which makes bw a width in octaves. At low frequencies w / sw
    // is close to 1, so bw = 2 gives sinh(0.693) = 0.75 and alpha = 0.75 sw.
    float alpha = float(sw * std::sinh(0.3465735912322998 * double(bw) * double(w) / sw));
    float c = float(std::cos(double(w)));
    float b0, b1, b2, a0, a1, a2;
    switch (type) {
    case LowPass:
        b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2;
        a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case HighPass:
        b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2;
        a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case BandPass:
        b0 = alpha, b1 = 0, b2 = -alpha;
        a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case Notch:
        b0 = 1, b1 = -2 * c, b2 = 1;
        a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    default:  // Peaking
        // At G = 0, A is 1 and the numerator equals the denominator, so the peak vanishes and the
        // signal passes unchanged.
        b0 = 1 + alpha * A, b1 = -2 * c, b2 = 1 - alpha * A;
        a0 = 1 + alpha / A, a1 = -2 * c, a2 = 1 - alpha / A;
        break;
    }
    // Multiplying by the rounded inverse can differ in the last bit from dividing each term by a0,
    // so keep it as a product.
    float inv = 1 / a0;
    out = {b0 * inv, b1 * inv, b2 * inv, a1 * inv, a2 * inv};
    return true;
}

namespace {

// The last three inputs of one side, newest first. x3 never enters the sum, but it is written back
// to the record, which the tests compare whole.
struct SideState {
    float x1, x2, x3;
};

// y[0] holds the input on entry and the output on return, with the two earlier outputs just before
// it. Samples must therefore be taken in rising order. The curve sits inside the loop: later
// samples feed back its shaped result.
inline void filterStep(const BiquadCoefficients& k, int curve, float* y, SideState& s) {
    float x = y[0];
    float u = k.b0 * x + k.b1 * s.x1 + k.b2 * s.x2 - k.a1 * y[-1] - k.a2 * y[-2];
    s.x3 = s.x2;
    s.x2 = s.x1;
    s.x1 = x;
    y[0] = applyCurve(curve, u);
}
}  // namespace

void run() {
    uint8_t* rec = timeline().currentRecord;
    if (rec[FilterRec::bypass] != 0) return;
    clearUnitSlots();
    runChildren();
    if (!channelSounding()) return;
    int16_t* block = unitBlock();
    if (!block) return;
    const int type = rec[FilterRec::type];
    // A type without a response has no coefficients: the block stays as it is.
    if (type > 4) return;

    // A NaN in the newest left input marks the whole input history as unset. All six floats, four
    // bytes apart, are cleared, since a NaN would otherwise spread through the feedback.
    if (std::isnan(rd<float>(rec, FilterRec::inL1))) {
        for (int off = FilterRec::inL1; off <= FilterRec::inR3; off += 4) wr<float>(rec, off, 0.0f);
    }

    // [y(-2), y(-1), v(0) .. v(734)] per side
    float left[kBlockFrames + 2], right[kBlockFrames + 2];
    left[0] = rd<int16_t>(rec, FilterRec::outL2);
    left[1] = rd<int16_t>(rec, FilterRec::outL1);
    right[0] = rd<int16_t>(rec, FilterRec::outR2);
    right[1] = rd<int16_t>(rec, FilterRec::outR1);
    const int8_t inputGain = rd<int8_t>(rec, FilterRec::inputGain);
    // Each sign has its own scale: -127 becomes -1 and mutes the input through g + 1, while 16
    // becomes 1 and doubles it.
    const float inputScale = inputGain >= 0 ? 16.0f : 127.0f;
    for (int i = 0; i < kBlockFrames; ++i) {
        float g = modParam(4, i, inputGain, inputScale);
        // The gained input goes into separate buffers, and the block keeps the original samples,
        // which the dry mix below still needs.
        left[2 + i] = loadSample(block + 2 * i) * (g + 1);
        right[2 + i] = loadSample(block + 2 * i + 1) * (g + 1);
    }

    // Without an active slot among 0 to 5 the coefficients are worked out once, at sample 0, and
    // hold for the block. Otherwise they follow the modulation sample by sample.
    bool perSample = false;
    for (int slot = 0; slot <= 5; ++slot) perSample |= slotActive(slot);

    const float frequency = rd<int16_t>(rec, FilterRec::frequency);
    const float gain = rd<int16_t>(rec, FilterRec::gain);
    const float bandwidth = rd<int16_t>(rec, FilterRec::bandwidth);
    const int curve = rec[FilterRec::curve];
    SideState sl{rd<float>(rec, FilterRec::inL1), rd<float>(rec, FilterRec::inL2), rd<float>(rec, FilterRec::inL3)};
    SideState sr{rd<float>(rec, FilterRec::inR1), rd<float>(rec, FilterRec::inR2), rd<float>(rec, FilterRec::inR3)};
    BiquadCoefficients k{};
    for (int i = 0; i < kBlockFrames; ++i) {
        if (perSample || i == 0) {
            float f = modParam(1, i, frequency, 1);
            float G = modParam(2, i, gain, 1);
            // The constant is 1 / 255, so a bandwidth of 0 means 1 octave and 255 means 2. A value
            // of -255 would reach 0 and is held at 0.01.
            float bw = float(1.0 + double(modParam(3, i, bandwidth, 1)) * 0.003921568859368563);
            if (bw < 0.01f) bw = 0.01f;
            refCoefficients(type, f, G, bw, k);
        }
        filterStep(k, curve, left + 2 + i, sl);
        filterStep(k, curve, right + 2 + i, sr);
    }
    wr<float>(rec, FilterRec::inL1, sl.x1);
    wr<float>(rec, FilterRec::inL2, sl.x2);
    wr<float>(rec, FilterRec::inL3, sl.x3);
    wr<float>(rec, FilterRec::inR1, sr.x1);
    wr<float>(rec, FilterRec::inR2, sr.x2);
    wr<float>(rec, FilterRec::inR3, sr.x3);

    const float dry = rec[FilterRec::dry];
    for (int i = 0; i < kBlockFrames; ++i) {
        float d = modParam(7, i, dry, 255);
        for (int side = 0; side < 2; ++side) {
            int16_t* p = block + 2 * i + side;
            // The wet value is converted to 16 bits before the mix, and the mix is converted
            // again. Blending the float directly would give other bits.
            float wet = toSample16((side ? right : left)[2 + i]);
            storeSample(p, toSample16(lerp(wet, loadSample(p), d)));
        }
    }
    // Only the 16-bit outputs are remembered.
    wr<int16_t>(rec, FilterRec::outL2, toSample16(left[2 + 733]));
    wr<int16_t>(rec, FilterRec::outL1, toSample16(left[2 + 734]));
    wr<int16_t>(rec, FilterRec::outR2, toSample16(right[2 + 733]));
    wr<int16_t>(rec, FilterRec::outR1, toSample16(right[2 + 734]));
}

}  // namespace ref_filter
// ---- chorus
namespace ref_chorus {

// The sine of the tap number scatters the taps in a fixed pattern. With a range of 735, taps 0, 1
// and 2 fall 367, 676 and 701 samples back.
int refTapOffset(float range, int k) {
    float o = range * (1.0f + float(std::sin(double(k)))) / 2;
    if (!(o > 0)) return 0;  // a negative range (or NaN) keeps the tap on the current sample
    return o < 735.0f ? int(o) : 735;
}

void run() {
    uint8_t* rec = timeline().currentRecord;
    if (rec[ChorusRec::bypass] != 0) return;
    clearUnitSlots();
    runChildren();
    if (!channelSounding()) return;
    int16_t* block = unitBlock();
    if (!block) return;

    constexpr int N = ChorusRec::historyLength;
    int16_t left[2 * N], right[2 * N];
    for (int j = 0; j < N; ++j) {
        left[j] = rd<int16_t>(rec, ChorusRec::historyL + 2 * j);
        right[j] = rd<int16_t>(rec, ChorusRec::historyR + 2 * j);
        left[N + j] = loadSample(block + 2 * j);
        right[N + j] = loadSample(block + 2 * j + 1);
        // The history takes the unprocessed input, and does so before the block is overwritten
        // below. The next call finds it in the first half of its buffers, so taps can reach back
        // across the block's start.
        wr<int16_t>(rec, ChorusRec::historyL + 2 * j, left[N + j]);
        wr<int16_t>(rec, ChorusRec::historyR + 2 * j, right[N + j]);
    }

    const float voices = rec[ChorusRec::voices];
    const float spread = rd<uint16_t>(rec, ChorusRec::spread);
    const float gain = rd<int8_t>(rec, ChorusRec::gain);
    for (int i = 0; i < kBlockFrames; ++i) {
        float c = modParam(0, i, voices, 1);
        float e = modParam(1, i, spread, 1);
        float g = modParam(2, i, gain, 64);
        float sL = 0, sR = 0;
        if (c > 0) {
            float range = std::min(e, 735.0f);
            // A fractional voice count rounds the number of taps up but still divides by the
            // fraction: 2.5 voices sum three taps and scale by 1 / 2.5.
            for (int k = 0; k < kChorusMaxTaps && float(k) < c; ++k) {
                int at = N + i - refTapOffset(range, k);
                sL += left[at];
                sR += right[at];
            }
        }
        float inv = 1 / c;
        float outL = clampValue(sL * inv * (g + 1), -32767.0f, 32767.0f);
        float outR = clampValue(sR * inv * (g + 1), -32767.0f, 32767.0f);
        storeSample(block + 2 * i, toSample16(outL));
        storeSample(block + 2 * i + 1, toSample16(outR));
    }
}

}  // namespace ref_chorus
// ---- delay
namespace ref_delay {

namespace {

constexpr int kLine = DelayRec::lineLength;

// The C++ remainder takes the sign of the dividend, so a negative position is shifted up by one
// length: -1 becomes the last entry of the line.
inline int32_t linePos(int64_t v) {
    int64_t r = v % kLine;
    return int32_t(r < 0 ? r + kLine : r);
}

inline float lineAt(const uint8_t* rec, int base, int32_t p) { return rd<float>(rec, base + 4 * p); }
inline void setLine(uint8_t* rec, int base, int32_t p, float v) { wr<float>(rec, base + 4 * p, v); }
}  // namespace

void run() {
    uint8_t* rec = timeline().currentRecord;
    if (rec[DelayRec::bypass] != 0) return;
    // Unlike the other effects, the Delay tests before its children run.
    if (!channelSounding()) return;
    clearUnitSlots();
    runChildren();
    int16_t* block = unitBlock();
    if (!block) return;

    const int32_t audioFrame = passTime().audioFrame;
    const int32_t writePos = rd<int32_t>(rec, DelayRec::writePos);
    double blockCount = rd<double>(rec, DelayRec::blockCount);

    // The whole block of input goes into the lines first. The main loop then replaces each entry
    // with its output, so later reads find echoes of echoes.
    for (int j = 0; j < kBlockFrames; ++j) {
        int32_t p = linePos(wrap32(int64_t(writePos) + j));
        setLine(rec, DelayRec::lineL, p, loadSample(block + 2 * j));
        setLine(rec, DelayRec::lineR, p, loadSample(block + 2 * j + 1));
    }
    // Seeding from the frame number makes the jitter depend only on which block is rendered, not
    // on what drew random numbers before.
    fxSrand(uint32_t(audioFrame));

    // On the master block before any pattern was live there is no tempo:
    // no step term and no sweep restart.
    const uint8_t* pattern = sequencer().currentPattern;
    const float stepLength = pattern ? 661500.0f / float(patternTempo(pattern)) : 0.0f;
    const int32_t start = pattern ? patternStart(pattern) : 0;
    const int32_t blockStart = wrap32(int64_t(audioFrame) * kBlockFrames);

    const float delayTime = rd<uint16_t>(rec, DelayRec::delayTime);
    const float delaySteps = rd<uint16_t>(rec, DelayRec::delaySteps);
    const float feedback = rd<int8_t>(rec, DelayRec::feedback);
    const float jitter = rd<uint16_t>(rec, DelayRec::jitter);
    const float sweepDepth = rd<uint16_t>(rec, DelayRec::sweepDepth);
    const float sweepRate = rd<uint16_t>(rec, DelayRec::sweepRate);
    const float spread = rd<uint16_t>(rec, DelayRec::spread);

    for (int i = 0; i < kBlockFrames; ++i) {
        // Only the block count is reset, not i. A pattern starting at sample 100 of the block
        // therefore resumes the sweep at time 100, not 0.
        if (pattern && wrap32(int64_t(blockStart) + i) == start) blockCount = 0;
        float T0 = modParam(0, i, delayTime, 1) + delaySteps * stepLength;
        float jit = modParam(3, i, jitter, 1);
        int r = fxRand() % 32767;  // drawn even when the jitter is 0
        float T1 = T0 + r * kInv32767f * jit;
        float depth = modParam(4, i, sweepDepth, 1);
        float rate = modParam(5, i, sweepRate, 1);
        double sweepTime = blockCount * 735 + i;
        // The sweep adds between a quarter and three quarters of the depth: 250 to 750 samples for
        // a depth of 1000.
        float T = float(double(T1) +
                        double(depth) * (0.5 + 0.25 * std::sin(double(rate) * sweepTime * double(0.0001f))));
        float l = modParam(6, i, spread, 1);
        float m = modParam(2, i, feedback, 64);
        int32_t o = linePos(wrap32(int64_t(writePos) + i));

        // The spread lengthens the left delay and shortens the right one, which is held at 0 so
        // that it cannot read ahead of the current sample.
        int32_t dL = truncToInt32(T + l);
        int32_t readL = linePos(wrap32(int64_t(writePos) - dL + i));
        // Entry o still holds the input here. For a distance shorter than the block, the delayed
        // entry is an output from earlier in this same loop, so the samples cannot be reordered. A
        // feedback of 64 gives m = 1.
        float outL = clampValue(m * lineAt(rec, DelayRec::lineL, readL) + lineAt(rec, DelayRec::lineL, o),
                                -32767.0f, 32767.0f);
        setLine(rec, DelayRec::lineL, o, outL);

        int32_t dR = truncToInt32(std::max(T - l, 0.0f));  // a NaN stays NaN
        int32_t readR = linePos(wrap32(int64_t(writePos) - dR + i));
        float outR = clampValue(m * lineAt(rec, DelayRec::lineR, readR) + lineAt(rec, DelayRec::lineR, o),
                                -32767.0f, 32767.0f);
        setLine(rec, DelayRec::lineR, o, outR);

        storeSample(block + 2 * i, toSample16(outL));
        storeSample(block + 2 * i + 1, toSample16(outR));
    }

    // The position is stored already wrapped into the line. The count goes up by one even after a
    // restart inside the block, so the sweep time runs on without a jump into the next block.
    wr<int32_t>(rec, DelayRec::writePos, linePos(wrap32(int64_t(writePos) + kBlockFrames)));
    wr<double>(rec, DelayRec::blockCount, blockCount + 1);
}

}  // namespace ref_delay
