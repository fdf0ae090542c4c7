// Every input a fuzz target once failed on (fuzz/regressions/TARGET/*) is
// handled soundly now, and still reaches what its name says it does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "fuzz/compact_stream.h"
#include "fuzz/targets.h"
#include "music/channels.h"
#include "music/modulation.h"
#include "timeline/bytes.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "text/asm.h"
#include "text/validate.h"
#include "units/chorus.h"
#include "units/unit_common.h"

namespace {

std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs(const char* target) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    std::filesystem::path dir = std::filesystem::path(FX_SOURCE_DIR) / "fuzz" / "regressions" / target;
    if (!std::filesystem::exists(dir)) return out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream f(e.path(), std::ios::binary);
        out.push_back({e.path().filename().string(),
                       std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>())});
    }
    return out;
}

// What one engine input did: the stream it stands for, what the validation
// said of it, and what the passes of an accepted one ran into.
struct EngineRun {
    std::vector<uint8_t> stream;
    size_t passedOver = 0;
    std::vector<std::string> problems;
    int passesScheduled = 0;  // the one-time, four priming, the origin and the steady passes
    int passesStarted = 0;
    bool guardStopped = false;
    bool chorusAtMostTaps = false;  // a sounding Chorus took kChorusMaxTaps taps for some sample
};

EngineRun* observed = nullptr;
const uint8_t* pendingChorus = nullptr;

// Called when the Chorus's handler (children and all) has returned: its
// slot 0 still holds what drove its voice count.
void checkChorus() {
    const uint8_t* r = pendingChorus;
    pendingChorus = nullptr;
    if (!r || r[ChorusRec::bypass] != 0 || !channelSounding() || !unitBlock()) return;
    for (int i = 0; i < kBlockFrames; ++i)
        if (modParam(0, i, r[ChorusRec::voices], 1) >= float(kChorusMaxTaps)) observed->chorusAtMostTaps = true;
}

void onDispatch(const uint8_t* record, DispatchBy by) {
    // The first record a pass's main walk dispatches is its first counted one.
    if (by == DispatchBy::Runner && timeline().dispatched == 1) ++observed->passesStarted;
    if (pendingChorus && by != DispatchBy::ChildWalk) checkChorus();
    if (record[0] == op::Chorus) pendingChorus = record;
}

EngineRun runEngine(const std::vector<uint8_t>& input, std::string& failure) {
    EngineRun run;
    run.passedOver = compact::decode(input.data() + 1, input.size() - 1, run.stream, (input[0] & 0x20) != 0);
    run.problems = validateStream(run.stream.data(), run.stream.size());
    run.passesScheduled = 6 + 1 + ((input[0] >> 3) & 3);
    observed = &run;
    pendingChorus = nullptr;
    engine().dispatchHook = onDispatch;
    failure = fuzzing::engineRun(input.data(), input.size(), true);
    if (pendingChorus) checkChorus();
    engine().dispatchHook = nullptr;
    observed = nullptr;
    run.guardStopped = timeline().passAborted;
    return run;
}

bool refusedFor(const std::vector<std::string>& problems, const char* what) {
    for (const std::string& p : problems)
        if (p.find(what) != std::string::npos) return true;
    return false;
}

bool holdsOp(const std::vector<uint8_t>& s, uint8_t opc) {
    for (size_t off = 0; off < s.size() && s[off] != 0; off += size_t(OpTable[s[off]].recordSize))
        if (s[off] == opc) return true;
    return false;
}

// A 64-bit float field holding a NaN other than the one arithmetic makes.
bool holdsNanPayload(const std::vector<uint8_t>& s) {
    for (size_t off = 0; off < s.size() && s[off] != 0; off += size_t(OpTable[s[off]].recordSize)) {
        const RecordLayout& l = recordLayout(s[off]);
        for (int k = 0; k < l.fieldCount; ++k) {
            if (l.fields[k].type != FieldType::F64) continue;
            uint64_t bits = rd<uint64_t>(s.data() + off, l.fields[k].offset);
            if (std::isnan(rd<double>(s.data() + off, l.fields[k].offset)) && (bits << 1) != 0xfff0000000000000ull)
                return true;
        }
    }
    return false;
}

