#include "text/validate.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "music/modulation.h"
#include "music/audio_output.h"
#include "render/renderer.h"
#include "timeline/bytes.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "timeline/stream.h"
#include "text/tool_stream.h"

namespace {

// A hostile file could hold millions of problems; past this many the rest
// are summed up in one line.
constexpr size_t kMaxProblems = 100;

std::string at(size_t off) {
    char b[32];
    std::snprintf(b, sizeof b, "offset 0x%06zx", off);
    return b;
}

std::string opName(uint8_t opc) {
    const char* n = recordLayout(opc).name;
    return n ? std::string(n) : "opcode " + std::to_string(opc);
}

std::string frameText(double t) {
    char b[32];
    std::snprintf(b, sizeof b, "%.0f", t);
    return b;
}

// Ops of which a pass has room for only so many.
enum Counted { CountTarget, CountShader, CountChannel, CountDispatch, kCountedKinds };
constexpr int64_t kPassLimit[kCountedKinds] = {kTargetSlots, kShaderSlots, kChannelCount, kToolDispatchLimit};
const char* const kCountedWhat[kCountedKinds] = {
    "too many target slots: a pass holds 256",
    "too many shader slots: a pass holds 255",
    "too many channels: a pass holds 31",
    "the tools stop a pass that dispatches more",
};

// Whether a record counts towards `kind`. Every record a pass walks is
// dispatched, by the runner or a child walk, except tags that a Pattern
// skips: those are left out, so the dispatch count is never too high.
inline bool counts(int kind, uint8_t opc) {
    switch (kind) {
    case CountTarget: return opc == op::CreateTarget;
    case CountShader: return opc == op::Shader;
    case CountChannel: return opc == op::Channel;
    default: return opc != op::Step && opc != op::Envelope && opc != op::EnvelopePoint;
    }
}

const char* const kCountedPlural[kCountedKinds] = {"CreateTarget ops", "Shader ops", "Channel ops", "records"};

// The call stack holds 256 frames and its depth counts in 8 bits: a call
// made 255 calls deep is ignored.
constexpr int kMaxNesting = 255;
constexpr int64_t kSaturated = int64_t(1) << 40;

inline int64_t satAdd(int64_t a, int64_t b) { return std::min(a + b, kSaturated); }

struct Call {
    size_t index;  // record index
    int to;
    bool windowed;
    int32_t start, end;
    // Frame times never fall below the origin pass's -0.015625, so a window
    // ending before frame 0 never opens.
    bool live() const { return !windowed || end >= 0; }
    bool openAt(double t) const { return !windowed || !(start > t || t > end); }
    // Open at some frame time (for the union of all windows).
    bool openAt(const double* t) const { return t ? openAt(*t) : live(); }
};

// Where calls are made from: a block body, or the stretch that passes walk
// from the stream start to the TimelineEnd.
struct Context {
    size_t first, last;  // record indices [first, last)
    int block;           // block number, or -1 for a pass stretch
    int64_t own[kCountedKinds] = {};
    std::vector<Call> calls;
};

struct Checker {
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::vector<std::string> problems;
    size_t dropped = 0;
    std::vector<size_t> records;  // offsets, up to the end marker
    std::vector<size_t> blocks;   // record indices of the BlockBegin records the block table holds
    std::vector<Context> contexts;  // blocks first (context b is block b), then the pass stretch
    bool reportedKind[kCountedKinds] = {};
    bool reportedNesting = false;
    std::set<size_t> reportedCalls;

    void problem(std::string s) {
        if (problems.size() < kMaxProblems) problems.push_back(std::move(s));
        else ++dropped;
    }

