// The assembler on arbitrary project text: an error naming file, line and
// column, or a stream that the dump writes back as text assembling to the
// same bytes.
#include "text/dump.h"

#define FX_FUZZ_TARGET fuzzing::asmRun
#include "fuzz/fuzz_main.h"

std::vector<seeds::Seed> fuzzSeeds() {
    std::vector<seeds::Seed> list;
    for (seeds::Seed& s : seeds::projectStreams()) {
        if (s.name == "project") continue;
        std::string text, error;
        std::vector<DumpFile> files;
        if (!dumpStream(s.bytes.data(), s.bytes.size(), {}, text, files, error) || text.size() > 60000) continue;
        list.push_back({s.name + ".fxp", std::vector<uint8_t>(text.begin(), text.end())});
    }
    return list;
}
