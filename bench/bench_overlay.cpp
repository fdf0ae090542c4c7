// What the authoring overlay adds to a frame on the headless GL device
// (llvmpipe here): ImGui's frame, the copy of the back buffer it keeps, its
// draws, and the copy back after the present; each iteration ends with the
// back buffer read, which waits for the drawing. Argument: 0 hidden (the
// frame alone), 1 shown.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/overlay.h"
#include "platform/gl/gl_context.h"

namespace {

void panel() {
    ImGui::SetNextWindowPos(ImVec2(8, 8));
    ImGui::Begin("fx", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    for (int i = 0; i < 24; ++i) ImGui::Text("line %d: 75.00 s  f4500  music 12%%", i);
    ImGui::End();
}

void BM_OverlayFrame(benchmark::State& state) {
    const int w = 1280, h = 720;
    std::string error;
    std::unique_ptr<gfx::Device> dev(gfx::createHeadlessGLDevice(w, h, &error));
    if (!dev) {
        state.SkipWithError(error.c_str());
        return;
    }
    Overlay overlay(*dev);
    if (!overlay.ready()) {
        state.SkipWithError(overlay.problem().c_str());
        return;
    }
    overlay.visible = state.range(0) != 0;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    double t = 0;
    for (auto _ : state) {
        overlay.frame(w, h, t += 1.0 / 60, panel);
        dev->present(1);
        overlay.afterPresent();
        dev->readBackBuffer(px.data(), w, h);
    }
}

}  // namespace

BENCHMARK(BM_OverlayFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