    void scan() {
        size_t off = 0;
        int blockBegins = 0;
        for (RecordAt r; (r = recordAt(data, size, off)).kind != RecordAt::End && r.kind != RecordAt::Unterminated;) {
            uint8_t opc = data[off];
            int32_t rs = r.size;
            if (r.kind == RecordAt::UnknownOpcode) {
                problem(at(off) + ": unknown opcode " + std::to_string(opc) + "; no record can follow it");
                return;
            }
            if (r.kind == RecordAt::CutOff) {
                problem(at(off) + ": " + opName(opc) + " record of " + std::to_string(rs) +
                        " bytes is cut off by the end of the stream (" + std::to_string(size - off) +
                        " bytes left)");
                return;
            }
            if (!OpTable[opc].handler)
                problem(at(off) + ": opcode " + std::to_string(opc) + " has no handler; a walk that meets it stops");
            if (opc == op::BlockBegin && ++blockBegins == 257)
                problem(at(off) + ": BlockBegin number 257; the block table holds 256 blocks");
            if (opc == op::BlockBegin && blocks.size() < 256) blocks.push_back(records.size());
            checkTexts(off, opc);
            records.push_back(off);
            off += size_t(rs);
        }
    }

    void checkTexts(size_t off, uint8_t opc) {
        const RecordLayout& l = recordLayout(opc);
        for (int k = 0; k < l.fieldCount; ++k) {
            const FieldDesc& f = l.fields[k];
            if (f.type != FieldType::Text) continue;
            if (!std::memchr(data + off + size_t(f.offset), 0, size_t(f.size)))
                problem(at(off) + ": " + l.name + " " + f.name + " (" + std::to_string(f.size) +
                        " bytes at record offset " + std::to_string(f.offset) + ") has no terminating zero");
        }
    }

    uint8_t opAt(size_t k) const { return data[records[k]]; }

    // Records an op reads beyond its own fields must fit the model's tables.
    void checkRecords() {
        for (size_t k = 0; k < records.size(); ++k) {
            size_t off = records[k];
            const uint8_t* r = data + off;
            switch (r[0]) {
            case op::Envelope: checkEnvelope(k, r); break;
            case op::Modulator: checkModulator(off, r); break;
            case op::Pattern: checkPattern(k, off); break;
            case op::DrawMesh: {
                uint64_t count = uint64_t(rd<uint16_t>(r, DrawMeshRec::a)) * rd<uint16_t>(r, DrawMeshRec::b) * 6;
                if (count > 0xFFFFFFFFull)
                    problem(at(off) + ": DrawMesh of " + std::to_string(rd<uint16_t>(r, DrawMeshRec::a)) + " x " +
                            std::to_string(rd<uint16_t>(r, DrawMeshRec::b)) + " cells needs " +
                            std::to_string(count) + " vertices; a draw counts at most 4294967295");
                break;
            }
            default: break;
            }
        }
    }

    void checkEnvelope(size_t k, const uint8_t* r) {
        size_t off = records[k];
        uint8_t slot = r[EnvelopeRec::slot], combine = r[EnvelopeRec::combine];
        if (slot >= kSlotCount)
            problem(at(off) + ": Envelope slot " + std::to_string(slot) + "; slots are 0 to 64");
        if (combine >= kCombineCount)
            problem(at(off) + ": Envelope combine " + std::to_string(combine) + "; combine rules are 0 to 4");
        size_t points = 0;
        while (k + 1 + points < records.size() && opAt(k + 1 + points) == op::EnvelopePoint) ++points;
        // The slot's first point is the initial value; hold doubles the rest.
        bool hold = r[EnvelopeRec::hold] != 0;
        size_t room = hold ? (kSlotPoints - 1) / 2 : kSlotPoints - 1;
        if (points > room)
            problem(at(off) + ": Envelope with " + std::to_string(points) + " points" + (hold ? " and hold" : "") +
                    "; a slot holds " + std::to_string(room));
    }

    void checkModulator(size_t off, const uint8_t* r) {
        uint8_t mode = r[ModulatorRec::mode], source = r[ModulatorRec::source];
        uint8_t target = r[ModulatorRec::target], combine = r[ModulatorRec::combine];
        if (target >= kSlotCount)
            problem(at(off) + ": Modulator target slot " + std::to_string(target) + "; slots are 0 to 64");
        if (combine >= kCombineCount)
            problem(at(off) + ": Modulator combine " + std::to_string(combine) + "; combine rules are 0 to 4");
        if (mode == 0 && source >= kBlockBufferCount)
            problem(at(off) + ": Modulator audio source " + std::to_string(source) + "; sources are 0 to 31");
        if (mode == 1 && kPatternSlotBase + source >= kSlotCount)
            problem(at(off) + ": Modulator source pattern slot " + std::to_string(kPatternSlotBase + source) +
                    "; slots are 0 to 64");
    }

