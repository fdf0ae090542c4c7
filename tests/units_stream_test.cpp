// The units in a pass over a stream: a channel with a note, its Oscillator and
// an effect, the Mixer, and an effect on the master block after it.
#include <cmath>

#include "music/oscillator_state.h"
#include "music_fixture.h"
#include "units/oscillator.h"

using UnitsInAPass = MusicTest;

TEST_F(UnitsInAPass, ChannelToMasterBlock) {
    channel(255, 0);
    pattern(0, 16, 100, 120);
    step(58);  // pitch value 57: 440 Hz, from step 0
    for (int k = 1; k < 16; ++k) step(0);
    b.add(op::Oscillator).set<uint8_t>(OscillatorRec::volume, 255).set<uint8_t>(OscillatorRec::waveform, Sine);
    b.add(op::Shaper).set<uint8_t>(ShaperRec::curve, 0).set<uint8_t>(ShaperRec::outputLevel, 128);
    b.add(op::Mixer);
    b.add(op::Shaper).set<uint8_t>(ShaperRec::curve, 0).set<uint8_t>(ShaperRec::outputLevel, 255).set<uint16_t>(ShaperRec::gain, 32);
    load();

    const int32_t block = 10;
    passAt(block);
    const int16_t* master = audioOutput().playbackBuffer + block * kBlockFrames * 2;
    // sine at 440 Hz (its phase starts with this first block), halved by the channel's shaper,
    // mixed at 127/255 left and 128/255 right, doubled on the master
    double f = 16.351598739624023 * std::pow(2.0, 57 / 12.0);
    int peak = 0;
    for (int i = 0; i < kBlockFrames; ++i) {
        double phase = i * f * 2 * M_PI / 44100;
        double channelSample = std::trunc(std::trunc(std::sin(phase) * 32767) * (128.0 / 255));
        ASSERT_NEAR(master[2 * i], 2 * std::trunc(channelSample * 127 / 255), 4.0) << i;
        ASSERT_NEAR(master[2 * i + 1], 2 * std::trunc(channelSample * 128 / 255), 4.0) << i;
        peak = std::max(peak, std::abs(int(master[2 * i])));
    }
    EXPECT_GT(peak, 16000);
    EXPECT_GT(oscPhase()[0], 0.0);
}
