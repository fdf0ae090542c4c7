// XAudio2 behind the audio seam, where the machine has an output (the
// Windows checks give wine a null ALSA device): the player's calls in the
// player's order, and a voice that plays only while started.
#include <gtest/gtest.h>

#include <vector>

#include "platform/xaudio2/xaudio2_device.h"

TEST(XAudio2Device, PlaysOnlyWhileStarted) {
    auto device = platform::XAudio2Device::open();
    if (!device) GTEST_SKIP() << "no audio output on this machine";
    // Two seconds of a quiet square wave.
    static std::vector<int16_t> samples(2 * 88200);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i / 200) % 2 ? 300 : -300);
    platform::SubmitBuffer b;
    b.audioData = reinterpret_cast<const uint8_t*>(samples.data());
    b.audioBytes = uint32_t(samples.size() * 2);
    b.endOfStream = true;
    device->submitSourceBuffer(b);
    device->stop();
    Sleep(100);
    EXPECT_EQ(device->samplesPlayed(), 0u) << "the voice plays before it was started";

    // The music start: stop, flush, a buffer from a later frame with a loop
    // over the whole buffer, start.
    device->stop();
    device->flushSourceBuffers();
    b.playBegin = 735;
    b.loopBegin = 0;
    b.loopLength = uint32_t(samples.size() / 2);
    b.loopCount = 1;
    device->submitSourceBuffer(b);
    device->start();
    uint64_t played = 0;
    for (int i = 0; i < 100 && played == 0; ++i) {
        Sleep(20);
        played = device->samplesPlayed();
    }
    EXPECT_GT(played, 0u) << "the started voice does not play";
    device->stop();
    Sleep(100);
    uint64_t stopped = device->samplesPlayed();
    Sleep(200);
    EXPECT_EQ(device->samplesPlayed(), stopped) << "the voice plays on after stop";
}