    void checkPattern(size_t k, size_t off) {
        size_t notes = 0;
        for (size_t j = k + 1; j < records.size() && opAt(j) == op::Step; ++j) {
            uint8_t note = data[records[j] + StepRec::note];
            if (note != 0 && note != 255) ++notes;
        }
        constexpr size_t room = kSlotPoints / 2;
        if (notes > room)
            problem(at(off) + ": Pattern with " + std::to_string(notes) + " notes; its pitch track holds " +
                    std::to_string(room));
    }

    // Every Shader text, with what its includes add, must fit the compile
    // buffers. Includes come from the Shader records before the first LoopStart.
    void checkShaders() {
        std::map<std::string, size_t> includable;  // name -> summed text length
        for (size_t off : records) {
            if (data[off] == op::LoopStart) break;
            if (data[off] != op::Shader) continue;
            const char* name = reinterpret_cast<const char*>(data + off + ShaderRec::name);
            includable[std::string(name, strnlen(name, ShaderRec::nameSize))] +=
                strnlen(reinterpret_cast<const char*>(data + off + ShaderRec::source), ShaderRec::sourceSize);
        }
        for (size_t off : records) {
            if (data[off] != op::Shader) continue;
            const char* text = reinterpret_cast<const char*>(data + off + ShaderRec::source);
            size_t textLength = strnlen(text, ShaderRec::sourceSize);
            if (textLength == size_t(ShaderRec::sourceSize)) continue;  // reported as unterminated
            size_t included = 1, longName = 0;
            IncludeScan scan = scanShaderIncludes(text, textLength, longName, [&](const char* name, size_t length) {
                // Names are compared over at most the 32 bytes a record's name has.
                auto it = includable.find(std::string(name, std::min<size_t>(length, ShaderRec::nameSize)));
                if (it != includable.end() && length <= size_t(ShaderRec::nameSize)) included += it->second;
                return included < kShaderTextBytes;
            });
            if (scan == IncludeScan::NameTooLong) {
                problem(at(off) + ": Shader include name of " + std::to_string(longName) +
                        " characters; names have at most " + std::to_string(kMaxIncludeName));
                continue;
            }
            size_t composed = 1 + included + textLength;
            if (scan == IncludeScan::Stopped || composed >= kShaderTextBytes)
                problem(at(off) + ": Shader source with its includes " +
                        (scan == IncludeScan::Stopped ? std::string("exceeds ") + std::to_string(kShaderTextBytes)
                                                      : "is " + std::to_string(composed)) +
                        " bytes; the compile buffers hold " + std::to_string(kShaderTextBytes - 1));
        }
    }

