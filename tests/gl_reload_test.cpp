// Reload on save with the shipped project on the GL device: a shader edit
// recompiles that shader in place and nothing else; an edit of the shared
// block reaches all six mesh texts; a broken edit leaves the last good
// version and a fix takes over; a music edit plays on from the same moment
// and compiles nothing; the loop's snapshot gets the new Shader bytes; an
// input that becomes a FIFO is refused at once, and hostile bytes in an
// error reach neither standard error nor the title raw.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/temp_name.h"
#include "app/clock.h"
#include "app/options.h"
#include "app/player.h"
#include "app/reload.h"
#include "fifo_support.h"
#include "music/audio_output.h"
#include "music/music.h"
#include "music/random.h"
#include "platform/gl/gl_context.h"
#include "platform/memory_audio_device.h"
#include "platform/window.h"
#include "render/renderer.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "timeline/stream.h"
#include "text/tool_stream.h"

namespace {

namespace fs = std::filesystem;
constexpr int64_t kTicksPerFrame = 10000;

std::string readText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
void writeText(const fs::path& p, const std::string& t) { std::ofstream(p, std::ios::binary) << t; }
// As editors save: a temporary file renamed over the original.
void saveByRename(const fs::path& p, const std::string& t) {
    writeText(p.string() + ".tmp~", t);
    fs::rename(p.string() + ".tmp~", p);
}
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

struct ReloadTest : ::testing::Test {
    platform::ManualCounter counter;
    platform::HeadlessWindow window;
    platform::MemoryAudioDevice audio;
    std::unique_ptr<gfx::Device> dev;
    fs::path dir;

