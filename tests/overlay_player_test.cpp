// The authoring player's side of the overlay against a scripted clock and
// the memory audio device. Mute and solo: what the voice plays is the
// listened channels' share of the mix (the mix of the stream with those
// channels muted in their records; one soloed channel's stem), while the
// engine's playback buffer and state stay those of the capture. Then the
// overlay's requests, its keys, its timeline and its figures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/audio_capture.h"
#include "app/clock.h"
#include "app/listening.h"
#include "app/parallel_seek.h"
#include "app/player.h"
#include "app/snapshot.h"
#include "music/audio_output.h"
#include "music/music_state.h"
#include "music/random.h"
#include "platform/memory_audio_device.h"
#include "platform/window.h"
#include "player_support.h"
#include "timeline/stream.h"
#include "text/asm.h"
#include "tools/support/stems.h"

namespace {

constexpr int64_t kTicksPerFrame = 10000;  // 600,000 ticks a second

// Three channels; MUTE1 is the second channel's mute field, POST what
// follows the Mixer.
const char* kSong = R"(ProjectHeader
  LoopStart
  SongNode
    Channel name="a" volume=200 pan=-30
      Pattern steps=4 repeats=40 tempo=120
        Steps 58 . 61 .
      Oscillator volume=255 waveform=0
    Channel name="b" volume=230 pan=20 mute=MUTE1
      Pattern steps=4 repeats=40 tempo=120
        Steps 46 46 . 49
      Oscillator volume=255 waveform=1
    Channel name="c" volume=180
      Pattern start=22050 steps=8 repeats=20 tempo=120
        Steps 70 . . 73 . . 75 .
      Oscillator volume=200 waveform=2
    Mixer
POST
TimelineEnd
)";

std::vector<uint8_t> song(bool muteSecond, bool postUnit) {
    std::string text = kSong;
    // Cut and joined rather than replaced in place: gcc 12 sees an
    // overlapping copy in std::string::replace that is not there (-Wrestrict).
    auto put = [&text](const std::string& mark, const std::string& with) {
        const size_t at = text.find(mark);
        text = text.substr(0, at) + with + text.substr(at + mark.size());
    };
    put("MUTE1", muteSecond ? "1" : "0");
    put("POST\n", postUnit ? "      Filter type=0 frequency=1500 bandwidth=0 curve=0\n" : "");
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(assembleText(text, "listening.fxp", bytes, error)) << error;
    return bytes;
}

std::vector<int16_t> samplesOf(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

std::vector<int16_t> blocks(const int16_t* p, int32_t first, int32_t count) {
    const int16_t* b = p + size_t(first) * 2 * kBlockFrames;
    return std::vector<int16_t>(b, b + size_t(count) * 2 * kBlockFrames);
}

struct OverlayPlayerTest : ::testing::Test {
    platform::ManualCounter counter;
    platform::HeadlessWindow window;
    platform::MemoryAudioDevice device;
    std::vector<uint8_t> stream;

    void load(const std::vector<uint8_t>& bytes) {
        std::string error;
        ASSERT_TRUE(loadProjectStream(bytes.data(), bytes.size(), &error)) << error;
        fxSrand(1);
    }
    // The capture of `bytes`: blocks 0 .. n - 1 of its playback buffer.
    std::vector<int16_t> capture(const std::vector<uint8_t>& bytes, int32_t n) {
        load(bytes);
        captureAudio(n);
        return blocks(audioOutput().playbackBuffer, 0, n);
    }
    void start(const std::vector<uint8_t>& bytes, const Listening& l = {}) {
        load(bytes);
        ASSERT_TRUE(freshPlayerEngine(counter, &device));
        platform::mainWindow = &window;
        playerBegin(PlayerOptions{});
        setListening(l);
        counter.value += 2 * kTicksPerFrame;
        playerTick();
        ASSERT_TRUE(player.started);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            int64_t before = player.livePasses;
            for (int k = 0; k < 4 && player.livePasses == before; ++k) {
                counter.value += kTicksPerFrame / 2;
                playerTick();
            }
            ASSERT_NE(player.livePasses, before);
        }
    }
    // What the voice plays from the last submit's position.
    std::vector<int16_t> played(int32_t n) const { return samplesOf(device.played(uint32_t(n) * kBlockFrames)); }
    const uint8_t* playedBuffer() const { return device.submits.back().audioData; }
    const uint8_t* playbackBytes() const { return reinterpret_cast<const uint8_t*>(audioOutput().playbackBuffer); }
    void TearDown() override {
        resetListening();
        engine().dispatchHook = nullptr;
        platform::mainWindow = nullptr;
        engine().renderSuppressDrawing = false;
        player = Player{};
        parallelSeekWorkers = 0;
        parallelSeekMinPasses = 600;
        resetClock(nullptr);
        initAudio(nullptr);
    }
};