    // Block bodies run from the record after a BlockBegin up to the next
    // BlockBegin or BlockEnd; a TimelineEnd there ends the pass instead of
    // returning.
    void collectContexts() {
        contexts.assign(blocks.size(), {});
        for (size_t b = 0; b < blocks.size(); ++b) {
            Context& c = contexts[b];
            c.block = int(b);
            c.first = blocks[b] + 1;
            size_t k = c.first;
            while (k < records.size() && opAt(k) != op::BlockBegin && opAt(k) != op::BlockEnd &&
                   opAt(k) != op::TimelineEnd)
                ++k;
            c.last = k;
            if (k < records.size() && opAt(k) == op::TimelineEnd && blockCalled(int(b)))
                problem(at(records[k]) + ": TimelineEnd inside the body of block " + std::to_string(b) +
                        "; a call to that block never returns");
            if (blockCalled(int(b)))
                for (size_t j = c.first; j < c.last; ++j)
                    if (opAt(j) == op::LoopStart)
                        problem(at(records[j]) + ": LoopStart inside the body of block " + std::to_string(b) +
                                "; passes would begin inside a block, and the one-time pass's count stops there "
                                "with the call open");
            if (k == records.size() && blockCalled(int(b)))
                problem(at(records[blocks[b]]) + ": the body of block " + std::to_string(b) +
                        " runs to the end of the stream (no BlockEnd or BlockBegin after it); a call to that "
                        "block never returns");
        }
        // The pass stretch: from the stream start to the first TimelineEnd.
        // Every pass walks it or a part of it (from the LoopStart on); the
        // records after it run only inside block calls, since a LoopStart
        // inside a called block is refused above.
        {
            size_t end = 0;
            while (end < records.size() && opAt(end) != op::TimelineEnd) ++end;
            Context c;
            c.block = -1;
            c.first = 0;
            c.last = end;
            contexts.push_back(std::move(c));
        }
        for (Context& c : contexts) {
            for (size_t j = c.first; j < c.last; ++j) {
                uint8_t opc = opAt(j);
                for (int kind = 0; kind < kCountedKinds; ++kind)
                    if (counts(kind, opc)) ++c.own[kind];
                if (opc != op::CallBlock) continue;
                const uint8_t* r = data + records[j];
                int32_t s = rd<int16_t>(r, CallBlockRec::windowStart);
                Call call{j, r[CallBlockRec::block], r[CallBlockRec::windowed] != 0, s,
                          s + int32_t(rd<int16_t>(r, CallBlockRec::windowLength))};
                if (size_t(call.to) < blocks.size()) c.calls.push_back(call);
            }
        }
        // A call to a missing block, reported once wherever it lies.
        for (size_t j = 0; j < records.size(); ++j) {
            if (opAt(j) != op::CallBlock) continue;
            uint8_t to = data[records[j] + CallBlockRec::block];
            if (size_t(to) >= blocks.size())
                problem(at(records[j]) + ": CallBlock calls block " + std::to_string(to) + ", but the stream has " +
                        std::to_string(blocks.size()) + (blocks.size() == 1 ? " block" : " blocks"));
        }
    }

    bool calledKnown = false;
    bool called[256] = {};
    bool blockCalled(int b) {
        if (!calledKnown) {
            for (size_t off : records)
                if (data[off] == op::CallBlock) called[data[off + CallBlockRec::block]] = true;
            calledKnown = true;
        }
        return called[b];
    }

    // --- what a pass can do at one frame time --------------------------
    // `t` nullptr stands for every window open at once: nothing a pass does
    // at any single time exceeds what it does then.

    struct Eval {
        bool cycle = false;
        bool over[kCountedKinds] = {};
        std::vector<std::array<int64_t, kCountedKinds>> count;  // per block
        std::vector<int> depth;  // per block: how deep the calls made in its body nest
        bool tooDeep = false;
    };

    // Blocks in an order where every open callee comes before its caller;
    // false (after reporting, when `report`) when the open calls form a cycle.
    bool order(const double* t, std::vector<int>& out, bool report) {
        size_t n = blocks.size();
        std::vector<int> state(n, 0);  // 0 new, 1 on the path, 2 done
        std::vector<int> path;
        bool acyclic = true;
        // Iterative depth-first walk: block chains can be 256 deep.
        struct Frame {
            int block;
            size_t next;
        };
        std::vector<Frame> stack;
        for (size_t root = 0; root < n; ++root) {
            if (state[root]) continue;
            stack.push_back({int(root), 0});
            state[root] = 1;
            path.push_back(int(root));
            while (!stack.empty()) {
                Frame& f = stack.back();
                const std::vector<Call>& calls = contexts[size_t(f.block)].calls;
                if (f.next == calls.size()) {
                    state[size_t(f.block)] = 2;
                    out.push_back(f.block);
                    path.pop_back();
                    stack.pop_back();
                    continue;
                }
                const Call& c = calls[f.next++];
                if (!c.openAt(t)) continue;
                if (state[size_t(c.to)] == 1) {
                    acyclic = false;
                    if (report && reportedCalls.insert(c.index).second) reportCycle(f.block, c, path);
                } else if (state[size_t(c.to)] == 0) {
                    state[size_t(c.to)] = 1;
                    path.push_back(c.to);
                    stack.push_back({c.to, 0});
                }
            }
        }
        return acyclic;
    }

