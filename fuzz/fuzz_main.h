// The libFuzzer entry points of one target: `FX_FUZZ_TARGET` names its
// body in targets.h, `fuzzSeeds` writes its seeds (see seeds.h).
#pragma once
#include <cstdio>
#include <cstdlib>

#include "app/engine_hooks.h"
#include "fuzz/seeds.h"
#include "fuzz/targets.h"

std::vector<seeds::Seed> fuzzSeeds();

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    installEngineHooks();
    if (std::getenv("FX_FUZZ_WRITE_SEEDS")) seeds::writeSeeds(fuzzSeeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string failure = FX_FUZZ_TARGET(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "fuzz finding: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
