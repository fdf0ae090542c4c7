// The audio capture schedule and its WAV image.
#include <cstring>

#include "app/audio_capture.h"
#include "music_fixture.h"

struct Capture : MusicTest {
    // A sine channel whose pattern starts at block `startBlock`.
    void toneFrom(int32_t startBlock, int8_t gain = 0) {
        channel();
        pattern(startBlock * 735, 16, 20, 120);
        step(58);
        b.add(op::Oscillator).set<uint8_t>(OscillatorRec::volume, 255).set<uint8_t>(OscillatorRec::waveform, 0);
        b.add(op::Mixer).set<int8_t>(MixerRec::gain, gain);
        load();
    }
    static int16_t sample(const std::vector<uint8_t>& wav, int32_t frame, int side) {
        int16_t v;
        std::memcpy(&v, wav.data() + 44 + 4 * frame + 2 * side, 2);
        return v;
    }
    static bool silent(const std::vector<uint8_t>& wav, int32_t block) {
        for (int i = 0; i < 2 * 735; ++i)
            if (sample(wav, block * 735 + i / 2, i & 1) != 0) return false;
        return true;
    }
};

TEST_F(Capture, WavHeader) {
    toneFrom(0);
    captureAudio(5);
    std::vector<uint8_t> wav = playbackWav(5);
    ASSERT_EQ(wav.size(), 44u + 5 * 2940);
    const uint8_t head[44] = {'R', 'I', 'F', 'F', 0x90, 0x39, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                              16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0,
                              4, 0, 16, 0, 'd', 'a', 't', 'a', 0x6C, 0x39, 0, 0};
    EXPECT_EQ(std::memcmp(wav.data(), head, 44), 0);
}

TEST_F(Capture, EveryBlockUpToTheLastIsSynthesized) {
    // The note sounds from the pattern's second block (the first has no
    // note-on before its first frame). With B blocks, the last steady pass
    // writes block B - 1; priming alone covers B < 4.
    const struct { int32_t blocks, startBlock; } rows[] = {{10, 8}, {10, 2}, {3, 1}, {1, 0}};
    for (auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.blocks << " " << r.startBlock);
        b = StreamBuilder{};
        toneFrom(r.startBlock);
        captureAudio(r.blocks);
        std::vector<uint8_t> wav = playbackWav(r.blocks);
        for (int32_t k = 0; k < r.blocks; ++k) EXPECT_EQ(silent(wav, k), k <= r.startBlock) << k;
    }
}

TEST_F(Capture, SameBytesEveryRun) {
    toneFrom(1);
    captureAudio(40);
    std::vector<uint8_t> first = playbackWav(40);
    captureAudio(40);
    EXPECT_EQ(playbackWav(40), first);
    // Centred pan: the right side carries 128/255 of the sample, the left 127/255.
    int32_t frame = 20 * 735 + 100;
    EXPECT_NE(sample(first, frame, 0), 0);
    EXPECT_GE(std::abs(sample(first, frame, 1)), std::abs(sample(first, frame, 0)));
}

TEST_F(Capture, MasterGainMinus64IsSilent) {
    toneFrom(0, -64);
    captureAudio(12);
    std::vector<uint8_t> wav = playbackWav(12);
    for (int32_t k = 0; k < 12; ++k) EXPECT_TRUE(silent(wav, k)) << k;
}

TEST_F(Capture, ReportsPassesStoppedByTheGuard) {
    toneFrom(0);
    timeline().dispatchLimit = 0;
    EXPECT_EQ(captureAudio(6), -1);
    timeline().dispatchLimit = 3;  // fewer dispatches than one pass needs
    EXPECT_EQ(captureAudio(6), 3);  // seen first after the last priming pass, block 3
    timeline().dispatchLimit = 0;
}

TEST(CaptureGuard, AStopInTheOneTimePassAloneIsReported) {
    // Twelve dispatches in the one-time pass (the call, eight records, the
    // return, LoopStart, one more), two in every later pass.
    StreamBuilder b;
    b.callBlock(0);
    b.add(op::LoopStart);
    b.add(op::EmptyNode);
    b.add(op::TimelineEnd);
    b.add(op::BlockBegin);
    for (int i = 0; i < 8; ++i) b.add(op::EmptyNode);
    b.add(op::BlockEnd);
    b.load();
    timeline().dispatchLimit = 11;
    EXPECT_EQ(captureAudio(6), 3);
    timeline().dispatchLimit = 12;
    EXPECT_EQ(captureAudio(6), -1);
    timeline().dispatchLimit = 0;
}
