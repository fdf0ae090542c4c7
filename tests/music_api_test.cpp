// Block addressing, modParam and the music start.
#include <cstring>

#include "music/oscillator_state.h"
#include "music_fixture.h"
#include "platform/memory_audio_device.h"

using MusicApi = MusicTest;

// The exact EXPECT_EQ below only holds if modParam multiplies by the reciprocal as this test does,
// because dividing by 255 can round to a different float.
TEST_F(MusicApi, ModParamCombinesActiveSlotCurve) {
    // Both terms are scaled by the reciprocal of the scale: a = base x k, b = curve x k.
    const float k = 1.0f / 255.0f, a = 200 * k, c = 100 * k;
    // With a = 0.784 and c = 0.392 the rows expect about 0.784, 0.392, 1.176, 0.392, 0.308 and
    // 2.0. The inactive row must return the base alone, although its curve holds 100 as well.
    const struct { bool active; uint8_t combine; float expect; } rows[] = {
        {false, CombineReplace, a},  {true, CombineReplace, c},  {true, CombineAdd, a + c},
        {true, CombineSubtract, a - c}, {true, CombineMultiply, a * c}, {true, CombineDivide, a / c},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(int(r.combine));
        modulation().slots[5].active = r.active;
        modulation().slots[5].combine = r.combine;
        modulation().slotCurve[5][17] = 100;
        EXPECT_EQ(modParam(5, 17, 200, 255), r.expect);
    }
    EXPECT_NEAR(a, 200.0 / 255, 1e-7);
    EXPECT_NEAR(a + c, 300.0 / 255, 1e-6);
}

TEST_F(MusicApi, ClearUnitSlotsLeavesPatternSlots) {
    // Every slot starts active, so the check shows both that the slots below kUnitSlots are
    // cleared and that the others are left alone.
    for (int n = 0; n < kSlotCount; ++n) modulation().slots[n].active = 1;
    clearUnitSlots();
    for (int n = 0; n < kSlotCount; ++n) EXPECT_EQ(slotActive(n), n >= kUnitSlots) << n;
}

TEST_F(MusicApi, TargetBlockFollowsMixer) {
    // A channel block before the Mixer, the master block after it.
    sequencer().currentChannel = 3;
    passTime().audioFrame = 100;
    EXPECT_EQ(targetBlock(), audioOutput().channelBuffers[3]);
    sequencer().currentChannel = kMasterChannel;
    sequencer().mixerDone = true;
    // audioFrame counts blocks of 735 stereo 16-bit frames, 2,940 bytes each, so block 100 starts
    // at byte 294,000. The buffer is indexed in 16-bit samples, hence the division by 2 below.
    EXPECT_EQ(blockOffset(), 294000);
    EXPECT_EQ(targetBlock(), audioOutput().playbackBuffer + 294000 / 2);
    // mixerDone is still set here, so a channel of -1 must win over it.
    sequencer().currentChannel = -1;
    EXPECT_EQ(targetBlock(), nullptr);
}

