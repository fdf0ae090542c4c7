// The overlay's input: window messages into ImGui, and whether ImGui takes
// them (a click on the panel is the panel's, not the player's). On the null
// device: nothing is drawn, ImGui runs all the same.
#include <gtest/gtest.h>

#include <imgui.h>

#include <vector>

#include "app/overlay.h"
#include "platform/null_gfx.h"
#include "render_fake_device.h"

namespace {

// A window of known place and size, with a text field and a button.
void panel() {
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::SetNextWindowSize(ImVec2(200, 100));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoMove);
    static char text[32] = "";
    ImGui::InputText("##text", text, sizeof text);
    ImGui::End();
}

platform::Message msg(uint32_t id, uint64_t w, int64_t l) { return {id, w, l}; }
platform::Message at(uint32_t id, int x, int y) { return {id, 0, platform::pointParam(x, y)}; }

}  // namespace

TEST(Overlay, TakesTheMouseOverItsWindowsOnlyAndNothingWhileHidden) {
    gfx::NullDevice dev;
    Overlay overlay(dev);
    ASSERT_TRUE(overlay.ready()) << overlay.problem();
    double t = 0;
    auto frame = [&] { overlay.frame(640, 360, t += 1.0 / 60, panel); };

    struct Case { const char* what; platform::Message m; bool taken; };
    frame();
    overlay.message(at(platform::kMsgMouseMove, 50, 50));
    frame();  // ImGui learns where the mouse is in the frame after the move
    const Case over[] = {
        {"move over the panel", at(platform::kMsgMouseMove, 60, 60), true},
        {"press over the panel", at(platform::kMsgLButtonDown, 60, 60), true},
        {"release over the panel", at(platform::kMsgLButtonUp, 60, 60), true},
        {"wheel over the panel", msg(platform::kMsgMouseWheel, uint64_t(120) << 16, 0), true},
        {"a key while no field is active", msg(platform::kMsgKeyDown, 'A', 1), false},
        {"a message the overlay does not read", msg(platform::kMsgClose, 0, 0), false},
    };
    for (const Case& c : over) EXPECT_EQ(overlay.message(c.m), c.taken) << c.what;

    overlay.message(at(platform::kMsgMouseMove, 500, 300));
    frame();
    EXPECT_FALSE(overlay.message(at(platform::kMsgLButtonDown, 500, 300))) << "a click beside the panel";
    overlay.message(at(platform::kMsgLButtonUp, 500, 300));
    frame();

    overlay.message(at(platform::kMsgMouseMove, 60, 60));
    frame();
    overlay.visible = false;
    EXPECT_FALSE(overlay.message(at(platform::kMsgLButtonDown, 60, 60))) << "hidden, the panel takes nothing";
    overlay.message(at(platform::kMsgLButtonUp, 60, 60));
}

TEST(Overlay, TypedTextReachesAnActiveFieldAndItsKeysAreTaken) {
    gfx::NullDevice dev;
    Overlay overlay(dev);
    ASSERT_TRUE(overlay.ready()) << overlay.problem();
    double t = 0;
    static char text[16];
    text[0] = 0;
    auto field = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("field");
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##t", text, sizeof text);
        ImGui::End();
    };
    for (int i = 0; i < 3; ++i) overlay.frame(320, 180, t += 1.0 / 60, field);
    EXPECT_TRUE(overlay.message(msg(platform::kMsgKeyDown, 'A', 1))) << "the field is active";
    for (uint64_t c : {uint64_t('f'), uint64_t('\t'), uint64_t(0xE9), uint64_t(0xD83D), uint64_t(0xDE00)})
        EXPECT_TRUE(overlay.message(msg(platform::kMsgChar, c, 1)));
    overlay.message(msg(platform::kMsgKeyUp, 'A', 1u << 31));
    overlay.frame(320, 180, t += 1.0 / 60, field);
    // The tab is a key, not text; ImGui is built with 16-bit characters:
    // the pair becomes U+FFFD.
    EXPECT_STREQ(text, "f\xC3\xA9\xEF\xBF\xBD");
}

// What the overlay asks of the device in one frame: the state kept, its
// draws, the state put back, and nothing at all while hidden.
TEST(Overlay, KeepsAndPutsBackTheDeviceStateAndDoesNothingHidden) {
    FakeDevice dev;
    Overlay overlay(dev);
    ASSERT_TRUE(overlay.ready()) << overlay.problem();
    auto text = [] { ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(1, 2), ImVec2(30, 40), 0xFF0000FF); };

    overlay.visible = false;
    dev.log.clear();
    dev.copies.clear();
    overlay.frame(64, 48, 0.0, text);
    overlay.afterPresent();
    EXPECT_TRUE(dev.log.empty()) << dev.log.front();

    overlay.visible = true;
    overlay.frame(64, 48, 0.1, text);
    std::vector<std::string> wanted = {"save", "copy", "scissor 0 0 64 48", "drawIndexed 6", "restore"};
    size_t next = 0;
    for (const std::string& line : dev.log)
        if (next < wanted.size() && line.rfind(wanted[next], 0) == 0) ++next;
    EXPECT_EQ(next, wanted.size()) << "missing: " << (next < wanted.size() ? wanted[next] : "");
    EXPECT_EQ(dev.log.back(), "restore");
    ASSERT_EQ(dev.copies.size(), 1u);
    const auto kept = dev.copies[0];
    EXPECT_EQ(kept.second, dev.backBuffer());
    overlay.afterPresent();
    ASSERT_EQ(dev.copies.size(), 2u);
    EXPECT_EQ(dev.copies[1], std::make_pair(dev.backBuffer(), kept.first)) << "the picture goes back";
    overlay.afterPresent();
    EXPECT_EQ(dev.copies.size(), 2u) << "once";
}
