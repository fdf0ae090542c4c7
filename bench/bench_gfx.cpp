// Run-time HLSL on the GL device: the cost of turning one shader text into
// both stages (compile + create, as the shader op does), as a share of the
// 16.67 ms frame budget; and the same with the first draw, where llvmpipe
// compiles the program to machine code.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/gfx.h"
#include "platform/gl/gl_context.h"
#include "tests/shipped_shaders.h"

namespace {

constexpr double kFrameBudgetMs = 1000.0 / 60.0;

// The whole text from the assembled stream.
std::string shaderText(const char* name) {
    for (auto& t : streamShaderTexts(FX_STREAM_PATH))
        if (t.first == name) return "  " + t.second;  // composed as the shader op composes it
    return "";
}

void compileBothStages(benchmark::State& state, const char* name, bool draw) {
    std::string error;
    std::unique_ptr<gfx::Device> dev(gfx::createHeadlessGLDevice(64, 64, &error));
    if (!dev) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string src = shaderText(name);
    if (src.size() < 100) {
        state.SkipWithError("shader text not found");
        return;
    }
    gfx::Buffer scene = dev->createConstantBuffer(752);
    dev->setConstantBuffer(gfx::Stage::Vertex, 0, scene);
    dev->setConstantBuffer(gfx::Stage::Pixel, 0, scene);
    static uint8_t px[64 * 64 * 4];
    double totalMs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        gfx::ShaderCode vc = dev->compile(gfx::Stage::Vertex, src.data(), src.size(), nullptr);
        gfx::VertexShader vs = dev->createVertexShader(vc);
        gfx::InputLayout il = dev->createInputLayout(vc);
        gfx::ShaderCode pc = dev->compile(gfx::Stage::Pixel, src.data(), src.size(), nullptr);
        gfx::PixelShader ps = dev->createPixelShader(pc);
        if (!vs || !ps || !il) {
            state.SkipWithError("shader did not compile");
            break;
        }
        if (draw) {
            dev->setShaders(vs, ps);
            dev->draw(6, 0);
            dev->readBackBuffer(px, 64, 64);  // waits for the draw
        }
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        dev->releaseVertexShader(vs);
        dev->releasePixelShader(ps);
        dev->releaseInputLayout(il);
        dev->releaseCode(vc);
        dev->releaseCode(pc);
        state.ResumeTiming();
    }
    if (state.iterations() > 0)
        state.counters["frame_budgets"] = totalMs / double(state.iterations()) / kFrameBudgetMs;
    state.counters["text_bytes"] = double(src.size());
}

void BM_CompileShaderBothStages(benchmark::State& state, const char* name) { compileBothStages(state, name, false); }
void BM_CompileShaderAndFirstDraw(benchmark::State& state, const char* name) { compileBothStages(state, name, true); }

}  // namespace

BENCHMARK_CAPTURE(BM_CompileShaderBothStages, moto, "moto")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_CompileShaderBothStages, scull, "scull")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_CompileShaderAndFirstDraw, moto, "moto")->Unit(benchmark::kMillisecond)->Iterations(3);