TEST_F(MusicApi, StartMusicOrderAndSubmit) {
    platform::MemoryAudioDevice dev;
    initAudio(&dev);
    ASSERT_EQ(dev.calls, (std::vector<std::string>{"submit", "stop"}));
    EXPECT_EQ(dev.submits[0].audioBytes, kPlaybackBufferBytes);
    EXPECT_TRUE(dev.submits[0].endOfStream);
    EXPECT_EQ(dev.submits[0].loopLength, 0u);

    // A tone from frame 0: block 0 has no note-on before its first frame and
    // stays silent, blocks 1 to 3 sound.
    channel();
    pattern(0, 16, 100, 120);
    step(50);
    b.add(op::Oscillator).set<uint8_t>(OscillatorRec::volume, 255);
    b.add(op::Mixer);
    load();

    // Stale state that the start must clear.
    audioOutput().channelBuffers[4][100] = 7;
    // 300 s x 44,100 frames x 4 bytes is 52,920,000 bytes. The two marks sit on the last sample
    // the start clears and the first one it must leave.
    audioOutput().playbackBuffer[52920000 / 2 - 1] = 9;
    audioOutput().playbackBuffer[52920000 / 2] = 9;
    oscPhase()[3] = 1.5;
    vibPhase()[31] = 2.5;
    modulation().slots[7].pointCount = 12;
    modulation().slots[7].active = 1;
    modulation().slots[40].pointCount = 12;

    // Static, because the hook lambda captures nothing and can only name objects of static
    // storage. It is emptied first in case the test runs again in one process.
    static std::vector<int32_t> mixed;
    mixed.clear();
    // The Mixer runs once in a pass, so the list gets one entry for each priming pass.
    engine().dispatchHook = [](const uint8_t* rec, DispatchBy) {
        if (rec[0] != op::Mixer) return;
        mixed.push_back(passTime().audioFrame);
        EXPECT_EQ(passTime().priming, 1);
        EXPECT_EQ(passTime().playing, 0);
        EXPECT_EQ(passTime().audioFrame, passTime().lookahead);
        EXPECT_EQ(passTime().frameTime, 0.0);
    };
    startMusic(-5);
    engine().dispatchHook = nullptr;
    EXPECT_EQ(mixed, (std::vector<int32_t>{0, 1, 2, 3}));

    EXPECT_EQ(dev.calls, (std::vector<std::string>{"submit", "stop", "stop", "flush", "submit", "start"}));
    // Two submits were made by now, but the flush between them dropped the one from initAudio.
    ASSERT_EQ(dev.submits.size(), 1u);
    const platform::SubmitBuffer& s = dev.submits[0];
    EXPECT_EQ(s.playBegin, 0u);  // negative start block plays from frame 0
    EXPECT_EQ(s.playLength, 0u);
    EXPECT_EQ(s.loopBegin, 0u);
    // 26,460,000 frames are 600 s, and at 4 bytes a frame they match the 105,840,000 bytes below.
    EXPECT_EQ(s.loopLength, 26460000u);
    EXPECT_EQ(s.loopCount, 1u);
    EXPECT_EQ(s.audioBytes, 105840000u);
    EXPECT_EQ(s.audioData, reinterpret_cast<const uint8_t*>(audioOutput().playbackBuffer));
    EXPECT_EQ(passTime().priming, 0);
    EXPECT_EQ(passTime().playing, 1);
    EXPECT_EQ(passTime().lookahead, 3);
    EXPECT_TRUE(passTime().resetOrigin);

    EXPECT_EQ(audioOutput().channelBuffers[4][100], 0);
    EXPECT_EQ(audioOutput().playbackBuffer[52920000 / 2 - 1], 0);
    EXPECT_EQ(audioOutput().playbackBuffer[52920000 / 2], 9);  // beyond the first 300 s
    EXPECT_EQ(oscPhase()[3], 0.0);
    EXPECT_EQ(vibPhase()[31], 0.0);
    EXPECT_EQ(modulation().slots[7].pointCount, 0);
    EXPECT_EQ(modulation().slots[40].pointCount, 12);  // pattern slots are not reset

    // What the voice plays first is the primed blocks.
    auto blockSilent = [](int k) {
        for (int i = 0; i < 2 * 735; ++i)
            if (audioOutput().playbackBuffer[k * 1470 + i] != 0) return false;
        return true;
    };
    // Block 4 is silent because priming ends with block 3 and the start has cleared what lies
    // behind it.
    const bool silentBlocks[] = {true, false, false, false, true};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(blockSilent(k), silentBlocks[k]) << k;
    std::vector<uint8_t> played = dev.played(4 * 735);
    ASSERT_EQ(played.size(), 4u * 2940);
    EXPECT_EQ(std::memcmp(played.data(), audioOutput().playbackBuffer, played.size()), 0);
    // The device is a local of this test, so it is detached before it goes out of scope.
    initAudio(nullptr);
}

TEST_F(MusicApi, StartBlockSetsPlayBegin) {
    platform::MemoryAudioDevice dev;
    initAudio(&dev);
    load();
    startMusic(7);
    // playBegin counts frames, so block 7 gives 5,145.
    EXPECT_EQ(dev.submits.back().playBegin, 7u * 735u);
    initAudio(nullptr);
}
