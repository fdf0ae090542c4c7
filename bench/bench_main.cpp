// The one main() of fx_bench: every bench/*.cpp only registers benchmarks.
#include <benchmark/benchmark.h>

#include "app/engine_hooks.h"

int main(int argc, char** argv) {
    installEngineHooks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
