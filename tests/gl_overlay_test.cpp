// The overlay on the headless GL device: ImGui's rectangles, text and clip
// rectangles land on the pixels ImGui puts them on, blended straight-alpha
// over the frame; hidden, it leaves a frame of the shipped stream as it
// was; shown, it is taken off after the present and the next frame is the
// one drawn without it.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/options.h"
#include "app/overlay.h"
#include "app/player.h"
#include "music/audio_output.h"
#include "music/music.h"
#include "music/random.h"
#include "platform/counter.h"
#include "platform/gl/gl_context.h"
#include "platform/memory_audio_device.h"
#include "platform/window.h"
#include "render/renderer.h"
#include "tests/test_devices.h"
#include "timeline/interpreter.h"
#include "timeline/stream.h"
#include "text/tool_stream.h"

namespace {

using Pixels = std::vector<uint8_t>;

// Four bytes per pixel, with the top row first. A failed read is only an EXPECT, so the test
// carries on with the buffer as it stands.
Pixels readBack(gfx::Device& dev, int w, int h) {
    Pixels px(size_t(w) * h * 4);
    EXPECT_TRUE(dev.readBackBuffer(px.data(), w, h));
    return px;
}

// No bounds check: x must be below w and y below the height. With w = 256, pixel (5, 5) starts at
// byte (5 * 256 + 5) * 4 = 5140.
const uint8_t* at(const Pixels& px, int w, int x, int y) { return &px[(size_t(y) * w + x) * 4]; }

}  // namespace

struct OverlayOn : ::testing::TestWithParam<DeviceKind> {};

TEST_P(OverlayOn, RectanglesTextAndClipsLandWhereImGuiPutsThem) {
    const int W = 256, H = 128;
    std::string error;
    std::unique_ptr<gfx::Device> dev(createTestDevice(GetParam(), W, H, &error));
    ASSERT_TRUE(dev) << error;

    // The frame underneath: opaque blue everywhere.
    const std::string flat = R"(
float4 VS(uint id : SV_VertexID) : SV_Position { return float4(id == 1 ? 3 : -1, id == 2 ? -3 : 1, 0.5, 1); }
float4 PS() : SV_Target { return float4(0, 0, 1, 1); }
)";
    gfx::ShaderCode vc = dev->compile(gfx::Stage::Vertex, flat.data(), flat.size(), &error);
    gfx::ShaderCode pc = dev->compile(gfx::Stage::Pixel, flat.data(), flat.size(), &error);
    ASSERT_TRUE(vc && pc) << error;
    gfx::RenderView bb = dev->createBackBufferView();
    dev->setRenderTarget(bb, 0);
    dev->setViewport(0, 0, W, H, 0, 1);
    dev->setRasterizerState(gfx::RasterizerDesc{});  // no culling
    dev->setShaders(dev->createVertexShader(vc), dev->createPixelShader(pc));
    // Vertices 0, 1 and 2 land at (-1, 1), (3, 1) and (-1, -3) in clip space, so one triangle
    // covers the whole target without a vertex buffer.
    dev->draw(3, 0);
    const Pixels before = readBack(*dev, W, H);
    ASSERT_EQ(at(before, W, 5, 5)[2], 255);

    // Declared after dev, so it is destroyed before the device it refers to.
    Overlay overlay(*dev);
    ASSERT_TRUE(overlay.ready()) << overlay.problem();
    // Coordinates are back buffer pixels from the top left. The white rectangle reaches past its
    // clip on all four sides, so a missing or shifted clip shows up in the probes.
    auto build = [] {
        ImDrawList* d = ImGui::GetForegroundDrawList();
        d->AddRectFilled(ImVec2(10, 10), ImVec2(50, 30), IM_COL32(255, 0, 0, 255));
        d->AddRectFilled(ImVec2(60, 10), ImVec2(100, 30), IM_COL32(0, 255, 0, 128));
        d->PushClipRect(ImVec2(120, 10), ImVec2(130, 30));
        d->AddRectFilled(ImVec2(110, 0), ImVec2(150, 40), IM_COL32(255, 255, 255, 255));
        d->PopClipRect();
        d->AddText(ImVec2(10, 60), IM_COL32(255, 255, 255, 255), "MMMM");
    };
    // The read-back has to come before afterPresent(), which puts the old picture back.
    overlay.frame(W, H, 0.0, build);
    const Pixels shown = readBack(*dev, W, H);

    struct Probe { const char* what; int x, y; int r, g, b; };
    // Right and bottom edges are exclusive: the red spans x 10 to 49, so 50 is already blue. Half
    // green has alpha 128, giving green 255 * 128 / 255 = 128 and leaving blue 255 * 127 / 255 =
    // 127.
    const Probe probes[] = {
        {"opaque red, top left corner", 10, 10, 255, 0, 0},
        {"opaque red, bottom right corner", 49, 29, 255, 0, 0},
        {"just right of the red", 50, 20, 0, 0, 255},
        {"just below the red", 20, 30, 0, 0, 255},
        {"half green over blue", 80, 20, 0, 128, 127},
        {"white inside its clip", 120, 10, 255, 255, 255},
        {"white inside its clip, far corner", 129, 29, 255, 255, 255},
        {"white cut off left of the clip", 119, 20, 0, 0, 255},
        {"white cut off right of the clip", 130, 20, 0, 0, 255},
        {"white cut off above the clip", 125, 9, 0, 0, 255},
        {"nothing drawn", 200, 100, 0, 0, 255},
    };
    for (const Probe& p : probes) {
        const uint8_t* px = at(shown, W, p.x, p.y);
        EXPECT_NEAR(px[0], p.r, 1) << p.what;
        EXPECT_NEAR(px[1], p.g, 1) << p.what;
        EXPECT_NEAR(px[2], p.b, 1) << p.what;
    }
    // The text: bright pixels within its line, none below it.
    int bright = 0, stray = 0;
    for (int y = 55; y < 100; ++y)
        for (int x = 5; x < 80; ++x) {
            // The background is pure blue, so red is 0 wherever no glyph was drawn and a bright
            // red channel means white text. The scan starts at y = 55, clear of the rectangles,
            // which end by y = 30.
            const bool lit = at(shown, W, x, y)[0] > 128;
            if (y >= 60 && y < 60 + 13) bright += lit;
            else stray += lit;
        }
    EXPECT_GT(bright, 40) << "the text's glyphs";
    EXPECT_EQ(stray, 0) << "lit pixels outside the text's line";

    overlay.afterPresent();
    // Compares every byte, alpha included, with no tolerance.
    EXPECT_EQ(readBack(*dev, W, H), before) << "the picture under the overlay is put back";
}