    void reportCycle(int from, const Call& back, const std::vector<int>& path) {
        size_t k = size_t(std::find(path.begin(), path.end(), back.to) - path.begin());
        std::string chain;
        for (; k < path.size(); ++k) chain += std::to_string(path[k]) + " -> ";
        chain += std::to_string(back.to);
        problem(at(records[back.index]) + ": CallBlock in block " + std::to_string(from) + " calls block " +
                std::to_string(back.to) + ", which can be running already: the blocks call themselves without end (" +
                chain + ")");
    }

    // Counted ops a pass runs through each block, and whether a stretch
    // exceeds a limit.
    Eval evaluate(const double* t, bool reportCycles) {
        Eval e;
        std::vector<int> ord;
        if (!order(t, ord, reportCycles)) {
            e.cycle = true;
            return e;
        }
        e.count.assign(blocks.size(), {});
        e.depth.assign(blocks.size(), 0);
        for (int b : ord) {
            const Context& c = contexts[size_t(b)];
            auto& n = e.count[size_t(b)];
            for (int kind = 0; kind < kCountedKinds; ++kind) n[kind] = c.own[kind];
            for (const Call& call : c.calls)
                if (call.openAt(t)) {
                    for (int kind = 0; kind < kCountedKinds; ++kind)
                        n[kind] = satAdd(n[kind], e.count[size_t(call.to)][kind]);
                    e.depth[size_t(b)] = std::max(e.depth[size_t(b)], 1 + e.depth[size_t(call.to)]);
                }
        }
        for (size_t ci = blocks.size(); ci < contexts.size(); ++ci) {
            const Context& c = contexts[ci];
            for (const Call& call : c.calls)
                if (call.openAt(t) && 1 + e.depth[size_t(call.to)] > kMaxNesting) e.tooDeep = true;
            for (int kind = 0; kind < kCountedKinds; ++kind) {
                int64_t n = c.own[kind];
                for (const Call& call : c.calls)
                    if (call.openAt(t)) n = satAdd(n, e.count[size_t(call.to)][kind]);
                if (n > kPassLimit[kind]) e.over[kind] = true;
            }
        }
        return e;
    }

    // The call one level deeper than the call stack holds, along the
    // deepest chain of open calls at time t.
    void reportNesting(double t, const Eval& e) {
        for (size_t ci = blocks.size(); ci < contexts.size(); ++ci) {
            const Call* step = nullptr;
            for (const Call& call : contexts[ci].calls)
                if (call.openAt(t) && 1 + e.depth[size_t(call.to)] > kMaxNesting) step = &call;
            if (!step) continue;
            for (int level = 1; level < kMaxNesting + 1; ++level) {
                const Call* next = nullptr;
                for (const Call& call : contexts[size_t(step->to)].calls)
                    if (call.openAt(t) && 1 + e.depth[size_t(call.to)] == e.depth[size_t(step->to)]) next = &call;
                if (!next) return;
                step = next;
            }
            problem(at(records[step->index]) + ": CallBlock nested " + std::to_string(kMaxNesting + 1) +
                    " deep in the pass at frame " + frameText(t) + "; calls nest at most " +
                    std::to_string(kMaxNesting) + " deep");
            return;
        }
    }

    // The record of `kind` that is one too many in the pass at time t:
    // walks the first stretch that exceeds, entering only the call that
    // crosses the limit.
    void reportOverflow(int kind, double t, const Eval& e) {
        for (size_t ci = blocks.size(); ci < contexts.size(); ++ci) {
            int64_t n = 0;
            size_t hit = findOverflow(ci, kind, t, e, n);
            if (hit == SIZE_MAX) continue;
            problem(at(records[hit]) + ": " + opName(opAt(hit)) + (kind == CountDispatch ? ", dispatch" : "") +
                    " number " + std::to_string(kPassLimit[kind] + 1) + " in the pass at frame " + frameText(t) +
                    "; " + kCountedWhat[kind]);
            return;
        }
    }

