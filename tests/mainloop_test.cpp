#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/mainloop.h"
#include "platform/message_queue.h"
#include "music/audio_output.h"
#include "music/music.h"
#include "platform/memory_audio_device.h"
#include "render/renderer.h"
#include "stream_builder.h"

namespace {

using platform::Message;

// A window whose messages and Escape states are scripted per main-loop
// iteration, and which logs every call the loop makes on it.
struct ScriptedWindow : platform::HeadlessWindow {
    std::vector<std::string> log;
    // Iteration i (counted by escape queries) finds messages[i] waiting.
    std::vector<std::vector<Message>> messages;
    std::vector<int16_t> escape;
    int iteration = -1;
    std::deque<Message> waiting;
    platform::MessageQueue posted;  // what the window procedure posts

    int16_t escapeKeyState() override {
        ++iteration;
        log.push_back("escape");
        if (size_t(iteration) < messages.size())
            for (const Message& m : messages[iteration]) waiting.push_back(m);
        return size_t(iteration) < escape.size() ? escape[iteration] : 0;
    }
    bool peekMessage(Message& m) override {
        if (!waiting.empty()) {
            m = waiting.front();
            waiting.pop_front();
        } else if (!posted.take(m)) {
            log.push_back("peek none");
            return false;
        }
        log.push_back("peek " + std::to_string(m.message));
        return true;
    }
    void dispatchMessage(const Message& m) override {
        log.push_back("dispatch " + std::to_string(m.message));
        platform::windowProcedure(posted, m);
    }
};

ScriptedWindow* scripted = nullptr;
platform::ManualCounter* counter = nullptr;
int64_t tickStep = 0;  // counter ticks added by every frame tick

void scriptedTick() {
    scripted->log.push_back("tick");
    counter->value += tickStep;
}

struct MainLoopTest : ::testing::Test {
    ScriptedWindow window;
    platform::ManualCounter clockCounter;
    void SetUp() override {
        scripted = &window;
        counter = &clockCounter;
        tickStep = 0;
        platform::mainWindow = &window;
        clockCounter.ticksPerSecond = 1000;
        resetClock(&clockCounter);
        ASSERT_TRUE(startClock());
        lastMessage = Message{};
    }
    void TearDown() override { platform::mainWindow = nullptr; }
};

const Message keyA{platform::kMsgKeyDown, 0x41, 1};
const Message closeMsg{platform::kMsgClose, 0, 0};
const Message paint{0x000F, 0, 0};  // WM_PAINT

}  // namespace

TEST_F(MainLoopTest, CloseRunsOneMoreTickAndLeavesMessagesBehindTheQuit) {
    // The close posts the quit message, which comes after the paint still
    // waiting; the tick runs once more before the loop ends.
    window.messages = {{keyA}, {closeMsg, paint}, {keyA}};
    int code = runMainLoop(scriptedTick);
    const std::vector<std::string> expected = {
        "escape", "peek 256", "dispatch 256", "peek none", "tick",
        "escape", "peek 16", "dispatch 16", "peek 15", "dispatch 15", "peek 18", "tick",
    };
    EXPECT_EQ(window.log, expected);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(lastMessage.message, platform::kMsgQuit);
}

TEST_F(MainLoopTest, EscapeEndsTheLoopWithTheLastMessagesCode) {
    // Any nonzero key state ends the loop, the lowest bit alone too; the
    // exit code is whatever the last retrieved message carried.
    const struct { int16_t state; int iterations; } rows[] = {
        {0x0001, 1}, {int16_t(0x8000), 2}, {int16_t(0x8001), 3},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.state);
        SetUp();
        window.log.clear();
        window.iteration = -1;
        window.messages = {{keyA}};
        window.escape.assign(size_t(r.iterations), 0);
        window.escape.push_back(r.state);
        int code = runMainLoop(scriptedTick);
        EXPECT_EQ(code, 0x41);
        EXPECT_EQ(window.iteration, r.iterations);
        EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "tick"), r.iterations);
        EXPECT_EQ(window.log.back(), "escape");  // no pump, no tick after the key
    }
}

