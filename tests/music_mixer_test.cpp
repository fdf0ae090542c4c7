// The Mixer: gains, pan, pattern end, clipping, master mode.
#include <functional>

#include "music_fixture.h"

namespace {
// Runs right before the Mixer's handler: stands in for the units that would
// have filled the channel blocks.
std::function<void()> beforeMixer;
void hook(const uint8_t* rec, DispatchBy) {
    if (rec[0] == op::Mixer && beforeMixer) beforeMixer();
}
void fill(int ch, int16_t left, int16_t right) {
    for (int i = 0; i < kBlockFrames; ++i) {
        audioOutput().channelBuffers[ch][2 * i] = left;
        audioOutput().channelBuffers[ch][2 * i + 1] = right;
    }
}
}  // namespace

struct Mixer : MusicTest {
    void SetUp() override {
        MusicTest::SetUp();
        engine().dispatchHook = hook;
    }
    void TearDown() override {
        engine().dispatchHook = nullptr;
        beforeMixer = nullptr;
    }
    static int16_t out(int32_t frame, int side) { return audioOutput().playbackBuffer[2 * frame + side]; }
};

TEST_F(Mixer, GainsAndPan) {
    const struct { int8_t pan; int8_t gain; int16_t l, r; int16_t outL, outR; } rows[] = {
        {0, 0, 32767, 32767, 16319, 16447},
        {-128, 0, 32767, 32767, 32767, 0},
        {127, 0, 32767, 32767, 0, 32767},
        {0, -64, 32767, 32767, 0, 0},
        {0, 64, 10000, -10000, 9960, -10039},
        {0, 64, 32767, -32767, 32638, -32767},  // doubled, then clipped
    };
    for (auto& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.pan) << " " << int(r.gain));
        b = StreamBuilder{};
        channel(255, r.pan);
        pattern(0, 16, 10, 120);
        b.add(op::Mixer).set<int8_t>(MixerRec::gain, r.gain);
        load();
        beforeMixer = [&] { fill(0, r.l, r.r); };
        passAt(5);
        EXPECT_EQ(out(5 * 735 + 7, 0), r.outL);
        EXPECT_EQ(out(5 * 735 + 7, 1), r.outR);
    }
}

TEST_F(Mixer, WeightsSilentMutedAndEndedChannels) {
    // Channel 0's pattern starts at frame 735 with one cycle of 265.02
    // frames: frames 735..1,000 are mixed, later ones get weight 0.
    channel(255);
    pattern(735, 1, 1, 2496);  // cycle 44,100 x 60 / (2,496 x 4) = 265.02 frames
    channel(255).set<uint8_t>(ChannelRec::mute, 1);
    pattern(0, 16, 10, 120);
    channel(255);  // no live pattern: not sounding
    b.add(op::Mixer);
    load();
    beforeMixer = [] {
        fill(0, 1000, 1000);
        fill(1, 5000, 5000);
        fill(2, 7000, 7000);
    };
    passAt(1);
    EXPECT_NEAR(sequencer().channels.patternEnd[0], 1000.02, 0.01);
    EXPECT_EQ(out(1000, 0), 498);
    EXPECT_EQ(out(1001, 0), 0);
    EXPECT_EQ(out(1469, 1), 0);
    EXPECT_EQ(sequencer().currentChannel, kMasterChannel);
    EXPECT_TRUE(sequencer().mixerDone);
    EXPECT_EQ(sequencer().channels.sounding[kMasterChannel], 1);
    EXPECT_TRUE(channelSounding());
    EXPECT_EQ(targetBlock(), audioOutput().playbackBuffer + 735 * 2);
}

TEST_F(Mixer, NoChannelWritesSilence) {
    b.add(op::Mixer);
    load();
    audioOutput().playbackBuffer[2 * 735 * 3] = 55;
    passAt(3);
    EXPECT_EQ(out(735 * 3, 0), 0);
    EXPECT_TRUE(sequencer().mixerDone);
}

TEST_F(Mixer, UnitAfterMixerProcessesMasterBlock) {
    // The same song with and without a Shaper after the Mixer: at block 100
    // the Shaper changes bytes 294,000 to 296,939 of the playback buffer and
    // nothing else; the channel block is left as the Oscillator made it.
    auto song = [&](bool shaper) {
        resetMusic();
        b = StreamBuilder{};
        channel();
        pattern(0, 16, 100, 120);
        step(50);
        b.add(op::Oscillator).set<uint8_t>(OscillatorRec::volume, 128);
        b.add(op::Mixer);
        if (shaper) b.add(op::Shaper).set<uint16_t>(ShaperRec::gain, 320).set<uint8_t>(ShaperRec::outputLevel, 255);
        load();
        passAt(100);
    };
    song(false);
    std::vector<int16_t> plain(audioOutput().playbackBuffer, audioOutput().playbackBuffer + 102 * 1470);
    std::vector<int16_t> channelBlock(audioOutput().channelBuffers[0], audioOutput().channelBuffers[0] + 1470);
    song(true);
    int32_t firstChanged = -1, lastChanged = -1;
    for (int32_t i = 0; i < 102 * 1470; ++i) {
        if (audioOutput().playbackBuffer[i] != plain[i]) {
            if (firstChanged < 0) firstChanged = i;
            lastChanged = i;
        }
    }
    EXPECT_GE(firstChanged * 2, 294000);
    EXPECT_LE(lastChanged * 2 + 1, 296939);
    EXPECT_LT(firstChanged * 2, 294000 + 100);  // it did process the block
    EXPECT_TRUE(std::equal(channelBlock.begin(), channelBlock.end(), audioOutput().channelBuffers[0]));
}
