/*
 * Runs fxStartup against a scripted platform and checks the order of its steps, its return code
 * and the audio calls. The fakes write their events through note() into the running test's log, so
 * one list shows how window, graphics, stream, clock, audio and cursor follow each other and where
 * a failed start stops. Message handling forms a loop of its own: scripted messages come first,
 * and whatever the window procedure posts while dispatching them is read afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/mainloop.h"
#include "app/options.h"
#include "app/startup.h"
#include "music/music.h"
#include "platform/memory_audio_device.h"
#include "platform/message_queue.h"
#include "platform/null_gfx.h"
#include "render/renderer.h"
#include "stream_builder.h"

namespace {

// Points at the running fixture's log from SetUp to TearDown. It is null outside that span, and
// note() does not check, so the fakes' logging methods may be called only during a test.
std::vector<std::string>* events = nullptr;
void note(const std::string& e) { events->push_back(e); }

struct LoggingWindow : platform::HeadlessWindow {
    std::vector<platform::Message> script;  // delivered by the first pump
    void setTitle(const char* text) override {
        HeadlessWindow::setTitle(text);
        note(std::string("title ") + text);
    }
    void messageBox(const char* text, const char* caption) override {
        note(std::string("box ") + text + "|" + caption);
    }
    void showCursor(bool show) override { note(show ? "cursor shown" : "cursor hidden"); }
    platform::MessageQueue posted;
    // Scripted messages go out before posted ones. A scripted close is thus dispatched first, the
    // window procedure posts a quit for it, and a later call finds that quit in the queue.
    bool peekMessage(platform::Message& m) override {
        if (script.empty()) return posted.take(m);
        m = script.front();
        script.erase(script.begin());
        return true;
    }
    void dispatchMessage(const platform::Message& m) override { platform::windowProcedure(posted, m); }
};

// Every read is 20 ms later than the one before.
struct SteppingCounter : platform::Counter {
    int64_t value = 0;
    bool hasFrequency = true;
    // The event is noted before the outcome is known, so "clock started" appears in the log even
    // when the timer fails.
    bool frequency(int64_t& f) override {
        note("clock started");
        f = hasFrequency ? 1000 : 0;
        return hasFrequency;
    }
    // At 1000 counts per second a step of 20 is 20 ms. Time moves with reads and not with the real
    // clock, which makes runs repeatable.
    int64_t now() override { return value += 20; }
};

// Owns everything it hands out: the factory methods return plain pointers to its members, so it
// must outlive the fxStartup call and any use of platform::mainWindow. The flags must be set
// before the start, since they are read as each part is requested.
struct ScriptedPlatform : PlatformFactory {
    bool windowFails = false;
    bool deviceFails = false;
    bool noStream = false;
    LoggingWindow window;
    SteppingCounter clock;
    platform::MemoryAudioDevice audio;
    std::unique_ptr<gfx::NullDevice> device = std::make_unique<gfx::NullDevice>();
    StreamBuilder stream;

    // A header, a loop start and an end are all the timeline these tests need.
    ScriptedPlatform() {
        stream.add(op::ProjectHeader);
        stream.add(op::LoopStart);
        stream.add(op::TimelineEnd);
    }
    platform::Window* createWindow() override {
        note("window");
        return windowFails ? nullptr : &window;
    }
    std::string windowError() override { return "no display here"; }
    void tellError(const std::string& text) override { note("told " + text); }
    gfx::Device* createGraphicsDevice(platform::Window&) override {
        note("graphics");
        return deviceFails ? nullptr : device.get();
    }
    platform::Counter* counter() override { return &clock; }
    platform::AudioDevice* openAudio() override {
        note("audio");
        return &audio;
    }
    EmbeddedStream projectStream() override {
        note("stream");
        // A null pointer with size zero is how a missing stream is reported.
        if (noStream) return {nullptr, 0};
        return {stream.bytes.data(), stream.bytes.size()};
    }
};

struct StartupTest : ::testing::Test {
    std::vector<std::string> log;
    // The renderer, music, clock and main window are globals, so they are reset here to keep one
    // test's start from showing in the next.
    void SetUp() override {
        events = &log;
        resetRenderer();
        resetMusic();
        resetClock(nullptr);
        platform::mainWindow = nullptr;
    }
    void TearDown() override {
        // The test's local ScriptedPlatform is already destroyed at this point, so the global
        // pointer to its window must not survive.
        platform::mainWindow = nullptr;
        resetRenderer();
        events = nullptr;
    }
};

}  // namespace

TEST_F(StartupTest, FailedDeviceSetUpStillStartsClockAndAudioThenEnds) {
    ScriptedPlatform p;
    p.deviceFails = true;
    EXPECT_EQ(fxStartup(p), 0);
    // The failure is shown in a box, and start-up then goes on to the stream, clock and audio
    // before it returns 0.
    const std::vector<std::string> expected = {
        "window", "graphics", "box device not created|dx11error", "stream", "clock started", "audio",
    };
    EXPECT_EQ(log, expected);  // no title: no pass ran; the cursor stays visible
    // These two calls come from opening the audio alone; the music start would add its own after
    // them.
    EXPECT_EQ(p.audio.calls, (std::vector<std::string>{"submit", "stop"}));
    EXPECT_EQ(platform::mainWindow, &p.window);
}

TEST_F(StartupTest, EarlyEndsSayWhatTheyMust) {
    // Each log ends at the step that failed: a missing window stops before graphics, a missing
    // stream before the clock, and a failed timer before audio.
    const struct {
        const char* name;
        bool windowFails, noStream, noFrequency;
        std::vector<std::string> log;
    } rows[] = {
        {"no window", true, false, false, {"window"}},
        {"no stream", false, true, false,
         {"window", "graphics", "stream", "box the project stream is missing|fx"}},
        {"no timer", false, false, true, {"window", "graphics", "stream", "clock started", "box timer fail|"}},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        // SetUp runs once per test, not per row, so the log has to be emptied by hand.
        log.clear();
        ScriptedPlatform p;
        p.windowFails = r.windowFails;
        p.noStream = r.noStream;
        p.clock.hasFrequency = !r.noFrequency;
        EXPECT_EQ(fxStartup(p), 0);
        EXPECT_EQ(log, r.log);
        EXPECT_TRUE(p.audio.calls.empty());
        // The row's platform goes out of scope here, and the next row must not start with a
        // pointer to its window.
        platform::mainWindow = nullptr;
    }
}

TEST_F(StartupTest, RunsTheLoopWithTheCursorHidden) {
    ScriptedPlatform p;
    p.window.script = {{platform::kMsgClose, 0, 0}};
    EXPECT_EQ(fxStartup(p), 0);
    // The close is taken in the first iteration; its tick is the first
    // frame: the one-time pass and the music start.
    const std::vector<std::string> expected = {
        "window", "graphics", "stream", "clock started", "audio", "cursor hidden", "title Precalcing 100%",
    };
    EXPECT_EQ(log, expected);
    // The first submit and stop belong to start-up, as in the failed-device test. The music start
    // then adds stop, flush, submit and start.
    EXPECT_EQ(p.audio.calls, (std::vector<std::string>{"submit", "stop", "stop", "flush", "submit", "start"}));
    // The loop ended on the quit posted for the scripted close, not on the close itself.
    EXPECT_EQ(lastMessage.message, platform::kMsgQuit);
    EXPECT_EQ(passTime().playing, 1);
}

// The bare presentation ends quietly without a window; with arguments the
// player tells why it cannot play and ends with 1.
TEST_F(StartupTest, WithoutAWindowOnlyTheAuthoringPlayerSaysWhy) {
    PlayerOptions authoring;
    authoring.width = 320;
    authoring.height = 180;
    const struct {
        const char* name;
        // Null stands for a start without arguments.
        const PlayerOptions* options;
        int code;
        std::vector<std::string> log;
    } rows[] = {
        {"bare", nullptr, 0, {"window"}},
        {"authoring", &authoring, 1,
         {"window", "told fx: no window could be made: no display here; without a display, make a video with fxtool video"}},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        log.clear();
        ScriptedPlatform p;
        p.windowFails = true;
        EXPECT_EQ(fxStartup(p, r.options), r.code);
        EXPECT_EQ(log, r.log);
        EXPECT_TRUE(p.audio.calls.empty());
    }
}
