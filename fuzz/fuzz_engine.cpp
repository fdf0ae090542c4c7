// The engine on hostile streams: a stream in the compact encoding
// (compact_stream.h) is expanded, checked by the pre-run validation and, when
// accepted, run through the capture schedule's passes on the headless
// backends (null graphics device, in-memory audio buffers). Byte 0 picks the
// first steady frame (bits 0-2), the number of steady passes (bits 3-4) and
// whether the records carry their small working state (bit 5).
#include "fuzz/compact_stream.h"
#include "fuzz/targets.h"

static std::string runEngine(const uint8_t* data, size_t size) { return fuzzing::engineRun(data, size, false); }
#define FX_FUZZ_TARGET runEngine
#include "fuzz/fuzz_main.h"

std::vector<seeds::Seed> fuzzSeeds() {
    std::vector<seeds::Seed> list;
    std::vector<seeds::Seed> all = seeds::projectStreams();
    for (seeds::Seed& s : seeds::modulatedUnits()) all.push_back(s);
    for (seeds::Seed& s : all) {
        if (s.name == "project") continue;  // too large for a quick input
        std::vector<uint8_t> v{uint8_t(s.name.size() % 32)};
        std::vector<uint8_t> c = compact::encode(s.bytes.data(), s.bytes.size());
        v.insert(v.end(), c.begin(), c.end());
        list.push_back({s.name, v});
    }
    return list;
}