    void SetUp() override {
        // One folder per test and process: ctest runs the tests in parallel
        // processes, and two builds' tests may run at once.
        dir = fs::temp_directory_path() /
              uniqueTempName(std::string("fx_reload_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy(fs::path(FX_SOURCE_DIR) / "project", dir, fs::copy_options::recursive);
        std::string error;
        dev.reset(gfx::createHeadlessGLDevice(64, 36, &error));
        ASSERT_TRUE(dev) << error;
    }
    void TearDown() override {
        watchEnd();
        platform::mainWindow = nullptr;
        engine().renderSuppressDrawing = false;
        engine().dispatchHook = nullptr;
        player = Player{};
        resetRenderer();
        resetClock(nullptr);
        initAudio(nullptr);
        dev.reset();
        fs::remove_all(dir);
    }
    void start(const PlayerOptions& o) {
        std::vector<uint8_t> bytes;
        AssemblySources sources;
        std::string error;
        std::string input = (dir / "fx.fxp").string();
        ASSERT_TRUE(readPlayerInput(input.c_str(), bytes, error, &sources)) << error;
        ASSERT_TRUE(loadProjectStream(bytes.data(), bytes.size(), &error)) << error;
        fxSrand(1);
        resetTimeline();
        resetRenderer();
        resetMusic();
        platform::mainWindow = &window;
        ASSERT_EQ(setupDevice(&window, dev.get()), 0);
        counter.ticksPerSecond = 600000;
        counter.value = 0;
        resetClock(&counter);
        ASSERT_TRUE(startClock());
        initAudio(&audio);
        PlayerOptions withInput = o;
        withInput.input = nullptr;
        withInput.watch = true;
        playerBegin(withInput);
        watchBegin(input.c_str(), bytes, sources, &readPlayerInput);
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
        }
    }
    // The slot of the record named `name`: the precalc block compiles the
    // Shader records in stream order.
    int slotOf(const char* name) {
        int k = 0;
        for (const uint8_t* r = streamBase(); r[0] != 0; r += OpTable[r[0]].recordSize)
            if (r[0] == op::Shader) {
                if (std::strncmp(reinterpret_cast<const char*>(r + ShaderRec::name), name, ShaderRec::nameSize) == 0)
                    return k;
                ++k;
            }
        return -1;
    }
    std::string recordText(const char* name) {
        for (const uint8_t* r = streamBase(); r[0] != 0; r += OpTable[r[0]].recordSize)
            if (r[0] == op::Shader &&
                std::strncmp(reinterpret_cast<const char*>(r + ShaderRec::name), name, ShaderRec::nameSize) == 0)
                return reinterpret_cast<const char*>(r + ShaderRec::source);
        return "";
    }
    // Runs the player's loop share until `reported` failures have been told
    // (20 s at most).
    bool waitForReport(int reported) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            watchTick();
            if (reloadStats().reported == reported) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Runs the player's loop share until a reload has happened (20 s at most).
    bool waitForReload(int reloadsBefore, int failuresBefore) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            watchTick();
            const ReloadStats& s = reloadStats();
            if (s.reloads != reloadsBefore || s.failures != failuresBefore) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

const char* kMeshes[] = {"moto", "land", "gear", "chain", "scull", "land2"};

}  // namespace

TEST_F(ReloadTest, ShaderEditsRecompileInPlaceAndABrokenOneLeavesTheLastGoodVersion) {
    PlayerOptions o;
    o.hasLoop = true;
    o.loopStart = 120;
    o.loopEnd = 150;
    start(o);
    frames(10);
    const int moto = slotOf("moto"), land = slotOf("land");
    ASSERT_GE(moto, 0);
    gfx::VertexShader motoVs = renderer().shaderSlots[moto].vertexShader;
    gfx::VertexShader landVs = renderer().shaderSlots[land].vertexShader;
    ASSERT_NE(motoVs, 0u);
    const size_t submits = audio.submits.size();
    const int32_t shown = player.shownFrame;
    const std::string input = (dir / "fx.fxp").string();
    ::testing::internal::CaptureStderr();

    // The moto text's own lines, saved as editors save.
    fs::path body = dir / "shaders" / "moto-body.hlsli";
    const std::string good = readText(body);
    saveByRename(body, replaced(good, "float3 wheel(float2 uv)", "float3 wheel(float2 uv)  // edited"));
    ASSERT_TRUE(waitForReload(0, 0));
    EXPECT_EQ(reloadStats().last, ReloadOutcome::Shaders);
    EXPECT_EQ(reloadStats().compiled, 1);
    EXPECT_NE(renderer().shaderSlots[moto].vertexShader, motoVs);
    EXPECT_EQ(renderer().shaderSlots[land].vertexShader, landVs);
    EXPECT_NE(recordText("moto").find("// edited"), std::string::npos);
    // Nothing else moved: no seek, the voice untouched, the next pass next.
    EXPECT_EQ(audio.submits.size(), submits);
    EXPECT_EQ(player.shownFrame, shown);
    frames(1);
    EXPECT_EQ(passTime().frameIndex, shown + 1);

    // Broken: the last good version stays, the error names the part file's line.
    const int brokenLine = 5;  // "{" of wheel, in moto-body.hlsli
    motoVs = renderer().shaderSlots[moto].vertexShader;
    std::string edited = readText(body);
    std::string broken = replaced(edited, "float3 wheel(float2 uv)  // edited\n{", "float3 wheel(float2 uv)  // edited\n{ nonsense here;");
    writeText(body, broken);
    std::string error;
    EXPECT_EQ(reloadInput(&error), ReloadOutcome::Failed);
    EXPECT_NE(error.find("moto-body.hlsli:" + std::to_string(brokenLine) + ": shader moto"), std::string::npos)
        << error;
    EXPECT_EQ(renderer().shaderSlots[moto].vertexShader, motoVs);
    EXPECT_NE(recordText("moto").find("// edited"), std::string::npos);
    EXPECT_EQ(recordText("moto").find("nonsense"), std::string::npos);
    // The loop's restart puts back the snapshot at A: its stream bytes have
    // the last good text, not the broken one, not the first one.
    frames(40);
    EXPECT_GE(player.restarts, 1);
    EXPECT_NE(recordText("moto").find("// edited"), std::string::npos);
    EXPECT_EQ(recordText("moto").find("nonsense"), std::string::npos);

    // The fix takes over.
    writeText(body, good);
    EXPECT_EQ(reloadInput(&error), ReloadOutcome::Shaders);
    EXPECT_TRUE(reloadStats().error.empty());
    EXPECT_EQ(recordText("moto").find("// edited"), std::string::npos);

    // The shared block, once in the project, reaches all six texts.
    fs::path common = dir / "shaders" / "mesh-common.hlsli";
    writeText(common, "// shared edit\n" + readText(common));
    EXPECT_EQ(reloadInput(&error), ReloadOutcome::Shaders) << error;
    EXPECT_EQ(reloadStats().compiled, 6);
    for (const char* m : kMeshes) EXPECT_NE(recordText(m).find("// shared edit"), std::string::npos) << m;
    EXPECT_EQ(recordText("test").find("// shared edit"), std::string::npos);
    // Every save taken says so, one line each; the failure was not told
    // (no watch tick after it), so nothing else.
    const std::string taken = "fx: " + input + ": reloaded (1 shader compiled)\n";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              taken + taken + "fx: " + input + ": reloaded (6 shaders compiled)\n");