Listening muting(int ch) {
    Listening l;
    l.mute[ch] = true;
    return l;
}
Listening soloing(int ch) {
    Listening l;
    l.solo[ch] = true;
    return l;
}

}  // namespace

TEST(ListeningModel, WhatIsHeard) {
    Listening l;
    EXPECT_FALSE(l.active());
    EXPECT_TRUE(l.heard(0) && l.heard(30));
    l.mute[2] = true;
    EXPECT_TRUE(l.active());
    EXPECT_FALSE(l.heard(2));
    EXPECT_TRUE(l.heard(1));
    // A solo hears the soloed channels alone, muted or not.
    l.solo[2] = l.solo[4] = true;
    EXPECT_TRUE(l.heard(2) && l.heard(4));
    EXPECT_FALSE(l.heard(1));
}

TEST_F(OverlayPlayerTest, MutedChannelIsLeftOutOfWhatIsPlayedAndNotOutOfTheMix) {
    const int32_t n = 90;
    const std::vector<int16_t> mix = capture(song(false, false), n + 3);
    const std::vector<int16_t> withoutSecond = capture(song(true, false), n);
    ASSERT_NE(blocks(mix.data(), 0, n), withoutSecond);
    start(song(false, false), muting(1));
    frames(n);
    EXPECT_NE(playedBuffer(), playbackBytes());
    EXPECT_EQ(played(n), withoutSecond);
    // The engine mixed what it always mixes.
    EXPECT_EQ(blocks(audioOutput().playbackBuffer, 0, n + 3), mix);
}

TEST_F(OverlayPlayerTest, SoloedChannelIsItsStemWithoutTheUnitsAfterTheMixer) {
    const int32_t n = 90;
    const std::vector<uint8_t> b = song(false, true);
    load(b);
    std::vector<int16_t> stem;
    {
        StemRecorder stems(n);
        captureAudio(n);
        ASSERT_EQ(stems.stems().size(), 3u);
        stem = stems.stems()[2]->samples;
    }
    const std::vector<int16_t> mix = capture(b, n);
    start(b, soloing(2));
    frames(n);
    EXPECT_EQ(played(n), stem);
    EXPECT_EQ(blocks(audioOutput().playbackBuffer, 0, n), mix);
}

TEST_F(OverlayPlayerTest, ChangeWhilePlayingRestartsTheVoiceWhereTheClockIsAndComesBack) {
    const int32_t n = 150;
    const std::vector<int16_t> mix = capture(song(false, false), n);
    const std::vector<int16_t> withoutSecond = capture(song(true, false), n);
    start(song(false, false));
    frames(40);
    counter.value += kTicksPerFrame / 4;  // a quarter into the frame
    const double ms = clockNowMs() - frameClock().clockOrigin;
    const uint32_t at = uint32_t(ms * 44.1);
    const int32_t mixedAhead = player.shownFrame + 3;
    const double origin = frameClock().clockOrigin;

    player.panel.requests.listen = true;
    player.panel.requests.listening = muting(1);
    playerApplyOverlayRequests();
    ASSERT_TRUE(listening().mute[1]);
    EXPECT_TRUE(device.started);
    EXPECT_EQ(device.submits.back().playBegin, at);
    EXPECT_NE(playedBuffer(), playbackBytes());
    EXPECT_EQ(frameClock().clockOrigin, origin);  // the picture's clock goes on
    frames(60);
    // From the voice's sample: the blocks mixed before the change as mixed,
    // the later ones without the channel.
    const size_t from = size_t(at) * 2;
    std::vector<int16_t> heard = samplesOf(device.played(uint32_t(n * kBlockFrames - at)));
    const size_t switchAt = size_t(mixedAhead + 1) * 2 * kBlockFrames;
    const size_t end = size_t(player.shownFrame + 3) * 2 * kBlockFrames;
    ASSERT_GT(end, switchAt);
    EXPECT_TRUE(std::equal(mix.begin() + from, mix.begin() + switchAt, heard.begin()));
    EXPECT_TRUE(std::equal(withoutSecond.begin() + switchAt, withoutSecond.begin() + end, heard.begin() + (switchAt - from)));

    // Nothing muted: the playback buffer again.
    player.panel.requests.listen = true;
    player.panel.requests.listening = Listening{};
    playerApplyOverlayRequests();
    EXPECT_EQ(playedBuffer(), playbackBytes());
    EXPECT_TRUE(device.started);
}

