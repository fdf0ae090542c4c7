// The check a tool makes before it runs a stream file: the shipped stream,
// and hostile streams that make it try every window start (thousands of
// windowed calls) or fall back to the union of all windows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tests/stream_builder.h"
#include "text/tool_stream.h"
#include "text/validate.h"

namespace {

void BM_ValidateShippedStream(benchmark::State& state) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readStreamFile(FX_STREAM_PATH, bytes, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(validateStream(bytes.data(), bytes.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ValidateShippedStream)->Unit(benchmark::kMillisecond);

// Block 0 makes `calls` windowed calls (each start its own) to block 1,
// which holds 300 CreateTarget ops: every start must be tried.
void BM_ValidateManyWindows(benchmark::State& state) {
    StreamBuilder b;
    b.add(op::ProjectHeader);
    b.callBlock(0);
    b.add(op::TimelineEnd);
    b.add(op::BlockBegin);
    for (int i = 0; i < state.range(0); ++i) b.callBlock(1, true, int16_t(i), 30000);
    b.add(op::BlockEnd);
    b.add(op::BlockBegin);
    for (int i = 0; i < 300; ++i) b.add(op::CreateTarget);
    b.add(op::BlockEnd);
    for (auto _ : state) benchmark::DoNotOptimize(validateStream(b.bytes.data(), b.bytes.size()));
}
BENCHMARK(BM_ValidateManyWindows)->Arg(1000)->Arg(17000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
