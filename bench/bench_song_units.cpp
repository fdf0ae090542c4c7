// The sound units inside the shipped song: the capture schedule over the
// project stream's first 60 seconds, with every unit handler timed. Reports, per unit kind, the
// average cost per block (us_per_block), and for the whole render the
// real-time factor and the worst block against the 16.67 ms frame. Unit
// times exclude their Envelope and Modulator children, reported apart.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "app/capture.h"
#include "app/clock.h"
#include "music/music.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "timeline/stream.h"

namespace {

using Clock = std::chrono::steady_clock;

OpHandler original[256];
double spentMs[256];

double nestedMs = 0;  // time of timed handlers, for the exclusive time of their callers

template <uint8_t OP>
void timedHandler() {
    double nestedBefore = nestedMs;
    auto t0 = Clock::now();
    original[OP]();
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    spentMs[OP] += ms - (nestedMs - nestedBefore);
    nestedMs = nestedBefore + ms;
}

// The benchmark's engine dispatches through a copy of the op table whose
// unit handlers time themselves.
OpInfoTable timedTable = OpTable;

template <uint8_t OP>
void wrap() {
    original[OP] = OpTable[OP].handler;
    timedTable[OP].handler = timedHandler<OP>;
}

template <size_t... K>
void wrapUnits(std::index_sequence<K...>) {
    (wrap<kUnitOps[K]>(), ...);
}

void BM_SongUnits(benchmark::State& state) {
    std::string error;
    if (!loadProjectStreamFile(FX_STREAM_PATH, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    wrapUnits(std::make_index_sequence<kUnitOps.size()>());
    wrap<op::Envelope>();
    wrap<op::Modulator>();
    const OpInfoTable* before = engine().ops;
    engine().ops = &timedTable;
    const int blocks = int(state.range(0));
    double totalMs = 0, worstMs = 0;
    for (auto _ : state) {
        std::fill(std::begin(spentMs), std::end(spentMs), 0.0);
        resetTimeline();
        resetClock(nullptr);
        resetMusic();
        captureBegin();
        captureStartup();
        captureOriginPass();
        totalMs = worstMs = 0;
        for (int k = 0; k + 3 < blocks; ++k) {
            auto t0 = Clock::now();
            captureSteadyPass(k);
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            totalMs += ms;
            worstMs = std::max(worstMs, ms);
        }
    }
    double unitsMs = 0;
    for (uint8_t u : kUnitOps) {
        unitsMs += spentMs[u];
        state.counters[std::string(recordLayout(u).name) + "_us_per_block"] = spentMs[u] * 1000 / blocks;
    }
    state.counters["Envelope_Modulator_us_per_block"] = (spentMs[op::Envelope] + spentMs[op::Modulator]) * 1000 / blocks;
    state.counters["units_share_pct"] = unitsMs / totalMs * 100;
    state.counters["realtime_factor"] = blocks * kFrameMs / totalMs;
    state.counters["worst_block_ms"] = worstMs;
    state.counters["worst_block_budget_pct"] = worstMs / kFrameMs * 100;
    engine().ops = before;
}

}  // namespace

BENCHMARK(BM_SongUnits)->Arg(3600)->Iterations(1)->Unit(benchmark::kMillisecond);