    size_t findOverflow(size_t ci, int kind, double t, const Eval& e, int64_t& n) {
        const Context& c = contexts[ci];
        size_t nextCall = 0;
        for (size_t j = c.first; j < c.last; ++j) {
            uint8_t opc = opAt(j);
            if (counts(kind, opc) && ++n > kPassLimit[kind]) return j;
            if (opc != op::CallBlock) continue;
            while (nextCall < c.calls.size() && c.calls[nextCall].index < j) ++nextCall;
            if (nextCall == c.calls.size() || c.calls[nextCall].index != j) continue;
            const Call& call = c.calls[nextCall];
            if (!call.openAt(t)) continue;
            int64_t inside = e.count[size_t(call.to)][kind];
            if (satAdd(n, inside) <= kPassLimit[kind]) {
                n += inside;
                continue;
            }
            size_t hit = findOverflow(size_t(call.to), kind, t, e, n);
            if (hit != SIZE_MAX) return hit;
        }
        return SIZE_MAX;
    }

    // A block can call itself, or a pass exceed a limit, when it does so at
    // some frame time. Windows are closed ranges, so the frame times worth
    // trying are 0 and every window start above it: whatever the open calls
    // do at any time they also do at the largest window start at or below it.
    void checkPasses() {
        Eval all = evaluate(nullptr, false);
        bool anyOver = all.tooDeep || std::any_of(std::begin(all.over), std::end(all.over), [](bool b) { return b; });
        if (!all.cycle && !anyOver) return;

        std::vector<double> times{0.0};
        size_t callCount = 0;
        for (const Context& c : contexts) {
            callCount += c.calls.size();
            for (const Call& call : c.calls)
                if (call.windowed && call.live() && call.start > 0) times.push_back(double(call.start));
        }
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        // Trying every time costs times x calls; beyond a budget the union
        // of all windows stands for every time.
        if (double(times.size()) * double(callCount + blocks.size()) > 3e8) {
            if (all.cycle) evaluate(nullptr, true);
            if (all.tooDeep)
                problem("offset 0x000000: the stream's calls can nest more than " + std::to_string(kMaxNesting) +
                        " deep in one pass");
            for (int kind = 0; kind < kCountedKinds; ++kind)
                if (all.over[kind])
                    problem("offset 0x000000: a pass can run more than " + std::to_string(kPassLimit[kind]) + " " +
                            kCountedPlural[kind] +
                            "; " + kCountedWhat[kind]);
            return;
        }
        for (double t : times) {
            Eval e = evaluate(&t, true);
            if (e.cycle) continue;
            if (e.tooDeep && !reportedNesting) {
                reportedNesting = true;
                reportNesting(t, e);
            }
            for (int kind = 0; kind < kCountedKinds; ++kind)
                if (e.over[kind] && !reportedKind[kind]) {
                    reportedKind[kind] = true;
                    reportOverflow(kind, t, e);
                }
        }
    }
};

}  // namespace

std::vector<std::string> validateStream(const uint8_t* data, size_t size) {
    Checker c;
    c.data = data;
    c.size = size;
    if (size >= StreamCapacity) {
        c.problems.push_back("the stream is " + std::to_string(size) + " bytes; at most " +
                             std::to_string(StreamCapacity - 1) + " fit");
        return c.problems;
    }
    if (size == 0) {
        c.problems.push_back("offset 0x000000: the stream is empty");
        return c.problems;
    }
    c.scan();
    c.checkRecords();
    c.checkShaders();
    c.collectContexts();
    c.checkPasses();
    if (c.dropped)
        c.problems.push_back("... and " + std::to_string(c.dropped) + " more problems");
    return c.problems;
}