    // A project text that does not assemble: file:line:column, nothing changes.
    fs::path fxp = dir / "fx.fxp";
    const std::string text = readText(fxp);
    writeText(fxp, replaced(text, "name=\"snare\" volume=185", "name=\"snare\" volume=1850"));
    EXPECT_EQ(reloadInput(&error), ReloadOutcome::Failed);
    EXPECT_NE(error.find("fx.fxp:"), std::string::npos) << error;
    EXPECT_NE(error.find("Channel volume needs"), std::string::npos) << error;
}

TEST_F(ReloadTest, AMusicEditPlaysOnFromTheSameMomentAndCompilesNothing) {
    PlayerOptions o;
    o.hasFrom = true;
    o.fromFrame = 200;
    start(o);
    frames(20);
    const int moto = slotOf("moto");
    gfx::VertexShader motoVs = renderer().shaderSlots[moto].vertexShader;
    const int32_t moment = playerMoment();
    fs::path fxp = dir / "fx.fxp";
    saveByRename(fxp, replaced(readText(fxp), "name=\"snare\" volume=185", "name=\"snare\" volume=160"));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(waitForReload(0, 0));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "fx: " + fxp.string() + ": reloaded (the new stream from the same moment)\n");
    EXPECT_EQ(reloadStats().last, ReloadOutcome::Rebuilt) << reloadStats().error;
    EXPECT_EQ(reloadStats().compiled, 0);
    EXPECT_EQ(renderer().shaderSlots[moto].vertexShader, motoVs);
    // The voice starts at the moment's block and the next pass is the moment's.
    EXPECT_EQ(audio.submits.back().playBegin, uint32_t(moment) * 735);
    frames(1);
    EXPECT_EQ(passTime().frameIndex, moment);
    EXPECT_EQ(player.snapshots.count(0), 1u);

    // Paused, a save draws the paused moment and stays paused.
    playerKey(kVkSpace, false);
    ASSERT_TRUE(player.paused);
    const int32_t pausedAt = player.shownFrame;
    fs::path body = dir / "shaders" / "gear-body.hlsli";
    writeText(body, readText(body) + "// paused edit\n");
    std::string error;
    EXPECT_EQ(reloadInput(&error), ReloadOutcome::Shaders) << error;
    EXPECT_TRUE(player.paused);
    EXPECT_EQ(player.shownFrame, pausedAt);
    EXPECT_EQ(passTime().frameIndex, pausedAt);
    EXPECT_FALSE(audio.started);
}

TEST_F(ReloadTest, AnInputTurnedIntoAFifoIsRefusedAtOnceAndAGoodFileTakesOver) {
    PlayerOptions o;
    o.width = 64;
    o.height = 36;
    start(o);
    frames(5);
    const fs::path fxp = dir / "fx.fxp", good = dir / "fx.fxp.good";
    const std::string input = fxp.string();
    ::testing::internal::CaptureStderr();

    // Replaced by a FIFO: read without waiting for a writer, and refused.
    fs::rename(fxp, good);
    ASSERT_TRUE(makeFifo(input));
    {
        FifoGuard guard(input, std::chrono::seconds(10));
        ASSERT_TRUE(waitForReload(0, 0));
        EXPECT_FALSE(guard.fired) << "the reload waited on the FIFO";
    }
    EXPECT_EQ(reloadStats().last, ReloadOutcome::Failed);
    EXPECT_EQ(reloadStats().error, input + " is now a FIFO; the last good version keeps playing");
    ASSERT_TRUE(waitForReport(1));
    EXPECT_NE(std::string(window.title).find("|  " + input + " is now a FIFO"), std::string::npos) << window.title;
    const int64_t passes = player.livePasses;
    frames(3);
    EXPECT_EQ(player.livePasses, passes + 3);  // the last good version plays on

    // A text whose error quotes bytes that would steer a terminal and are
    // no UTF-8: escaped on standard error and in the title.
    fs::remove(fxp);
    saveByRename(fxp, "Pro\xff\x1b]0;owned\x07\n" + readText(good));
    ASSERT_TRUE(waitForReload(0, 1));
    ASSERT_TRUE(waitForReport(2));
    const std::string quoted = "unknown op 'Pro\\xff\\x1b]0;owned\\x07'";
    EXPECT_NE(std::string(window.title).find(input + ":1:1: " + quoted), std::string::npos) << window.title;

    // The good file back: taken at that save.
    saveByRename(fxp, readText(good));
    ASSERT_TRUE(waitForReload(0, 2));
    EXPECT_EQ(reloadStats().reloads, 1);
    EXPECT_TRUE(reloadStats().error.empty());
    EXPECT_TRUE(player.problem.empty());
    EXPECT_EQ(std::string(window.title).find('|'), std::string::npos) << window.title;

    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("fx: " + input + " is now a FIFO; the last good version keeps playing\n"), std::string::npos)
        << said;
    EXPECT_NE(said.find("fx: " + input + ":1:1: " + quoted + "\n"), std::string::npos) << said;
    EXPECT_NE(said.find("fx: " + input + ": reloaded (the same as the version playing)\n"), std::string::npos) << said;
    for (char c : said) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
}
