// The overlay panel built in a headless ImGui context (a font atlas and a
// display size, no renderer), driven by mouse input: what a click, a drag,
// a right-click and the M and S buttons ask of the player.
#include <gtest/gtest.h>

#include <imgui.h>

#include <functional>

#include "app/overlay_panel.h"

namespace {

struct PanelTest : ::testing::Test {
    OverlayPanel panel;
    ImGuiContext* context = nullptr;

    void SetUp() override {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(960, 540);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        panel.timeline.channels = {{0, "drums", {{0, 0, 60, 300}}}, {1, "bass", {{0, 0, 120, 480}}}};
        panel.timeline.scenes = {{0, "intro", true, 0, 300}, {1, "main", true, 300, 600}};
        panel.timeline.cameraKeys = {0, 200, 450};
        panel.timeline.lastFrame = 600;
        panel.moment = 150;
        frame();  // the first frame lays the panel out
    }
    void TearDown() override { ImGui::DestroyContext(context); }

    // One frame with the mouse at (x, y), its left or right button down.
    void frame(float x = -1, float y = -1, bool left = false, bool right = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        io.MousePos = ImVec2(x, y);
        io.MouseDown[0] = left;
        io.MouseDown[1] = right;
        ImGui::NewFrame();
        buildOverlayPanel(panel);
        ImGui::Render();
    }
    void click(float x, float y, bool right = false) {
        frame(x, y);
        frame(x, y, !right, right);
        frame(x, y);
    }
    float xOfFrame(int32_t f) const { return panel.layout.view.xOf(f); }
    float stripY() const { return panel.layout.strip.cy(); }
};

}  // namespace

TEST_F(PanelTest, LaysTheStripAlongTheBottom) {
    const PanelLayout& L = panel.layout;
    EXPECT_GT(L.strip.y0, 540 / 2);
    EXPECT_LE(L.strip.y1, 540);
    EXPECT_EQ(L.view.first, 0);
    EXPECT_EQ(L.view.last, 600);
    EXPECT_FLOAT_EQ(L.view.x0, L.strip.x0);
    ASSERT_EQ(L.mute.size(), 2u);
    ASSERT_EQ(L.solo.size(), 2u);
    EXPECT_LT(L.mute[0].x1, L.strip.x0);  // the buttons are left of the strip
    EXPECT_FALSE(L.errorShown);
    EXPECT_FALSE(L.keysShown);
}

TEST_F(PanelTest, ClickSeeksDragLoopsRightClickEndsTheLoop) {
    click(xOfFrame(400), stripY());
    EXPECT_TRUE(panel.requests.seek);
    EXPECT_NEAR(panel.requests.seekFrame, 400, 2);
    EXPECT_FALSE(panel.requests.setLoop);
    panel.requests = {};

    frame(xOfFrame(100), stripY());
    frame(xOfFrame(100), stripY(), true);
    for (int32_t f = 120; f <= 240; f += 40) frame(xOfFrame(f), stripY(), true);
    EXPECT_TRUE(panel.dragging);
    EXPECT_FALSE(panel.requests.any());  // nothing until the button is let go
    frame(xOfFrame(240), stripY());
    EXPECT_FALSE(panel.dragging);
    EXPECT_TRUE(panel.requests.setLoop);
    EXPECT_FALSE(panel.requests.seek);
    EXPECT_NEAR(panel.requests.loopStart, 100, 2);
    EXPECT_NEAR(panel.requests.loopEnd, 241, 2);
    panel.requests = {};

    click(xOfFrame(300), stripY(), true);
    EXPECT_TRUE(panel.requests.clearLoop);
    EXPECT_FALSE(panel.requests.seek);
}

TEST_F(PanelTest, MuteAndSoloButtonsAskForTheListening) {
    const PanelRect m = panel.layout.mute[1], s = panel.layout.solo[0];
    click(m.cx(), m.cy());
    ASSERT_TRUE(panel.requests.listen);
    EXPECT_TRUE(panel.requests.listening.mute[1]);
    EXPECT_FALSE(panel.requests.listening.mute[0]);
    // A second request before the player took the first builds on it.
    click(s.cx(), s.cy());
    EXPECT_TRUE(panel.requests.listening.mute[1]);
    EXPECT_TRUE(panel.requests.listening.solo[0]);
    EXPECT_FALSE(panel.requests.seek);
}

TEST_F(PanelTest, ShowsTheErrorAndTheKeysWhenThereAreAny) {
    panel.problem = "song.fxp:12: shader out did not compile: ERROR: 0:3: \x1b[31m";
    panel.showKeys = true;
    frame();
    EXPECT_TRUE(panel.layout.errorShown);
    EXPECT_TRUE(panel.layout.keysShown);
    panel.problem.clear();
    panel.showKeys = false;
    frame();
    EXPECT_FALSE(panel.layout.errorShown);
    EXPECT_FALSE(panel.layout.keysShown);
}