// What each saved engine input is named for.
const std::map<std::string, std::function<bool(const EngineRun&)>> kEngineReaches = {
    {"block-body-runs-to-stream-end",
     [](const EngineRun& r) { return refusedFor(r.problems, "runs to the end of the stream"); }},
    {"loopstart-inside-called-block",
     [](const EngineRun& r) { return refusedFor(r.problems, "LoopStart inside the body of block"); }},
    {"passes-after-a-guard-stop",
     [](const EngineRun& r) {
         return r.problems.empty() && holdsOp(r.stream, op::LoopStart) && holdsOp(r.stream, op::CallBlock) &&
                r.guardStopped && r.passesStarted < r.passesScheduled;
     }},
    {"chorus-at-its-most-taps", [](const EngineRun& r) { return r.problems.empty() && r.chorusAtMostTaps; }},
};

}  // namespace

TEST(FuzzRegressions, EveryFindingIsHandled) {
    for (const auto& [name, bytes] : inputs("engine")) {
        SCOPED_TRACE("engine/" + name);
        EXPECT_EQ(fuzzing::engineRun(bytes.data(), bytes.size(), true), "");
    }
    for (const auto& [name, bytes] : inputs("stream")) {
        SCOPED_TRACE("stream/" + name);
        EXPECT_EQ(fuzzing::streamRun(bytes.data(), bytes.size()), "");
    }
    for (const auto& [name, bytes] : inputs("asm")) {
        SCOPED_TRACE("asm/" + name);
        EXPECT_EQ(fuzzing::asmRun(bytes.data(), bytes.size()), "");
    }
}

// A saved input keeps its meaning only while every opcode byte in it names
// an op (a byte passed over could name one that the catalogue gains), and it
// still tests what it was saved for only while it reaches that.
TEST(FuzzRegressions, EachFindingReachesWhatItIsNamedFor) {
    for (const auto& [name, bytes] : inputs("engine")) {
        SCOPED_TRACE("engine/" + name);
        auto reach = kEngineReaches.find(name);
        ASSERT_NE(reach, kEngineReaches.end()) << "say in kEngineReaches what this input reaches";
        std::string failure;
        EngineRun run = runEngine(bytes, failure);
        EXPECT_EQ(failure, "");
        EXPECT_EQ(run.passedOver, 0u);
        EXPECT_TRUE(reach->second(run));
    }
    for (const auto& [name, bytes] : inputs("stream")) {
        SCOPED_TRACE("stream/" + name);
        ASSERT_EQ(name, "nan-payload-in-a-64-bit-float") << "say in this test what this input reaches";
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(bytes[0], 0xff);  // the sparse form
        std::vector<uint8_t> stream;
        EXPECT_EQ(compact::decodeSparse(bytes.data() + 1, bytes.size() - 1, stream), 0u);
        EXPECT_TRUE(holdsNanPayload(stream));
    }
    for (const auto& [name, bytes] : inputs("asm")) {
        SCOPED_TRACE("asm/" + name);
        ASSERT_EQ(name, "empty-trailer") << "say in this test what this input reaches";
        std::string text(bytes.begin(), bytes.end()), error;
        std::vector<uint8_t> out;
        ASSERT_NE(text.find("trailer="), std::string::npos);
        ASSERT_TRUE(assembleText(text, "empty-trailer.fxp", out, error)) << error;
        std::vector<uint8_t> header(size_t(OpTable[op::ProjectHeader].recordSize) + 1, 0);
        header[0] = op::ProjectHeader;
        EXPECT_EQ(out, header);
    }
}