TEST_F(MainLoopTest, ExitCodeIsTheQuitMessagesParameterOrZero) {
    window.messages = {{{platform::kMsgQuit, 7, 0}}};
    EXPECT_EQ(runMainLoop(scriptedTick), 7);

    // Nothing ever retrieved: the zero-filled record gives 0.
    SetUp();
    window.iteration = -1;
    window.messages.clear();
    window.escape = {0, 0, 1};
    EXPECT_EQ(runMainLoop(scriptedTick), 0);
}

TEST_F(MainLoopTest, RunsStrictlyBefore135Seconds) {
    // 134.999 s lets one more iteration run; the tick moves the clock to
    // exactly 135.000 s, which ends the loop.
    clockCounter.value = 134999;
    tickStep = 1;
    EXPECT_EQ(runMainLoop(scriptedTick), 0);
    EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "tick"), 1);
    EXPECT_EQ(window.iteration, 1);
}

TEST_F(MainLoopTest, ClockThatIsNotANumberEndsTheLoop) {
    frameClock().ticksPerMs = 0;  // 0 / 0 at the start value
    ASSERT_TRUE(std::isnan(clockNowMs()));
    runMainLoop(scriptedTick);
    EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "tick"), 0);
}

TEST(MessageQueue, QuitComesAfterPostedMessagesAndOnlyOnce) {
    platform::MessageQueue q;
    platform::windowProcedure(q, closeMsg);
    platform::windowProcedure(q, closeMsg);
    platform::windowProcedure(q, {0x0002, 0, 0});  // WM_DESTROY: default processing only
    q.post(keyA);
    Message m;
    ASSERT_TRUE(q.take(m));
    EXPECT_EQ(m.message, platform::kMsgKeyDown);
    ASSERT_TRUE(q.take(m));
    EXPECT_EQ(m.message, platform::kMsgQuit);
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_FALSE(q.take(m));
}

TEST(AsyncKeyState, DownBitAndPressedSinceLastQuery) {
    platform::AsyncKeyState k;
    EXPECT_EQ(k.query(), 0);
    k.keyDown();
    EXPECT_EQ(uint16_t(k.query()), 0x8001);
    EXPECT_EQ(uint16_t(k.query()), 0x8000);
    k.keyUp();
    EXPECT_EQ(k.query(), 0);
    k.keyDown();
    k.keyUp();  // pressed and released between two queries
    EXPECT_EQ(k.query(), 1);
    EXPECT_EQ(k.query(), 0);
}

// --- the frame tick -------------------------------------------------------

namespace {

// A counter whose successive reads come from a script (the last value
// repeats), so a test can place the reading a pass takes inside a tick.
struct ScriptedCounter : platform::Counter {
    std::deque<int64_t> reads;
    int64_t last = 0;
    bool frequency(int64_t& f) override {
        f = 60000;  // 60 ticks per ms: 1000 ticks are 16.666666666666668 ms
        return true;
    }
    int64_t now() override {
        if (!reads.empty()) {
            last = reads.front();
            reads.pop_front();
        }
        return last;
    }
};

int passes = 0;
void countPasses(const uint8_t* record, DispatchBy by) {
    if (by == DispatchBy::Runner && record[0] == op::LoopStart) ++passes;
}

struct FrameTickTest : ::testing::Test {
    ScriptedCounter counter;
    platform::HeadlessWindow window;
    void SetUp() override {
        StreamBuilder b;
        b.add(op::LoopStart);
        b.add(op::TimelineEnd);
        b.load();
        platform::mainWindow = &window;
        resetRenderer();
        resetClock(&counter);
        counter.reads = {0};
        ASSERT_TRUE(startClock());
        // The music start belongs to its own tests; here the tick paces passes.
        frameClock().musicStarted = true;
        passes = 0;
        engine().dispatchHook = countPasses;
    }
    void TearDown() override {
        engine().dispatchHook = nullptr;
        platform::mainWindow = nullptr;
    }
    // One tick with the clock at `ticks`; true when it ran a pass.
    bool tickAt(int64_t ticks) {
        counter.reads = {ticks};
        int before = passes;
        frameTick();
        return passes > before;
    }
};

}  // namespace