TEST_F(OverlayPlayerTest, SeeksWhileMutedStartWithWhatIsHeardAndLeaveTheStateAlone) {
    const int32_t target = 700;
    const std::vector<int16_t> withoutSecond = capture(song(true, false), target + 60);
    // The same moves with nothing muted, then with the second channel
    // muted: the engine ends in the same state.
    std::unique_ptr<EngineSnapshot> plain, muted;
    std::vector<int16_t> plainMix, mutedMix;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run ? "muted" : "plain");
        parallelSeekWorkers = 2;
        parallelSeekMinPasses = 1;
        start(song(false, false), run ? muting(1) : Listening{});
        frames(20);
        playerGoOn(target, false);
        EXPECT_EQ(parallelSeekRefusal(), "");  // the music of the seek ran on the workers
        frames(30);
        (run ? muted : plain) = takeSnapshot(player.shownFrame + 1);
        (run ? mutedMix : plainMix) = blocks(audioOutput().playbackBuffer, 0, target + 33);
        if (run) {
            EXPECT_EQ(device.submits.back().playBegin, uint32_t(target) * kBlockFrames);
            std::vector<int16_t> heard = played(33);
            EXPECT_EQ(heard, blocks(withoutSecond.data(), target, 33));
        }
        TearDown();
    }
    EXPECT_EQ(plainMix, mutedMix);
    EXPECT_EQ(plain->frame, muted->frame);
    EXPECT_EQ(plain->pageIndex, muted->pageIndex);
    EXPECT_EQ(plain->pages, muted->pages);
    EXPECT_EQ(plain->channelBlocks, muted->channelBlocks);
    EXPECT_EQ(plain->playbackAhead, muted->playbackAhead);
    const MusicState &a = *plain->state.music, &b = *muted->state.music;
    EXPECT_EQ(a.randState, b.randState);
    EXPECT_EQ(a.seedCount, b.seedCount);
    EXPECT_EQ(0, std::memcmp(a.oscPhase, b.oscPhase, sizeof a.oscPhase));
    EXPECT_EQ(0, std::memcmp(a.vibPhase, b.vibPhase, sizeof a.vibPhase));
    EXPECT_EQ(plain->state.passTime.audioFrame, muted->state.passTime.audioFrame);
}

TEST_F(OverlayPlayerTest, LoopRestartAfterAChangeStartsWithWhatIsHeardNow) {
    const std::vector<int16_t> withoutSecond = capture(song(true, false), 200);
    load(song(false, false));
    ASSERT_TRUE(freshPlayerEngine(counter, &device));
    platform::mainWindow = &window;
    PlayerOptions o;
    o.hasLoop = true;
    o.loopStart = 60;
    o.loopEnd = 120;
    playerBegin(o);
    counter.value += 2 * kTicksPerFrame;
    playerTick();
    frames(30);
    player.panel.requests.listen = true;
    player.panel.requests.listening = muting(1);
    playerApplyOverlayRequests();
    // On to the restart at 60: the blocks ahead of it come without the
    // channel, not as they were mixed when the loop began.
    while (player.restarts == 0) frames(1);
    EXPECT_EQ(device.submits.back().playBegin, 60u * kBlockFrames);
    frames(20);
    EXPECT_EQ(played(20), blocks(withoutSecond.data(), 60, 20));
}