INSTANTIATE_TEST_SUITE_P(Devices, OverlayOn, ::testing::ValuesIn(testDevices()), deviceKindName);

namespace {

// begin() and end() may run several times in one test to compare separate runs. The player, engine
// and window pointer are globals, so end() has to clear them between runs.
struct ShippedFrames : ::testing::Test {
    static constexpr int W = 160, H = 90;
    platform::ManualCounter counter;
    platform::HeadlessWindow window;
    platform::MemoryAudioDevice audio;
    std::unique_ptr<gfx::Device> dev;

    // A fresh device and player: frames that read what earlier frames left
    // in the targets are compared between runs that drew the same frames.
    void begin() {
        std::string error;
        dev.reset(gfx::createHeadlessGLDevice(W, H, &error));
        ASSERT_TRUE(dev) << error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(readPlayerInput(FX_STREAM_PATH, bytes, error, nullptr)) << error;
        ASSERT_TRUE(loadProjectStream(bytes.data(), bytes.size(), &error)) << error;
        // The same seed in each run; with different random numbers the runs could not be compared
        // byte for byte.
        fxSrand(1);
        resetTimeline();
        resetRenderer();
        resetMusic();
        window.width = W;
        window.height = H;
        platform::mainWindow = &window;
        ASSERT_EQ(setupDevice(&window, dev.get()), 0);
        counter.ticksPerSecond = 600000;
        resetClock(&counter);
        ASSERT_TRUE(startClock());
        initAudio(&audio);
        PlayerOptions o;
        o.width = W;
        o.height = H;
        playerBegin(o);
        // Time moves only when the counter is changed by hand: 20000 of 600000 ticks per second is
        // 1/30 s.
        counter.value += 20000;
        playerTick();
        ASSERT_TRUE(player.started);
    }
    void TearDown() override { end(); }
    void end() {
        playerAttachOverlay(nullptr);
        playerOverlayBuild = nullptr;
        platform::mainWindow = nullptr;
        engine().renderSuppressDrawing = false;
        player = Player{};
        resetRenderer();
        resetClock(nullptr);
        initAudio(nullptr);
        // Last, because the renderer was handed this device as a raw pointer and has to be reset
        // first.
        dev.reset();
    }
    // Reads after the player has gone through its present, so an overlay drawn in that frame
    // should already be gone from the result.
    Pixels show(int32_t frame) {
        playerGoOn(frame, true);
        return readBack(*dev, W, H);
    }
};

// What the player's hook drew, read before the present.
Pixels* shownByHook = nullptr;
// The hook that readAfterOverlay replaced, kept so that it can still be called.
void (*playerHook)() = nullptr;
void readAfterOverlay() {
    // Runs first, so the overlay is on the picture when it is read. shownByHook must point at a
    // live buffer whenever a frame is shown with this hook installed.
    playerHook();
    *shownByHook = readBack(*renderer().device, ShippedFrames::W, ShippedFrames::H);
}

}  // namespace

