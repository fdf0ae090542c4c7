// What listening to some channels costs the music: the shipped stream's
// first 20 s through the capture schedule, the Mixer's hook writing what is
// heard into its own buffer (Listening/1: the second channel muted) or no
// hook at all (Listening/0, the player with nothing muted or soloed).
// Reported per block, against the 16.67 ms frame budget.
#include <benchmark/benchmark.h>

#include <string>

#include "app/audio_capture.h"
#include "app/listening.h"
#include "music/random.h"
#include "timeline/stream.h"

namespace {

constexpr int32_t kBlocks = 1200;

void Listening_(benchmark::State& state) {
    std::string error;
    if (!loadProjectStreamFile(FX_STREAM_PATH, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Listening l;
    l.mute[1] = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        loadProjectStreamFile(FX_STREAM_PATH, &error);
        fxSrand(1);
        resetListening();
        setListening(l);
        state.ResumeTiming();
        captureAudio(kBlocks);
    }
    resetListening();
    state.counters["per_block"] = benchmark::Counter(double(kBlocks) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(Listening_)->Name("Listening")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
