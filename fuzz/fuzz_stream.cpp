// Arbitrary bytes as a stream file: the pre-run validation names the offset
// of every problem or accepts the stream, and an accepted stream dumps to
// text that assembles back to the identical bytes.
#define FX_FUZZ_TARGET fuzzing::streamRun
#include "fuzz/fuzz_main.h"

std::vector<seeds::Seed> fuzzSeeds() {
    std::vector<seeds::Seed> list;
    for (seeds::Seed& s : seeds::projectStreams())
        if (s.bytes.size() <= 65536) list.push_back(s);
    return list;
}
