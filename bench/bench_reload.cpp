// Reload on save (fx --watch) on the shipped project and the GL device:
//   ShaderReload  from the save of one mesh text's own lines until the new
//                 shader is in its slot and the next pass is ready to run:
//                 the watcher's settle time, the assembly of the project text,
//                 the stream check and both stages' compile. The drawing and
//                 the driver's compile at the first draw are not counted.
//   MusicReload/T a music edit at T seconds: the same, then the new stream
//                 from its start to T (as a seek from the start).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "app/clock.h"
#include "app/options.h"
#include "app/player.h"
#include "app/reload.h"
#include "music/audio_output.h"
#include "music/music.h"
#include "music/random.h"
#include "platform/gl/gl_context.h"
#include "platform/memory_audio_device.h"
#include "platform/window.h"
#include "render/renderer.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/stream.h"
#include "text/tool_stream.h"

namespace {

namespace fs = std::filesystem;

platform::ManualCounter reloadCounter;
platform::MemoryAudioDevice reloadAudio;
platform::HeadlessWindow reloadWindow;
std::unique_ptr<gfx::Device> reloadDevice;
fs::path reloadDir;

std::string readText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool startWatching(int32_t fromFrame, std::string& error) {
    reloadDir = fs::temp_directory_path() / "fx_bench_reload";
    fs::remove_all(reloadDir);
    fs::create_directories(reloadDir);
    fs::copy(fs::path(FX_SOURCE_DIR) / "project", reloadDir, fs::copy_options::recursive);
    if (!reloadDevice) reloadDevice.reset(gfx::createHeadlessGLDevice(64, 36, &error));
    if (!reloadDevice) return false;
    std::string input = (reloadDir / "fx.fxp").string();
    std::vector<uint8_t> bytes;
    AssemblySources sources;
    if (!readPlayerInput(input.c_str(), bytes, error, &sources)) return false;
    if (!loadProjectStream(bytes.data(), bytes.size(), &error)) return false;
    fxSrand(1);
    resetTimeline();
    resetRenderer();
    resetMusic();
    if (setupDevice(&reloadWindow, reloadDevice.get()) != 0) return (error = "no device"), false;
    reloadCounter.ticksPerSecond = 600000;
    reloadCounter.value = 0;
    resetClock(&reloadCounter);
    startClock();
    initAudio(&reloadAudio);
    PlayerOptions o;
    o.hasFrom = true;
    o.fromFrame = fromFrame;
    o.watch = true;
    playerBegin(o);
    watchBegin(input.c_str(), bytes, sources, &readPlayerInput);
    reloadCounter.value += 1000000;
    playerTick();
    return player.started;
}

// Saves `file` with `text` and runs the loop's share until the reload has
// taken over; false after 30 s.
bool saveAndWait(const fs::path& file, const std::string& text) {
    int before = reloadStats().reloads;
    {
        std::ofstream(file.string() + ".tmp~", std::ios::binary) << text;
    }
    fs::rename(file.string() + ".tmp~", file);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        watchTick();
        if (reloadStats().reloads != before) return true;
        if (!reloadStats().error.empty()) return false;
    }
    return false;
}

void ShaderReload(benchmark::State& state) {
    std::string error;
    if (!startWatching(75 * 60, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    fs::path body = reloadDir / "shaders" / "moto-body.hlsli";
    const std::string text = readText(body);
    int k = 0;
    for (auto _ : state) {
        if (!saveAndWait(body, text + "// edit " + std::to_string(++k) + "\n")) {
            state.SkipWithError(("the reload did not take over: " + reloadStats().error).c_str());
            break;
        }
    }
    state.counters["compiled"] = reloadStats().compiled;
    state.counters["target_s"] = 0.3;
    watchEnd();
}

void MusicReload(benchmark::State& state) {
    std::string error;
    if (!startWatching(int32_t(state.range(0)) * 60, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    fs::path fxp = reloadDir / "fx.fxp";
    const std::string text = readText(fxp);
    const std::string from = "name=\"snare\" volume=185";
    int k = 0;
    for (auto _ : state) {
        std::string edited = text;
        edited.replace(edited.find(from), from.size(), "name=\"snare\" volume=" + std::to_string(150 + (++k % 30)));
        if (!saveAndWait(fxp, edited)) {
            state.SkipWithError(("the reload did not take over: " + reloadStats().error).c_str());
            break;
        }
    }
    state.counters["compiled"] = reloadStats().compiled;
    state.counters["target_s"] = 1.5;
    watchEnd();
}

}  // namespace

BENCHMARK(ShaderReload)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(MusicReload)->Arg(10)->Arg(75)->Arg(130)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
