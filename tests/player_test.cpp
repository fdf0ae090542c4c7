// The authoring player against a scripted clock, window and audio device:
// seeks, loop restarts, pause and the keys keep the voice's position and the
// frame numbers in step, and the blocks a pass writes are those of the
// capture schedule (what `fxtool audio` renders) however the moment was
// reached.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/audio_capture.h"
#include "app/clock.h"
#include "app/mainloop.h"
#include "app/options.h"
#include "app/player.h"
#include "app/startup.h"
#include "music/audio_output.h"
#include "music/music.h"
#include "music/random.h"
#include "platform/memory_audio_device.h"
#include "platform/message_queue.h"
#include "player_support.h"
#include "render/renderer.h"
#include "stream_builder.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/stream.h"

namespace {

// 600,000 ticks a second: a frame is 10,000 ticks.
constexpr int64_t kTicksPerFrame = 10000;

struct PlayedPass {
    int32_t frameIndex, audioFrame;
    uint32_t playBegin;  // where the voice was last told to start
    std::vector<int16_t> block;
};

struct PlayerTest : ::testing::Test {
    platform::ManualCounter counter;
    platform::HeadlessWindow window;
    platform::MemoryAudioDevice device;
    std::vector<PlayedPass> passes;

    // The shipped song, fresh, with the first `blocks` blocks as the capture
    // schedule renders them in `reference`.
    std::vector<int16_t> reference;
    void loadShipped(int32_t referenceBlocks) {
        std::string error;
        ASSERT_TRUE(loadProjectStreamFile(FX_STREAM_PATH, &error)) << error;
        fxSrand(1);
        captureAudio(referenceBlocks);
        const int16_t* p = audioOutput().playbackBuffer;
        reference.assign(p, p + size_t(referenceBlocks) * kBlockBytes / 2);
        ASSERT_TRUE(loadProjectStreamFile(FX_STREAM_PATH, &error)) << error;
        fxSrand(1);
    }
    void start(const PlayerOptions& o) {
        ASSERT_TRUE(freshPlayerEngine(counter, &device));
        platform::mainWindow = &window;
        playerBegin(o);
    }
    void TearDown() override {
        engine().dispatchHook = nullptr;
        platform::mainWindow = nullptr;
        engine().renderSuppressDrawing = false;
        player = Player{};
        resetClock(nullptr);
        initAudio(nullptr);
    }
    // The first tick: the one-time pass and the seek to the start.
    void firstTick() {
        counter.value += 2 * kTicksPerFrame;
        playerTick();
        ASSERT_TRUE(player.started);
    }
    // Half a frame at a time until a pass has run (a restart or a seek
    // comes first when due).
    void nextFrame() {
        int64_t before = player.livePasses;
        for (int i = 0; i < 4 && player.livePasses == before; ++i) {
            counter.value += kTicksPerFrame / 2;
            playerTick();
        }
        if (player.livePasses != before) record();
    }
    void record() {
        PlayedPass p{passTime().frameIndex, passTime().audioFrame, lastPlayBegin(), {}};
        const int16_t* b = audioOutput().playbackBuffer + size_t(passTime().audioFrame) * kBlockBytes / 2;
        p.block.assign(b, b + kBlockBytes / 2);
        passes.push_back(std::move(p));
    }
    // A stream that draws nothing and plays nothing: fast seeks anywhere.
    void loadEmpty() {
        StreamBuilder s;
        s.add(op::ProjectHeader);
        s.add(op::LoopStart);
        s.add(op::TimelineEnd);
        s.load();
    }
    uint32_t lastPlayBegin() const { return device.submits.empty() ? 0 : device.submits.back().playBegin; }
    // The status title of frame `f` begins so.
    static std::string statusOf(int32_t f) {
        char t[64];
        std::snprintf(t, sizeof t, "fx  %.2f s  f%d  ", f / 60.0, f);
        return t;
    }
    std::vector<int16_t> referenceBlock(int32_t b) const {
        auto first = reference.begin() + size_t(b) * kBlockBytes / 2;
        return std::vector<int16_t>(first, first + kBlockBytes / 2);
    }
};

}  // namespace

