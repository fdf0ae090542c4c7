// The shortcuts that promise the library's bits, where that promise is
// hardest to keep: arguments whose single-precision result sits on (or next
// to) a halfway point between two floats, so that the smallest error in a
// shortcut shows, and the special values. Random inputs almost never land
// there; these are built to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "music/oscillator_state.h"
#include "units/curves.h"
#include "units/fast_trig.h"
#include "units/filter.h"
#include "units/oscillator.h"
#include "units_fixture.h"
#include "units_reference.h"

namespace {

bool sameBits(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

// The point halfway between f and the next float up (exact in double).
double halfwayAbove(float f) { return (double(f) + double(std::nextafter(f, INFINITY))) / 2; }

// True when v lies within rel x |v| of a halfway point between two floats.
bool nearHalfway(double v, double rel) {
    float f = float(v);
    if (!std::isfinite(f)) return false;
    double below = (double(f) + double(std::nextafter(f, -INFINITY))) / 2;
    double above = halfwayAbove(f);
    return std::min(std::fabs(v - below), std::fabs(v - above)) <= rel * std::fabs(v);
}

// A float in (-1, 1), its magnitude spread over many binades.
float randomUnit(std::mt19937& g) {
    float m = std::uniform_real_distribution<float>(0.5f, 1.0f)(g);
    float f = std::ldexp(m, std::uniform_int_distribution<int>(-30, 0)(g));
    return (g() & 1) ? -f : f;
}

// x and the doubles up to 3 ulps either side of it.
template <class F>
void around(double x, F f) {
    for (int i = 0; i < 3; ++i) x = std::nextafter(x, -INFINITY);
    for (int i = 0; i < 7; ++i, x = std::nextafter(x, INFINITY)) f(x);
}

// Newton steps towards g(x) = 0.
template <class G, class D>
double solve(double x, G g, D dg) {
    for (int i = 0; i < 3; ++i) x -= g(x) / dg(x);
    return x;
}

}  // namespace

TEST(RoundingEdges, SineAndArctangent) {
    std::mt19937 g(2024);
    int cases = 0, onEdge = 0;
    for (int n = 0; n < 20000; ++n) {
        const double mid = halfwayAbove(randomUnit(g));
        // angles whose sine is that halfway point, within a few turns of 0
        for (int turns : {0, 1, -2, 3}) {
            double x = solve(
                std::asin(mid) + 2 * M_PI * turns, [&](double v) { return std::sin(v) - mid; },
                [](double v) { return std::cos(v); });
            around(x, [&](double v) {
                ++cases;
                double approx;
                onEdge += approxSin(v, approx) && float(approx - kTrigError) != float(approx + kTrigError);
                float want = float(std::sin(v));
                ASSERT_TRUE(sameBits(sinToFloat(v), want)) << v;
            });
        }
        // arguments whose arctangent is a halfway point
        const double amid = halfwayAbove(randomUnit(g) * 1.5f);
        around(std::tan(amid), [&](double v) {
            float want = float(std::atan(v));
            ASSERT_TRUE(sameBits(atanToFloat(v), want)) << v;
        });
    }
    // the construction does put the sines on the edge: the shortcut has to
    // leave many of them to the library
    EXPECT_GT(onEdge, cases / 4);

    // the ends of the shortcuts' ranges, their branch points and special values
    std::vector<double> special = {0.0, -0.0, 1e-310, -1e-310, 0x1p-29, 0.4375, 0.6875, 1.1875, 2.4375,
                                   1048576.0, -1048576.0, 0x1p66, -0x1p66, 1e300, INFINITY, -INFINITY};
    for (double s : special) {
        around(s, [&](double v) {
            float ws = float(std::sin(v)), wa = float(std::atan(v));
            EXPECT_TRUE(sameBits(sinToFloat(v), ws) || (std::isnan(ws) && std::isnan(sinToFloat(v)))) << v;
            EXPECT_TRUE(sameBits(atanToFloat(v), wa)) << v;
        });
    }
    EXPECT_TRUE(std::isnan(sinToFloat(NAN)));
    EXPECT_TRUE(std::isnan(atanToFloat(NAN)));
}

// The waveforms' shortcuts (the pulse's threshold sum and arctangent, the
// skipped harmonic terms) against the plain formulas, at phases where the
// pulse's sum sin + cos - 4 m3 is a halfway point.
TEST(RoundingEdges, Waveforms) {
    std::mt19937 g(77);
    const struct { float m3, D, E, G; } params[] = {
        {0, 1, 0, 1}, {0, 2, 0, 3.5f}, {0.25f, 3, 40, 1.5f}, {-0.125f, 1, -0.0f, 2},
        {0, 3e38f, 0, 1},  // the harmonic angle overflows: its term is NaN, not skipped
    };
    for (int n = 0; n < 4000; ++n) {
        for (auto& p : params) {
            const double mid = halfwayAbove(randomUnit(g) * 1.4f) + 4.0 * p.m3;
            if (std::fabs(mid) >= 1.41) continue;
            double phase = solve(
                std::asin(mid / std::sqrt(2.0)) - M_PI / 4 + 2 * M_PI * (n % 3),
                [&](double v) { return std::sin(v) + std::cos(v) - mid; },
                [](double v) { return std::cos(v) - std::sin(v); });
            around(phase, [&](double v) {
                for (int w : {Sine, SineTriangle, SoftSaw, SoftPulse}) {
                    float want = ref_oscillator::refWave(w, v, p.m3, p.D, p.E, p.G);
                    float got = oscillatorWave(w, v, p.m3, p.D, p.E, p.G);
                    ASSERT_TRUE(sameBits(got, want) || (std::isnan(got) && std::isnan(want)))
                        << "waveform " << w << " phase " << v << " D " << p.D << " E " << p.E;
                }
            });
        }
    }
}

// The Filter's alpha and the hyperbolic curves take sinh and tanh through one
// exp: at inputs whose results sit next to a halfway point they must still
// give the library's bits. Such inputs are found by search.
TEST(RoundingEdges, HyperbolicShortcuts) {
    std::mt19937 g(5);
    int found = 0;
    for (int n = 0; n < 3000000 && found < 40; ++n) {
        const float f = std::uniform_real_distribution<float>(1.0f, 20000.0f)(g);
        const float bw = std::uniform_real_distribution<float>(0.01f, 8.0f)(g);
        const float w = f * 0.00014247586659621447f;
        const double sw = std::sin(double(w));
        const double alpha = sw * std::sinh(0.3465735912322998 * double(bw) * double(w) / sw);
        if (!nearHalfway(alpha, 0x1p-40)) continue;
        ++found;
        for (int type = 0; type <= 4; ++type) {
            BiquadCoefficients want{}, got{};
            ref_filter::refCoefficients(type, f, 3.0f, bw, want);
            filterCoefficients(type, f, 3.0f, bw, got);
            ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << "type " << type << " f " << f << " bw " << bw;
        }
    }
    EXPECT_GT(found, 10);

    // The curves: inputs whose sinh (before its rounding to single) or whose
    // result sits next to a halfway point.
    auto definition = [](int type, float x, double& sinhPart) -> double {
        if (type == SoftClip) {
            double a = double(x) * double(3.0518509447574615e-05f);
            sinhPart = std::sinh(a);
            return double(32767 * float(sinhPart)) / std::cosh(a);
        }
        if (type == TanhEvenRipple) {
            float a = float(double(x * x) * 1.5522989837979395e-10);
            float t = float(std::atan2(std::sin(double(a)), double(float(std::cos(double(a))) + 1.51f)));
            double b = double(x * 3.0518509447574615e-05f);
            sinhPart = 2.0 * std::sinh(b);
            return (double(float(sinhPart)) / std::cosh(b) + double(t)) * 8191.75;
        }
        float u = x * 3.0518509447574615e-05f;
        double q = double(x * x) * 9.313794180343393e-10;
        float t = float(std::atan2(std::sin(double(float(q) * 1.811f)), double(float(std::cos(q)) + 1.9001f)));
        sinhPart = 2.0 * std::sinh(double(u));
        return double(float(sinhPart)) / std::cosh(double(u)) * double(12135.92578125f) + double(t / u * 9708.740234375f);
    };
    for (int type : {SoftClip, TanhEvenRipple, TanhOddRipple}) {
        SCOPED_TRACE(type);
        int edges = 0;
        for (int n = 0; n < 800000; ++n) {
            // inputs up to about 20 x full scale, where the shortcuts apply
            float x = std::ldexp(std::uniform_real_distribution<float>(0.5f, 1.0f)(g),
                                 std::uniform_int_distribution<int>(-6, 19)(g));
            if (g() & 1) x = -x;
            double sinhPart;
            double y = definition(type, x, sinhPart);
            if (!nearHalfway(sinhPart, 0x1p-40) && !nearHalfway(y, 0x1p-40)) continue;
            ++edges;
            float want = float(y), got = applyCurve(type, x);
            ASSERT_TRUE(sameBits(got, want)) << x;
        }
        EXPECT_GT(edges, 20);
    }
}

// The per-block shortcuts inside the ops: the Delay's swept time where it
// truncates to a whole distance, and the Oscillator's vibrato frequency at a
// halfway point, against the straightforward versions.
struct RoundingEdgesOps : UnitTest {
    // Runs the op and its straightforward version from the same state; both
    // must leave the same block, record and phases.
    void expectSameAsReference(void (*reference)()) {
        const int32_t size = OpTable[unitRecord()[0]].recordSize;
        const std::vector<uint8_t> record(unitRecord(), unitRecord() + size);
        const std::vector<int16_t> input(channelBlock(), channelBlock() + 2 * kBlockFrames);
        const double phase = oscPhase()[0], vib = vibPhase()[0];
        runUnit();
        const std::vector<int16_t> out(channelBlock(), channelBlock() + 2 * kBlockFrames);
        const std::vector<uint8_t> recordOut(unitRecord(), unitRecord() + size);
        const double phaseOut = oscPhase()[0], vibOut = vibPhase()[0];
        std::memcpy(unitRecord(), record.data(), record.size());
        std::memcpy(channelBlock(), input.data(), input.size() * 2);
        oscPhase()[0] = phase, vibPhase()[0] = vib;
        timeline().currentRecord = unitRecord();
        reference();
        ASSERT_EQ(std::vector<int16_t>(channelBlock(), channelBlock() + 2 * kBlockFrames), out);
        ASSERT_TRUE(std::vector<uint8_t>(unitRecord(), unitRecord() + size) == recordOut);
        ASSERT_EQ(std::memcmp(&oscPhase()[0], &phaseOut, 8), 0);
        ASSERT_EQ(std::memcmp(&vibPhase()[0], &vibOut, 8), 0);
    }
};

TEST_F(RoundingEdgesOps, DelaySweepAtWholeDistances) {
    // T = 1000 + depth (0.5 + 0.25 sin angle); the sweep time is set (through
    // blockCount) so that T at sample 0 is the halfway point just below a
    // whole distance N, where the truncated distance is N - 1 or N.
    const float depths[] = {1000, 3000};
    const double sigmas[] = {-0.8, 0.0, 0.9};
    int sides = 0;
    for (float depth : depths) {
        b = StreamBuilder();
        livePattern(-1000000, 16, 120);
        unit(op::Delay).set<uint16_t>(DelayRec::delayTime, 1000).set<int8_t>(DelayRec::feedback, 64);
        b.set<uint16_t>(DelayRec::sweepDepth, uint16_t(depth)).set<uint16_t>(DelayRec::sweepRate, 1000);
        load();
        // lines that tell the read position
        for (int p = 0; p < DelayRec::lineLength; ++p) {
            wr<float>(unitRecord(), DelayRec::lineL + 4 * p, float(p % 20000));
            wr<float>(unitRecord(), DelayRec::lineR + 4 * p, float(-(p % 20000)));
        }
        const double rate = 1000 * double(0.0001f);
        for (double sigma : sigmas) {
            const float whole = std::round(1000 + depth * (0.5f + 0.25f * float(sigma)));
            const double edge = halfwayAbove(std::nextafter(whole, 0.0f));
            const double sine = ((edge - 1000) / depth - 0.5) / 0.25;
            for (double angle : {M_PI - std::asin(sine), 4 * M_PI + std::asin(sine)}) {
                std::set<int16_t> firstOutputs;
                double count = angle / rate / 735;
                for (int k = 0; k < 30; ++k) count = std::nextafter(count, 0.0);
                for (int k = 0; k < 60; ++k, count = std::nextafter(count, INFINITY)) {
                    SCOPED_TRACE(testing::Message() << "depth " << depth << " blockCount " << count);
                    wr<double>(unitRecord(), DelayRec::blockCount, count);
                    wr<int32_t>(unitRecord(), DelayRec::writePos, 0);
                    fillBlock([](int, int) { return int16_t(0); });
                    expectSameAsReference(ref_delay::run);
                    firstOutputs.insert(left(0));
                }
                // the line value (44100 - d) mod 20000 for distance d: both
                // sides of the edge were met
                const int d = int(whole);
                sides += firstOutputs == std::set<int16_t>{int16_t((44100 - d) % 20000), int16_t((44101 - d) % 20000)};
            }
        }
    }
    EXPECT_GE(sides, 8);
}

TEST_F(RoundingEdgesOps, VibratoFrequencyAtHalfwayPoints) {
    // Without a vibrato rate the vibrato phase stays where it is set: at
    // phases whose sine puts f0 + sin(vib) span 0.2 depth on a halfway point.
    livePattern(0, 16, 120);
    unit(op::Oscillator).set<uint8_t>(OscillatorRec::volume, 255).set<uint8_t>(OscillatorRec::vibratoDepth, 100);
    load();
    passTime().playing = 1;
    sequencer().note.noteGate = 1;
    sequencer().note.noteStart = kNoNote;
    for (float note : {57.0f, 30.5f, 81.0f}) {
        const float f0 = float(16.351598739624023 * std::pow(2.0, double(note * 0.0833333358168602f)));
        const float span = float(std::pow(2.0, double((note - 1.0f) * 0.0833333358168602f)) -
                                 std::pow(2.0, double(note * 0.0833333358168602f + 0.0833333358168602f)));
        const double scale = double(span) * double(0.2f) * 100.0;
        // halfway points next to f0 and next to f0 + scale x sigma
        std::vector<float> targets = {std::nextafter(f0, 0.0f), f0};
        for (double sigma : {-0.9, -0.45, 0.3, 0.75}) targets.push_back(float(f0 + scale * sigma));
        for (float target : targets) {
            const double s = (halfwayAbove(target) - double(f0)) / scale;
            for (double vib0 : {std::asin(s), M_PI - std::asin(s), std::asin(s) + 6 * M_PI}) {
                around(vib0, [&](double vib) {
                    SCOPED_TRACE(testing::Message() << "note " << note << " vib " << vib);
                    modulation().slots[kPitchSlot].active = 1;
                    modulation().slots[kPitchSlot].combine = CombineReplace;
                    for (int i = 0; i < kBlockFrames; ++i) modulation().slotCurve[kPitchSlot][i] = note;
                    oscPhase()[0] = 1.25;
                    vibPhase()[0] = vib;
                    expectSameAsReference(ref_oscillator::run);
                });
            }
        }
    }
}
