// The CPU side of one pass's graphics ops on the null device (the driver's
// draw time is left out): a scene block as the shipped ones are built
// (blend mode, target round trip, background quad, depth modes, three
// 512 x 512 meshes, texture bind) plus camera keys. of_frame is the share
// of the 16.67 ms frame budget one pass takes.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/clock.h"
#include "platform/null_gfx.h"
#include "platform/window.h"
#include "render/renderer.h"
#include "tests/stream_builder.h"

static void BM_RenderPassOps(benchmark::State& state) {
    std::unique_ptr<gfx::Device> device(gfx::createNullDevice());
    platform::HeadlessWindow window;
    window.width = 1920;
    window.height = 1080;
    platform::mainWindow = &window;
    resetRenderer();
    setupDevice(&window, device.get());
    resetClock(nullptr);
    frameClock().virtualTime = true;
    passTime().playing = 1;

    StreamBuilder b;
    b.add(op::Shader).text(ShaderRec::name, "quad").text(ShaderRec::source, "float4 PS() : SV_Target { return 0; }");
    b.add(op::Shader).text(ShaderRec::name, "mesh").text(ShaderRec::source, "//include quad\n");
    b.add(op::CreateTarget).set<uint8_t>(CreateTargetRec::sizeExponent, 6);
    b.add(op::LoopStart);
    for (int k = 0; k < 12; ++k) b.add(op::CameraKey).set<int16_t>(CameraKeyRec::time, int16_t(k * 100));
    b.add(op::BlendMode).set<uint8_t>(BlendModeRec::group, 1);
    b.add(op::SetTarget);
    b.add(op::ResetTarget);
    b.add(op::DrawQuad);
    b.add(op::DepthMode).set<uint8_t>(DepthModeRec::mode, 1);
    for (int m = 0; m < 3; ++m) {
        b.add(op::DrawMesh).set<uint8_t>(DrawMeshRec::shader, 1);
        b.set<uint16_t>(DrawMeshRec::a, 512).set<uint16_t>(DrawMeshRec::b, 512);
    }
    b.add(op::DepthMode);
    b.add(op::ResetTarget);
    b.add(op::BindTexture).set<uint8_t>(BindTextureRec::slot, 1);
    b.add(op::TimelineEnd);
    b.load();
    frameClock().virtualFrameTime = 0;
    runPass();  // the one-time pass: shaders and the target

    int frame = 0;
    for (auto _ : state) {
        frameClock().virtualFrameTime = double(frame++ % 1000);
        runPass();
    }
    benchmark::DoNotOptimize(renderHistory().scopeHistory[0].x);
    state.counters["of_frame"] = benchmark::Counter(double(state.iterations()) * (1.0 / 60.0),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    resetRenderer();
    platform::mainWindow = nullptr;
}
BENCHMARK(BM_RenderPassOps);
