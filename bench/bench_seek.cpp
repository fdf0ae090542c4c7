// Seeks of the authoring player on the shipped stream: from the key press
// (or the start) until the first pass at T is ready to run, with the voice
// stopped meanwhile; nothing is drawn (no graphics device), as in the
// player, where the passes before T run with drawing suppressed.
//   SeekFromStart/T   a start at T seconds: only the snapshot of frame 0
//   SeekBack/T        a seek to T after the song has been played through
//                     once (the snapshots taken on the way serve it)
//   StepAfterSkippedFrames/Right, /Left
//                     a start at 75 s, then live play that skips frames
//                     (as on a machine without a GPU), then Right (to 80 s)
//                     and Left back: the snapshots the start's own seek
//                     kept serve both
// The music of the passes runs on worker threads (one processor fewer than
// the process may use); the player's thread runs their graphics.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "app/clock.h"
#include "app/options.h"
#include "app/parallel_seek.h"
#include "app/player.h"
#include "music/audio_output.h"
#include "music/music.h"
#include "music/random.h"
#include "platform/memory_audio_device.h"
#include "render/renderer.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/stream.h"

namespace {

platform::ManualCounter seekCounter;
platform::MemoryAudioDevice seekDevice;

bool freshPlayer() {
    std::string error;
    if (!loadProjectStreamFile(FX_STREAM_PATH, &error)) return false;
    fxSrand(1);
    resetTimeline();
    resetRenderer();
    resetMusic();
    resetClock(&seekCounter);
    startClock();
    initAudio(&seekDevice);
    PlayerOptions o;
    o.input = FX_STREAM_PATH;
    playerBegin(o);
    seekCounter.value += 1000000;
    playerTick();  // the one-time pass and the seek to 0
    return player.started;
}

void SeekFromStart(benchmark::State& state) {
    int32_t frame = int32_t(state.range(0)) * 60;
    for (auto _ : state) {
        state.PauseTiming();
        if (!freshPlayer()) {
            state.SkipWithError("no stream");
            return;
        }
        state.ResumeTiming();
        playerSeek(frame);
    }
    state.counters["target_s"] = 1.5;
    state.counters["graphics_ms"] = parallelSeekPlayerMs();
}

void SeekBack(benchmark::State& state) {
    int32_t frame = int32_t(state.range(0)) * 60;
    if (!freshPlayer()) {
        state.SkipWithError("no stream");
        return;
    }
    playerSeek(131 * 60);  // through the song once: snapshots every 10 s
    for (auto _ : state) playerSeek(frame);
    state.counters["snapshots"] = double(player.snapshots.size());
    state.counters["target_s"] = 1.5;
}

void StepAfterSkippedFrames(benchmark::State& state) {
    const bool right = state.range(0) != 0;
    for (auto _ : state) {
        if (!freshPlayer()) {
            state.SkipWithError("no stream");
            return;
        }
        playerSeek(75 * 60);
        // Two seconds of live play, one frame drawn in every seven.
        const int64_t perFrame = seekCounter.ticksPerSecond / 60;
        for (int i = 0; i < 17; ++i) {
            seekCounter.value += 7 * perFrame;
            playerTick();
        }
        if (!right) playerKey(kVkRight, false);
        auto t0 = std::chrono::steady_clock::now();
        playerKey(right ? kVkRight : kVkLeft, false);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["target_s"] = 0.5;
}

}  // namespace

BENCHMARK(StepAfterSkippedFrames)->ArgName("right")->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(SeekFromStart)->Arg(10)->Arg(60)->Arg(100)->Arg(130)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SeekBack)->Arg(10)->Arg(75)->Arg(100)->Arg(129)->Unit(benchmark::kMillisecond);