TEST_F(ShippedFrames, HiddenOrTakenOffTheOverlayLeavesEveryFrameAsDrawnWithout) {
    const int32_t n = 1500;
    begin();
    // The initialisers run left to right, so the frames are drawn in rising order; the second run
    // has to draw the same four in the same order.
    const Pixels a0 = show(n), a1 = show(n + 1), a2 = show(n + 2), a3 = show(n + 3);
    end();
    // If the frames were equal, a stale picture would pass the comparisons below.
    ASSERT_NE(a0, a1) << "the frames move";
    bool varied = false;
    // Looks for one pixel whose red or green differs from the first pixel's.
    for (size_t i = 4; i < a1.size() && !varied; i += 4) varied = a1[i] != a1[0] || a1[i + 1] != a1[1];
    ASSERT_TRUE(varied) << "frame " << n + 1 << " is one colour: nothing to compare";

    begin();
    Overlay overlay(*dev);
    ASSERT_TRUE(overlay.ready()) << overlay.problem();
    playerAttachOverlay(&overlay);
    // Clipped to itself: a scissor rectangle left on would show in the
    // next frame.
    playerOverlayBuild = [] {
        ImDrawList* d = ImGui::GetForegroundDrawList();
        d->PushClipRect(ImVec2(10, 10), ImVec2(50, 30));
        d->AddRectFilled(ImVec2(0, 0), ImVec2(60, 40), IM_COL32(255, 0, 255, 200));
        d->PopClipRect();
    };
    Pixels shown;
    shownByHook = &shown;
    playerHook = engine().beforePresentHook;
    engine().beforePresentHook = readAfterOverlay;

    overlay.visible = false;
    EXPECT_EQ(show(n), a0) << "hidden: the frame is the frame";
    // The hook's own read matches too, so nothing was drawn and then removed.
    EXPECT_EQ(shown, a0);

    overlay.visible = true;
    EXPECT_EQ(show(n + 1), a1) << "the overlay is taken off after the present";
    ASSERT_EQ(shown.size(), a1.size());
    int changed = 0, outside = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Three bytes only: alpha is left out.
            const bool differs = std::memcmp(at(shown, W, x, y), at(a1, W, x, y), 3) != 0;
            const bool inRect = x >= 10 && x < 50 && y >= 10 && y < 30;
            if (inRect) changed += differs;
            else outside += differs;
        }
    // The clip leaves 40 * 20 = 800 pixels. Half is enough, since a pixel already close to the
    // overlay's colour may not change.
    EXPECT_GT(changed, 40 * 20 / 2) << "the overlay's rectangle was presented";
    EXPECT_EQ(outside, 0) << "pixels changed outside the overlay's rectangle";

    overlay.visible = false;
    EXPECT_EQ(show(n + 2), a2) << "the frame after one with the overlay";
    overlay.visible = true;
    EXPECT_EQ(show(n + 3), a3) << "and with the overlay again, taken off";
    shownByHook = nullptr;
    // The overlay is a local and dies before TearDown() calls end(), so it is detached here.
    playerAttachOverlay(nullptr);
}
