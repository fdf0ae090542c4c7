// The audio thread's work per callback: 441 frames from the playback buffer.
// of_period is the share of the callback's own period (441 / 44,100 s) it
// takes, as a plain fraction (29u is 0.0029 %).
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/source_voice.h"

static void BM_SourceVoiceCallback(benchmark::State& state) {
    const int frames = 441;
    std::vector<int16_t> buffer(size_t(44100) * 10 * 2, 1);
    platform::SubmitBuffer b;
    b.audioData = reinterpret_cast<const uint8_t*>(buffer.data());
    b.audioBytes = uint32_t(buffer.size() * 2);
    b.loopLength = b.audioBytes / 4;
    b.loopCount = platform::kLoopInfinite;
    platform::SourceVoice voice;
    voice.submit(b);
    voice.start();
    std::vector<int16_t> out(frames * 2);
    for (auto _ : state) {
        voice.render(out.data(), frames);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["of_period"] = benchmark::Counter(
        double(state.iterations()) * (frames / 44100.0), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SourceVoiceCallback);