TEST_F(PlayerTest, LoopRestartsReplayTheFirstTimeThroughFromTheSnapshot) {
    const int32_t a = 120, b = 150;
    loadShipped(b + 3);
    PlayerOptions o;
    o.hasLoop = true;
    o.loopStart = a;
    o.loopEnd = b;
    start(o);
    firstTick();
    ASSERT_EQ(lastPlayBegin(), uint32_t(a) * 735);
    EXPECT_TRUE(device.started);
    for (int i = 0; i < 3 * (b - a); ++i) nextFrame();
    EXPECT_EQ(player.restarts, 2);
    ASSERT_EQ(passes.size(), size_t(3 * (b - a)));
    for (size_t i = 0; i < passes.size(); ++i) {
        const PlayedPass& p = passes[i];
        int32_t f = a + int32_t(i) % (b - a);
        SCOPED_TRACE("pass " + std::to_string(i));
        EXPECT_EQ(p.frameIndex, f);
        EXPECT_EQ(p.audioFrame, f + 3);
        EXPECT_EQ(p.playBegin, uint32_t(a) * 735);  // the voice restarted at A each time
        EXPECT_EQ(p.block, referenceBlock(f + 3));  // the capture's block, every time through
    }
}

TEST_F(PlayerTest, PauseSeekAndHomeKeepSoundAndPictureInStep) {
    loadShipped(1000);
    PlayerOptions o;
    o.hasFrom = true;
    o.fromFrame = 200;
    start(o);
    firstTick();
    for (int i = 0; i < 5; ++i) nextFrame();
    ASSERT_EQ(passes.back().frameIndex, 204);

    // Space: the voice stops, and time passing runs no pass.
    playerKey(kVkSpace, false);
    EXPECT_EQ(device.calls.back(), "stop");
    counter.value += 50 * kTicksPerFrame;
    playerTick();
    EXPECT_EQ(frameClock().lastTickFrame, 204);
    // A held key repeats; Space acts on its first press only.
    playerKey(kVkSpace, true);
    EXPECT_TRUE(player.paused);
    // Space again: the voice starts at the next frame's block, whose pass follows.
    playerKey(kVkSpace, false);
    EXPECT_EQ(device.calls.back(), "start");
    EXPECT_EQ(lastPlayBegin(), 205u * 735);
    nextFrame();

    playerKey(kVkRight, false);
    EXPECT_EQ(lastPlayBegin(), 505u * 735);
    nextFrame();
    playerKey(kVkLeft, false);  // back 5 s: from a snapshot (frame 0 or one taken since)
    EXPECT_EQ(lastPlayBegin(), 205u * 735);
    nextFrame();
    nextFrame();
    playerKey(kVkLeft, false);  // clamped at 0
    EXPECT_EQ(lastPlayBegin(), 0u);
    nextFrame();
    playerKey(kVkHome, false);  // back to --from
    EXPECT_EQ(lastPlayBegin(), 200u * 735);
    nextFrame();

    const std::vector<int32_t> frames = {200, 201, 202, 203, 204, 205, 505, 205, 206, 0, 200};
    ASSERT_EQ(passes.size(), frames.size());
    for (size_t i = 0; i < passes.size(); ++i) {
        SCOPED_TRACE("pass " + std::to_string(i));
        EXPECT_EQ(passes[i].frameIndex, frames[i]);
        EXPECT_EQ(passes[i].audioFrame, frames[i] + 3);
        EXPECT_EQ(passes[i].block, referenceBlock(frames[i] + 3));
    }
}

namespace {

// One scripted message per main-loop iteration (a pump takes one, then finds
// the queue empty), then what the window procedure posted.
struct ScriptedWindow : platform::HeadlessWindow {
    std::vector<platform::Message> script;
    int iterations = 0;
    bool gave = false;
    platform::MessageQueue posted;
    bool peekMessage(platform::Message& m) override {
        if (gave) {
            gave = false;
            return false;
        }
        gave = true;
        ++iterations;
        if (!script.empty()) {
            m = script.front();
            script.erase(script.begin());
            return true;
        }
        return posted.take(m);
    }
    void dispatchMessage(const platform::Message& m) override { platform::windowProcedure(posted, m); }
};

// Every read is a second later than the one before.
struct SecondsCounter : platform::Counter {
    int64_t value = 0;
    bool frequency(int64_t& f) override {
        f = 1000;
        return true;
    }
    int64_t now() override { return value += 1000; }
};

}  // namespace

