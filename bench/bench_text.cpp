// The text tools on the shipped stream: its dump (megabytes of record state,
// mostly zero) and the assembly of that dump back into the stream.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "timeline/optable.h"
#include "text/asm.h"
#include "text/dump.h"
#include "text/tool_stream.h"

namespace {

// Measures both directions of the text form: dumping the stream at FX_STREAM_PATH to text, and
// assembling that text back into bytes. Both benchmarks load the stream through one helper, which
// marks the run as skipped and returns false when the file can't be read, so the caller only has
// to return. Loading, and the dump that feeds the assembler, happen before the timed loop.
bool shippedStream(std::vector<uint8_t>& bytes, benchmark::State& state) {
    std::string error;
    if (readStreamFile(FX_STREAM_PATH, bytes, error)) return true;
    state.SkipWithError(error.c_str());
    return false;
}

void BM_DumpShippedStream(benchmark::State& state) {
    std::vector<uint8_t> bytes;
    if (!shippedStream(bytes, state)) return;
    std::string text, error;
    std::vector<DumpFile> files;
    for (auto _ : state) {
        if (!dumpStream(bytes.data(), bytes.size(), {}, text, files, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(text.data());
    }
    // Counted in stream bytes, while the assembler's benchmark counts the bytes of text it reads,
    // so the two rates have different bases.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_DumpShippedStream)->Unit(benchmark::kMillisecond);

void BM_AssembleShippedDump(benchmark::State& state) {
    std::vector<uint8_t> bytes;
    if (!shippedStream(bytes, state)) return;
    std::string text, error;
    std::vector<DumpFile> files;
    if (!dumpStream(bytes.data(), bytes.size(), {}, text, files, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<uint8_t> back;
    for (auto _ : state) {
        if (!assembleText(text, "shipped.fxp", back, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(back.data());
    }
    // Checked once, after timing, on the last iteration's output; a mismatch reports the run as an
    // error.
    if (back != bytes) state.SkipWithError("the dump does not assemble to the shipped stream");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_AssembleShippedDump)->Unit(benchmark::kMillisecond);

}  // namespace