TEST_F(FrameTickTest, BeforeTheMusicTicksAreAtLeastOneFrameApart) {
    EXPECT_EQ(frameClock().ticksPerMs, 60.0);
    const struct { int64_t ticks; bool runs; } rows[] = {
        {999, false},   // 16.65 ms
        {1000, true},   // exactly 16.666666666666668 ms
        {1999, false},  // 16.65 ms after the last tick
        {2000, true},
        {2000, false},
        {5000, true},   // late: no catching up, the next one counts from here
        {5999, false},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.ticks);
        EXPECT_EQ(tickAt(r.ticks), r.runs);
        // Before the music, every pass is at frame 0 whatever the clock says.
        EXPECT_EQ(passTime().frameTime, 0.0);
        EXPECT_EQ(passTime().audioFrame, 0);
    }
    EXPECT_EQ(frameClock().lastTickTime, 5000 / 60.0);
}

TEST_F(FrameTickTest, PlayingTicksOnEveryChangeOfTheFrameNumber) {
    passTime().playing = 1;
    passTime().lookahead = 3;
    frameClock().lastTickFrame = 5;
    const struct { int64_t ticks; bool runs; int frame; } rows[] = {
        {5500, false, 5},  // frame 5.5: unchanged
        {5999, false, 5},
        {6000, true, 6},
        {4000, true, 4},   // downwards counts as a change
        {4500, false, 4},
        {9000, true, 9},   // a jump: frames 5 to 8 are never passed
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.ticks);
        EXPECT_EQ(tickAt(r.ticks), r.runs);
        EXPECT_EQ(frameClock().lastTickFrame, r.frame);
        if (!r.runs) continue;
        EXPECT_EQ(passTime().frameIndex, r.frame);
        EXPECT_EQ(passTime().audioFrame, r.frame + 3);
    }
}

TEST_F(FrameTickTest, AnyOtherPlayingValueClosesTheGate) {
    passTime().playing = 2;
    EXPECT_FALSE(tickAt(100000));
    EXPECT_EQ(frameClock().lastTickTime, 0.0);
}

TEST_F(FrameTickTest, OriginPassIsJustBeforeFrameZero) {
    // The first tick has run and the music start has asked for a new origin.
    frameClock().lastTickTime = 1000 / 60.0;
    frameClock().lastTickFrame = 0;
    passTime().playing = 1;
    passTime().lookahead = 3;
    passTime().resetOrigin = true;

    // Next tick at 40 ms: frame 2 against the old origin, so it runs; its
    // pass reads the clock again a moment later (40.5 ms) for the origin.
    counter.reads = {2400, 2430};
    frameTick();
    EXPECT_EQ(passes, 1);
    EXPECT_FALSE(passTime().resetOrigin);
    EXPECT_EQ(frameClock().clockOrigin, 40.5);
    EXPECT_LT(passTime().frameTime, 0.0);
    EXPECT_EQ(passTime().frameIndex, -1);
    EXPECT_EQ(passTime().audioFrame, 2);

    // At once the frame number is 0 (it was 2): the next tick runs.
    EXPECT_TRUE(tickAt(2460));
    EXPECT_EQ(passTime().frameIndex, 0);
    EXPECT_EQ(passTime().audioFrame, 3);
    EXPECT_FALSE(tickAt(2480));
    EXPECT_TRUE(tickAt(2430 + 1020));
    EXPECT_EQ(passTime().frameIndex, 1);
    EXPECT_EQ(passTime().audioFrame, 4);
}