TEST_F(OverlayPlayerTest, OverlayRequestsSeekAndLoopAndPausedStaysPaused) {
    start(song(false, false));
    frames(10);
    playerKey(kVkSpace, false);
    ASSERT_TRUE(player.paused);
    player.panel.requests.seek = true;
    player.panel.requests.seekFrame = 300;
    playerApplyOverlayRequests();
    EXPECT_TRUE(player.paused);
    EXPECT_EQ(player.shownFrame, 300);

    // A loop that leaves the moment outside takes it to the loop's start.
    player.panel.requests.setLoop = true;
    player.panel.requests.loopStart = 100;
    player.panel.requests.loopEnd = 161;
    playerApplyOverlayRequests();
    EXPECT_TRUE(player.options.hasLoop);
    EXPECT_EQ(player.options.loopStart, 100);
    EXPECT_EQ(player.options.loopEnd, 161);
    EXPECT_TRUE(player.paused);
    EXPECT_EQ(player.shownFrame, 100);
    playerRefreshOverlay();
    EXPECT_EQ(player.panel.moment, 100);
    EXPECT_TRUE(player.panel.hasLoop);

    player.panel.requests.clearLoop = true;
    playerApplyOverlayRequests();
    EXPECT_FALSE(player.options.hasLoop);
    EXPECT_FALSE(player.panel.requests.any());
}

TEST_F(OverlayPlayerTest, F1ShowsTheKeysTabIsLeftToTheOverlay) {
    start(song(false, false));
    frames(5);
    playerKey(kVkF1, false);
    EXPECT_TRUE(player.panel.showKeys);
    playerKey(kVkF1, true);  // held down: once
    EXPECT_TRUE(player.panel.showKeys);
    playerKey(kVkF1, false);
    EXPECT_FALSE(player.panel.showKeys);
    const int32_t shown = player.shownFrame;
    playerKey(kVkTab, false);
    EXPECT_FALSE(player.paused);
    EXPECT_EQ(player.shownFrame, shown);
}

TEST_F(OverlayPlayerTest, FiguresAreMeasuredOnceTheOverlayIsDrawn) {
    start(song(false, false));  // full screen, not verbose: no title to show them in
    frames(2);
    EXPECT_EQ(engine().dispatchHook, nullptr);
    playerRefreshOverlay();  // as the build of the panel does
    frames(1);
    EXPECT_NE(engine().dispatchHook, nullptr);
}

TEST_F(OverlayPlayerTest, TimelineIsMadeOncePerStreamAndAgainForANewOne) {
    start(song(false, false));
    playerRefreshOverlay();
    ASSERT_EQ(player.panel.timeline.channels.size(), 3u);
    EXPECT_EQ(player.panel.timeline.channels[2].name, "c");
    // The panel's copy stays until a new stream starts its music.
    player.panel.timeline.channels.pop_back();
    playerRefreshOverlay();
    EXPECT_EQ(player.panel.timeline.channels.size(), 2u);
    // As a reload that rebuilds: the new stream, its one-time pass, its music.
    std::string text = R"(ProjectHeader
  LoopStart
  SongNode
    Channel name="solo" volume=200
      Pattern steps=4 repeats=4 tempo=120
    Mixer
TimelineEnd
)";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(assembleText(text, "new.fxp", bytes, error)) << error;
    ASSERT_TRUE(loadProjectStream(bytes.data(), bytes.size(), &error));
    snapshotBegin();
    playerRunOneTimePass();
    playerStartMusic();
    playerGoOn(0, false);
    playerRefreshOverlay();
    ASSERT_EQ(player.panel.timeline.channels.size(), 1u);
    EXPECT_EQ(player.panel.timeline.channels[0].name, "solo");
    EXPECT_EQ(player.panel.timeline.lastFrame, 120);
}