TEST_F(PlayerTest, TheBufferEndHoldsTheLastFrame) {
    StreamBuilder s;
    s.add(op::ProjectHeader);
    s.add(op::LoopStart);
    s.add(op::TimelineEnd);
    s.load();
    PlayerOptions o;
    o.hasFrom = true;
    o.fromFrame = kLastPlayableFrame - 2;
    start(o);
    firstTick();
    for (int i = 0; i < 6; ++i) nextFrame();
    EXPECT_TRUE(player.held);
    EXPECT_EQ(player.shownFrame, kLastPlayableFrame);
    EXPECT_EQ(device.calls.back(), "stop");
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes.back().audioFrame, int32_t(kPlaybackBlocks) - 1);
    playerKey(kVkHome, false);  // Home still works there
    EXPECT_FALSE(player.held);
    EXPECT_EQ(lastPlayBegin(), uint32_t(kLastPlayableFrame - 2) * 735);

    // Held again, a step back leaves the hold for a pause; no step goes
    // beyond the last frame.
    for (int i = 0; i < 6; ++i) nextFrame();
    ASSERT_TRUE(player.held);
    const std::pair<uint32_t, int32_t> steps[] = {
        {kVkComma, kLastPlayableFrame - 1}, {kVkPeriod, kLastPlayableFrame}, {kVkPeriod, kLastPlayableFrame}};
    for (const auto& [key, frame] : steps) {
        playerKey(key, false);
        EXPECT_TRUE(player.paused);
        EXPECT_FALSE(player.held);
        EXPECT_EQ(player.shownFrame, frame);
        EXPECT_EQ(passTime().frameIndex, frame);
    }
}

// The bare presentation ends at 135 s; with any option only Escape or a
// close does. A key arrives in each iteration, the close after 300 of them,
// with the clock a second on at every read.
TEST_F(PlayerTest, OnlyTheBarePresentationHasATimeLimit) {
    for (bool authoring : {false, true}) {
        SCOPED_TRACE(authoring ? "authoring" : "bare");
        StreamBuilder s;
        s.add(op::ProjectHeader);
        s.add(op::LoopStart);
        s.add(op::TimelineEnd);
        s.load();
        resetTimeline();
        resetRenderer();
        resetMusic();
        SecondsCounter clock;
        resetClock(&clock);
        ASSERT_TRUE(startClock());
        ScriptedWindow w;
        platform::mainWindow = &w;
        initAudio(&device);
        lastMessage = platform::Message{};
        w.script.assign(300, platform::Message{platform::kMsgKeyDown, 'A', 0});
        w.script.push_back(platform::Message{platform::kMsgClose, 0, 0});
        int code;
        if (authoring) {
            PlayerOptions o;
            o.input = "song.fxp";
            playerBegin(o);
            code = runPlayerLoop();
        } else {
            code = runMainLoop(frameTick);
        }
        if (authoring) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(w.iterations, 302);  // the close, then the quit it posted
            EXPECT_GT(player.shownFrame, 135 * 60);
        } else {
            EXPECT_EQ(code, 'A');  // the last message's wParam, as the loop ends by the clock
            EXPECT_LT(w.iterations, 140);
        }
        platform::mainWindow = nullptr;
        resetClock(nullptr);
    }
}