TEST(FrameTimes, FloorForTheIndexTruncationForTheBlock) {
    const struct { double frameTime; int index, block; } rows[] = {
        {-0.25, -1, 2}, {0.0, 0, 3}, {2.75, 2, 5}, {-3.5, -4, 0}, {-4.0, -4, -1},
    };
    platform::ManualCounter c;
    for (auto& r : rows) {
        SCOPED_TRACE(r.frameTime);
        resetClock(&c);
        frameClock().virtualTime = true;
        passTime().playing = 1;
        passTime().lookahead = 3;
        frameClock().virtualFrameTime = r.frameTime;
        updateFrameTimes();
        EXPECT_EQ(passTime().frameIndex, r.index);
        EXPECT_EQ(passTime().audioFrame, r.block);
    }
}

TEST(StartClock, CounterWithoutFrequencySaysTimerFail) {
    static std::vector<std::string> boxes;
    boxes.clear();
    platform::HeadlessWindow window;
    window.onMessageBox = [](const char* text, const char* caption) {
        boxes.push_back(std::string(text) + "|" + caption);
    };
    platform::mainWindow = &window;
    platform::ManualCounter c;
    for (bool reportsFailure : {true, false}) {
        c.hasFrequency = !reportsFailure;
        c.ticksPerSecond = 0;
        resetClock(&c);
        EXPECT_FALSE(startClock());
    }
    c.hasFrequency = true;
    c.ticksPerSecond = 1000;
    resetClock(&c);
    EXPECT_TRUE(startClock());
    EXPECT_EQ(boxes, (std::vector<std::string>{"timer fail|", "timer fail|"}));
    platform::mainWindow = nullptr;
}

namespace {
struct PassTimes { double frameTime; int32_t frameIndex, audioFrame, lookahead, playing; };
std::vector<PassTimes> passTimes;
void recordPass(const uint8_t* record, DispatchBy by) {
    if (by == DispatchBy::Runner && record[0] == op::LoopStart) {
        const PassTime& c = passTime();
        passTimes.push_back({c.frameTime, c.frameIndex, c.audioFrame, c.lookahead, c.playing});
    }
}
}  // namespace

TEST(FrameTickStart, FirstTickPrimesAtFrameZeroThenTheOriginPassFollows) {
    StreamBuilder b;
    b.add(op::ProjectHeader);
    b.add(op::LoopStart);
    b.add(op::TimelineEnd);
    b.load();
    resetRenderer();
    resetMusic();
    ScriptedCounter counter;
    resetClock(&counter);
    counter.reads = {0};
    ASSERT_TRUE(startClock());
    platform::MemoryAudioDevice device;
    initAudio(&device);
    passTimes.clear();
    engine().dispatchHook = recordPass;

    counter.reads = {999};
    frameTick();  // 16.65 ms: not yet
    EXPECT_TRUE(passTimes.empty());
    counter.reads = {1000};
    frameTick();  // the one-time pass, then the music start's four
    counter.reads = {2400, 2430};
    frameTick();  // the origin pass
    counter.reads = {2460};
    frameTick();  // frame 0
    engine().dispatchHook = nullptr;

    const std::vector<std::vector<double>> expected = {
        // frameTime, frameIndex, audioFrame, lookahead, playing
        {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 1, 1, 0}, {0, 0, 2, 2, 0}, {0, 0, 3, 3, 0},
        {(40.0 - 40.5) * 0.06, -1, 2, 3, 1}, {(41.0 - 40.5) * 0.06, 0, 3, 3, 1},
    };
    ASSERT_EQ(passTimes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(passTimes[i].frameTime, expected[i][0]);
        EXPECT_EQ(passTimes[i].frameIndex, expected[i][1]);
        EXPECT_EQ(passTimes[i].audioFrame, expected[i][2]);
        EXPECT_EQ(passTimes[i].lookahead, expected[i][3]);
        EXPECT_EQ(passTimes[i].playing, expected[i][4]);
    }
    EXPECT_TRUE(device.started);
    EXPECT_EQ(frameClock().clockOrigin, 40.5);
}
