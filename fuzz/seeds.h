// Seed inputs for the fuzz targets: the shipped project and pieces of it.
// A target writes its seeds when FX_FUZZ_WRITE_SEEDS names a folder.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "timeline/optable.h"
#include "timeline/records.h"
#include "tests/stream_builder.h"
#include "text/asm.h"

namespace seeds {

// Assembles the project text into one stream, walks it record by record and recombines the pieces
// into small complete streams; other streams are built from nothing, one per unit op. The walk
// takes record sizes from the op table, so the table has to be filled first. A fuzz target filters
// or re-encodes the returned seeds before writeSeeds puts them on disk.
struct Seed {
    // More than a file name: targets skip "project" by it, and fuzz_engine.cpp makes its control
    // byte from its length. "block3" has 6 characters, so byte 6 picks first frame 35998 and one
    // steady pass.
    std::string name;
    std::vector<uint8_t> bytes;
};

// Copies records a up to but not including b, both indexes into offs. With b at offs.size() there
// is no next offset, so the copy ends one byte before the stream's end and leaves the closing 0 to
// the caller.
inline std::vector<uint8_t> records(const std::vector<uint8_t>& s, const std::vector<size_t>& offs, size_t a,
                                    size_t b) {
    return std::vector<uint8_t>(s.begin() + long(offs[a]), s.begin() + long(b < offs.size() ? offs[b] : s.size() - 1));
}

// The shipped stream, and small streams cut from it: every channel alone
// before the Mixer, every block called from a short pass, and the stream
// without its large records.
inline std::vector<Seed> projectStreams() {
    std::vector<Seed> out;
    std::vector<uint8_t> s;
    std::string error;
    if (!assembleFile(std::string(FX_SOURCE_DIR) + "/project/fx.fxp", s, error)) {
        std::fprintf(stderr, "seeds: %s\n", error.c_str());
        return out;
    }
    out.push_back({"project", s});
    std::vector<size_t> offs;
    // A size of 0 in the op table would hold off in place, and the loop would not end.
    for (size_t off = 0; off < s.size() && s[off] != 0; off += size_t(OpTable[s[off]].recordSize)) offs.push_back(off);
    auto rec = [&](uint8_t opc) {
        std::vector<uint8_t> r(size_t(OpTable[opc].recordSize), 0);
        r[0] = opc;
        return r;
    };
    auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    size_t mixer = 0;
    std::vector<size_t> channels, blockBegins;
    for (size_t k = 0; k < offs.size(); ++k) {
        uint8_t opc = s[offs[k]];
        if (opc == op::Channel) channels.push_back(k);
        // 0 means none found yet, so the first Mixer after record 0 is kept.
        if (opc == op::Mixer && !mixer) mixer = k;
        if (opc == op::BlockBegin) blockBegins.push_back(k);
    }
    for (size_t c = 0; c < channels.size(); ++c) {
        // With channels at records 5 and 9 and the Mixer at 14, the seeds take 5 to 8 and 9 to 13.
        size_t end = c + 1 < channels.size() ? channels[c + 1] : mixer;
        std::vector<uint8_t> v = cat(rec(op::ProjectHeader), rec(op::LoopStart));
        v = cat(v, records(s, offs, channels[c], end));
        v = cat(v, records(s, offs, mixer, mixer + 1));
        v = cat(v, rec(op::TimelineEnd));
        v.push_back(0);
        out.push_back({"channel" + std::to_string(c), v});
    }
    for (size_t b = 0; b < blockBegins.size(); ++b) {
        size_t end = blockBegins[b] + 1;
        while (end < offs.size() && s[offs[end]] != op::BlockBegin && s[offs[end]] != op::BlockEnd) ++end;
        // Its fields stay zero, so it calls block 0, the single block this seed holds after
        // TimelineEnd.
        std::vector<uint8_t> call = rec(op::CallBlock);
        std::vector<uint8_t> v = cat(rec(op::ProjectHeader), call);
        v = cat(v, rec(op::LoopStart));
        v = cat(v, call);
        v = cat(v, rec(op::TimelineEnd));
        v = cat(v, records(s, offs, blockBegins[b], end));
        // The copied range stops before the block's own BlockEnd, so one is added here.
        v = cat(v, rec(op::BlockEnd));
        v.push_back(0);
        out.push_back({"block" + std::to_string(b), v});
    }
    std::vector<uint8_t> small;
    for (size_t k = 0; k < offs.size(); ++k) {
        uint8_t opc = s[offs[k]];
        if (largeInSeeds(opc)) continue;
        small = cat(small, records(s, offs, k, k + 1));
    }
    small.push_back(0);
    out.push_back({"small", small});
    return out;
}

// One sounding channel whose every unit has modulated parameters: for each
// unit, an Envelope on each of its first eight slots and a Modulator of
// each mode.
inline std::vector<Seed> modulatedUnits() {
    std::vector<Seed> out;
    for (uint8_t unit : kUnitOps) {
        StreamBuilder b;
        b.add(op::ProjectHeader);
        b.add(op::LoopStart);
        b.add(op::Channel).set<uint8_t>(ChannelRec::volume, 200);
        b.add(op::Pattern).set<int16_t>(PatternRec::steps, 4).set<int16_t>(PatternRec::repeats, 100);
        b.set<int16_t>(PatternRec::tempo, 120);
        for (int k = 0; k < 4; ++k) b.add(op::Step).set<uint8_t>(StepRec::note, uint8_t(k == 3 ? 255 : 40 + k));
        b.add(op::Oscillator).set<uint8_t>(OscillatorRec::volume, 200).set<uint8_t>(OscillatorRec::waveform, 3);
        b.add(unit);
        for (uint8_t slot = 0; slot < 8; ++slot) {
            // slot % 5 gives the combine values 0 to 4, then 0 to 2 again.
            b.add(op::Envelope).set<uint8_t>(EnvelopeRec::slot, slot).set<uint8_t>(EnvelopeRec::combine, slot % 5);
            b.set<int16_t>(EnvelopeRec::initialValue, int16_t(10 * slot));
            b.add(op::EnvelopePoint).set<int32_t>(EnvelopePointRec::time, 20000).set<int16_t>(EnvelopePointRec::value, 100);
        }
        for (uint8_t mode = 0; mode < 3; ++mode)
            b.add(op::Modulator).set<uint8_t>(ModulatorRec::mode, mode).set<uint8_t>(ModulatorRec::target, uint8_t(mode + 1));
        b.add(op::Mixer);
        b.add(op::TimelineEnd);
        b.bytes.push_back(0);
        out.push_back({std::string("modulated-") + recordLayout(unit).name, b.bytes});
    }
    return out;
}

inline void writeSeeds(const std::vector<Seed>& list) {
    const char* dir = std::getenv("FX_FUZZ_WRITE_SEEDS");
    if (!dir) return;
    for (const Seed& sd : list) {
        std::string path = std::string(dir) + "/" + sd.name;
        // fopen makes no folders, so the named one must already exist.
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) continue;
        std::fwrite(sd.bytes.data(), 1, sd.bytes.size(), f);
        std::fclose(f);
    }
    std::fprintf(stderr, "seeds: %zu written to %s\n", list.size(), dir);
    // Exits from inside the fuzzer's initialisation, so a run that writes seeds does no fuzzing.
    std::exit(0);
}

}  // namespace seeds