TEST(PlayerOptions, ArgumentsAndMoments) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
        int32_t from, loopStart, loopEnd, width, height;
        const char* error;  // part of the message
    };
    const Case cases[] = {
        {{}, true, 0, 0, 0, 0, 0, ""},
        {{"song.fxp", "--from", "75"}, true, 4500, 0, 0, 0, 0, ""},
        {{"--from", "f4500"}, true, 4500, 0, 0, 0, 0, ""},
        {{"--from", "75.5"}, true, 4530, 0, 0, 0, 0, ""},
        {{"--from", "4.35"}, true, 261, 0, 0, 0, 0, ""},  // the nearest frame, not the one below
        {{"--loop", "75:80", "--window", "480x270"}, true, 4500, 4500, 4800, 480, 270, ""},
        {{"--from", "76", "--loop", "f4500:80"}, true, 4560, 4500, 4800, 0, 0, ""},
        {{"--from", "f35996"}, true, 35996, 0, 0, 0, 0, ""},
        {{"--from", "f35997"}, false, 0, 0, 0, 0, 0, "beyond the playback buffer"},
        {{"--from", "600"}, false, 0, 0, 0, 0, 0, "beyond the playback buffer"},
        {{"--from", "-1"}, false, 0, 0, 0, 0, 0, "not a moment"},
        {{"--from", "1e3"}, false, 0, 0, 0, 0, 0, "not a moment"},
        {{"--from", "f"}, false, 0, 0, 0, 0, 0, "not a frame"},
        {{"--from", "1.2.3"}, false, 0, 0, 0, 0, 0, "not a moment"},
        {{"--from"}, false, 0, 0, 0, 0, 0, "needs a value"},
        {{"--loop", "80:75"}, false, 0, 0, 0, 0, 0, "ends before it starts"},
        {{"--loop", "75:75"}, false, 0, 0, 0, 0, 0, "ends before it starts"},
        {{"--loop", "75"}, false, 0, 0, 0, 0, 0, "not A:B"},
        {{"--from", "70", "--loop", "75:80"}, false, 0, 0, 0, 0, 0, "outside the loop"},
        {{"--from", "80", "--loop", "75:80"}, false, 0, 0, 0, 0, 0, "outside the loop"},
        {{"--window", "480"}, false, 0, 0, 0, 0, 0, "--window needs WxH of 16 to 16384 pixels each"},
        {{"--window", "0x270"}, false, 0, 0, 0, 0, 0, "needs WxH"},
        {{"--window", "480x270x3"}, false, 0, 0, 0, 0, 0, "needs WxH"},
        {{"a.fxp", "b.fxp"}, false, 0, 0, 0, 0, 0, "more than one input"},
        {{"--fast"}, false, 0, 0, 0, 0, 0, "unknown option --fast"},
        {{"--watch", "song.fxp"}, true, 0, 0, 0, 0, 0, ""},
        {{"song.stream", "--watch", "--loop", "75:80"}, true, 4500, 4500, 4800, 0, 0, ""},
        {{"--watch"}, false, 0, 0, 0, 0, 0, "--watch needs an input"},
        {{"--watch", "--from", "75"}, false, 0, 0, 0, 0, 0, "--watch needs an input"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"fx"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string joined;
        for (const char* a : c.args) joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        PlayerOptions o;
        std::string error;
        bool ok = parsePlayerOptions(int(argv.size()), argv.data(), o, error);
        ASSERT_EQ(ok, c.ok) << error;
        if (!ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(o.authoring(), !c.args.empty());
        EXPECT_EQ(o.startFrame(), c.from);
        EXPECT_EQ(o.loopStart, c.loopStart);
        EXPECT_EQ(o.loopEnd, c.loopEnd);
        EXPECT_EQ(o.width, c.width);
        EXPECT_EQ(o.height, c.height);
    }
}

// A machine that skips frames (7 at a time here) still sees the title move
// with every frame drawn, and a seek's own title goes as the seek ends.
TEST_F(PlayerTest, TheTitleFollowsEveryDrawnFrameAndTheEndOfASeek) {
    loadEmpty();
    PlayerOptions o;
    o.width = 64;
    o.height = 36;
    o.hasFrom = true;
    o.fromFrame = 100;
    start(o);
    firstTick();
    EXPECT_EQ(std::string(window.title).rfind(statusOf(100), 0), 0u) << window.title;
    for (int i = 0; i < 12; ++i) {
        int64_t before = player.livePasses;
        counter.value += 7 * kTicksPerFrame;
        playerTick();
        ASSERT_EQ(player.livePasses, before + 1);
        EXPECT_EQ(std::string(window.title).rfind(statusOf(player.shownFrame), 0), 0u) << window.title;
    }
    const int32_t at = player.shownFrame;
    playerKey(kVkRight, false);
    EXPECT_EQ(std::string(window.title).rfind(statusOf(at + kSeekStepFrames), 0), 0u) << window.title;
}

// Paused, Left, Right and Home show the new moment and stay paused, and ','
// and '.' step one frame: each the pass of that frame as a seek from a
// snapshot runs it, the capture's block; Space then plays on from there.
TEST_F(PlayerTest, PausedSeeksAndFrameStepsShowTheMomentAndStayPaused) {
    loadShipped(1000);
    PlayerOptions o;
    o.hasFrom = true;
    o.fromFrame = 200;
    o.width = 64;
    o.height = 36;
    start(o);
    firstTick();
    for (int i = 0; i < 5; ++i) nextFrame();
    // Playing, the frame steps do nothing.
    playerKey(kVkPeriod, false);
    playerKey(kVkComma, false);
    EXPECT_FALSE(player.paused);
    EXPECT_EQ(player.shownFrame, 204);
    playerKey(kVkSpace, false);
    ASSERT_TRUE(player.paused);

    const struct {
        uint32_t key;
        int32_t frame;
    } steps[] = {
        {kVkRight, 504}, {kVkPeriod, 505}, {kVkPeriod, 506}, {kVkLeft, 206}, {kVkComma, 205},
        {kVkHome, 200},  {kVkComma, 199},  {kVkLeft, 0},     {kVkComma, 0},  {kVkPeriod, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE("to f" + std::to_string(step.frame));
        playerKey(step.key, false);
        EXPECT_TRUE(player.paused);
        EXPECT_FALSE(device.started);
        EXPECT_EQ(player.shownFrame, step.frame);
        EXPECT_EQ(passTime().frameIndex, step.frame);
        ASSERT_EQ(passTime().audioFrame, step.frame + 3);
        const int16_t* b = audioOutput().playbackBuffer + size_t(step.frame + 3) * kBlockBytes / 2;
        EXPECT_EQ(std::vector<int16_t>(b, b + kBlockBytes / 2), referenceBlock(step.frame + 3));
        EXPECT_EQ(std::string(window.title).rfind(statusOf(step.frame), 0), 0u) << window.title;
        EXPECT_NE(std::string(window.title).find("paused"), std::string::npos) << window.title;
        // Time passing runs no pass.
        const int64_t live = player.livePasses;
        counter.value += 30 * kTicksPerFrame;
        playerTick();
        EXPECT_EQ(player.livePasses, live);
    }
    playerKey(kVkSpace, false);
    EXPECT_TRUE(device.started);
    EXPECT_EQ(lastPlayBegin(), 2u * 735);
    passes.clear();
    nextFrame();
    nextFrame();
    ASSERT_EQ(passes.size(), 2u);
    for (int32_t k = 0; k < 2; ++k) {
        EXPECT_EQ(passes[k].frameIndex, 2 + k);
        EXPECT_EQ(passes[k].block, referenceBlock(5 + k));
    }
}

// The once-a-second figures are those of the frames played since play
// resumed or a seek ended: a pause of 5 s, or a seek that took 5 s, is no
// frame time.
TEST_F(PlayerTest, FrameTimesLeaveOutPausesAndSeeks) {
    loadEmpty();
    PlayerOptions o;
    o.verbose = true;
    ::testing::internal::CaptureStdout();
    start(o);
    firstTick();
    for (int i = 0; i < 90; ++i) nextFrame();
    playerKey(kVkSpace, false);
    counter.value += 5 * 60 * kTicksPerFrame;
    playerTick();
    playerKey(kVkSpace, false);
    for (int i = 0; i < 90; ++i) nextFrame();
    counter.value += 5 * 60 * kTicksPerFrame;  // as the seek's passes take it
    playerKey(kVkRight, false);
    for (int i = 0; i < 90; ++i) nextFrame();
    const std::string out = ::testing::internal::GetCapturedStdout();
    int lines = 0;
    for (size_t at = out.find("  frame "); at != std::string::npos; at = out.find("  frame ", at + 1)) {
        double ms = std::strtod(out.c_str() + at + 8, nullptr);
        EXPECT_GT(ms, 16.0) << out;
        EXPECT_LT(ms, 17.0) << out;
        ++lines;
    }
    EXPECT_GE(lines, 3) << out;
}

// --help (or -h) ends the reading: what follows it is not looked at, an
// error before it is still one.
TEST(PlayerOptions, HelpEndsTheReading) {
    const struct {
        std::vector<const char*> args;
        bool ok, help;
    } cases[] = {
        {{"--help"}, true, true},
        {{"-h"}, true, true},
        {{"song.fxp", "--from", "75", "-h"}, true, true},
        {{"--help", "--fast", "a.fxp", "b.fxp"}, true, true},
        {{"--fast", "--help"}, false, false},
        {{"song.fxp"}, true, false},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"fx"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(std::string(c.args[0]) + " ...");
        PlayerOptions o;
        std::string error;
        EXPECT_EQ(parsePlayerOptions(int(argv.size()), argv.data(), o, error), c.ok) << error;
        EXPECT_EQ(o.help, c.help);
    }
}
