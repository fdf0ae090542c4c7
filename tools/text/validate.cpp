/*
 * Checks a stream's bytes without running them and returns the problems as text. A scan first cuts
 * the data into records and notes the blocks; collectCalls then ties each CallBlock to the block
 * it stands in, and findCycles searches those calls for blocks that can end up calling themselves.
 * The three steps must run in this order, since each reads the lists the one before has filled.
 */
#include "tools/text/validate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "timeline/bytes.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "timeline/stream.h"

namespace {

std::string at(size_t off) {
    char b[32];
    std::snprintf(b, sizeof b, "offset 0x%06zx", off);
    return b;
}

std::string opName(uint8_t opc) {
    const char* n = recordLayout(opc).name;
    return n ? std::string(n) : "opcode " + std::to_string(opc);
}

// One CallBlock with a valid target. The window includes both ends: start 10 and length 5 give end
// 15, open at 10 and at 15. A negative length puts end before start, so such a window is never
// open.
struct Call {
    size_t offset;
    int from;  // calling block, or -1 outside any block body
    int to;
    bool windowed;
    int32_t start, end;
    bool openAt(double t) const { return !windowed || !(start > t || t > end); }
};

// State shared by the steps. The records list holds only whole records, which lets the later steps
// read their fields without checking bounds again.
struct Checker {
    const uint8_t* data;
    size_t size;
    std::vector<std::string> problems;
    std::vector<size_t> records;  // offsets, up to the end marker
    std::vector<size_t> blocks;   // BlockBegin offsets that the block table holds
    std::vector<Call> calls;
    // The calls grouped by calling block. The pointers go into calls, which must not grow once
    // this is filled.
    std::vector<std::vector<const Call*>> byFrom;

    void scan() {
        size_t off = 0;
        int blockBegins = 0;
        while (off < size && data[off] != 0) {
            uint8_t opc = data[off];
            int32_t rs = OpTable[opc].recordSize;
            // Without a size the next record cannot be found, so the scan ends here; the records
            // before it are still checked by the later steps.
            if (rs <= 0) {
                problems.push_back(at(off) + ": unknown opcode " + std::to_string(opc) +
                                   "; no record can follow it");
                return;
            }
            if (off + size_t(rs) > size) {
                problems.push_back(at(off) + ": " + opName(opc) + " record of " + std::to_string(rs) +
                                   " bytes is cut off by the end of the stream (" +
                                   std::to_string(size - off) + " bytes left)");
                return;
            }
            // Reported, but the scan goes on, because the size is known.
            if (!OpTable[opc].handler)
                problems.push_back(at(off) + ": opcode " + std::to_string(opc) +
                                   " has no handler; a walk that meets it stops");
            // The count goes up only for a BlockBegin, and the test for exactly 257 reports the
            // excess once, however many more follow.
            if (opc == op::BlockBegin && ++blockBegins == 257)
                problems.push_back(at(off) + ": BlockBegin number 257; the block table holds 256 blocks");
            if (opc == op::BlockBegin && blocks.size() < 256) blocks.push_back(off);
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
            // The search stays inside the field, so a zero in the bytes after it does not count.
            if (!std::memchr(data + off + size_t(f.offset), 0, size_t(f.size)))
                problems.push_back(at(off) + ": " + l.name + " " + f.name + " (" + std::to_string(f.size) +
                                   " bytes at record offset " + std::to_string(f.offset) +
                                   ") has no terminating zero");
        }
    }

    // Which block body each record belongs to when it runs as a call: from
    // the record after a BlockBegin up to the next BlockBegin or BlockEnd;
    // a TimelineEnd there ends the pass instead of returning.
    void collectCalls() {
        // Index of the block whose body the walk is in, or -1 outside one.
        int current = -1;
        size_t blockIndex = 0;
        for (size_t k = 0; k < records.size(); ++k) {
            size_t off = records[k];
            uint8_t opc = data[off];
            if (opc == op::BlockBegin) {
                // blockIndex counts every BlockBegin while blocks stops at 256, so the body of a
                // later one counts as outside any block.
                current = blockIndex < blocks.size() && blocks[blockIndex] == off ? int(blockIndex) : -1;
                ++blockIndex;
                continue;
            }
            if (opc == op::BlockEnd) {
                current = -1;
                continue;
            }
            if (opc == op::TimelineEnd) {
                // Harmless in a block that is never called, so it is reported only when some
                // CallBlock names the block.
                if (current >= 0 && blockCalled(current))
                    problems.push_back(at(off) + ": TimelineEnd inside the body of block " +
                                       std::to_string(current) + "; a call to that block never returns");
                current = -1;
                continue;
            }
            if (opc != op::CallBlock) continue;
            const uint8_t* r = data + off;
            // Both values are 16 bits and are added as 32, so the end cannot overflow: 32767 +
            // 32767 is 65534.
            int32_t s = rd<int16_t>(r, CallBlockRec::windowStart);
            int32_t e = s + int32_t(rd<int16_t>(r, CallBlockRec::windowLength));
            Call c{off, current, r[CallBlockRec::block], r[CallBlockRec::windowed] != 0, s, e};
            // Such a call is left out of the list, because findCycles uses the target as an index.
            if (size_t(c.to) >= blocks.size()) {
                problems.push_back(at(off) + ": CallBlock calls block " + std::to_string(c.to) +
                                   ", but the stream has " + std::to_string(blocks.size()) +
                                   (blocks.size() == 1 ? " block" : " blocks"));
                continue;
            }
            calls.push_back(c);
        }
    }

    // Looks through all records, not calls, which is still being filled when this is asked.
    bool blockCalled(int b) const {
        for (size_t off : records)
            if (data[off] == op::CallBlock && data[off + CallBlockRec::block] == b) return true;
        return false;
    }

    // A block can call itself when, at some frame time, the calls that are
    // open form a cycle. Windows are closed ranges, so if any frame time
    // opens a whole cycle, the largest window start on it does too.
    void findCycles() {
        // The first time lies before every window, so only calls without one are open then. It
        // finds the cycles that need no window, even in a stream with no windowed calls.
        std::vector<double> times{-1e300};
        for (const Call& c : calls)
            if (c.windowed) times.push_back(double(c.start));
        byFrom.assign(blocks.size(), {});
        // A call outside any block body has no caller to return to in a cycle, so it is left out.
        for (const Call& c : calls)
            if (c.from >= 0) byFrom[size_t(c.from)].push_back(&c);
        // Offsets of the calls already reported: the same cycle can be open at several of the
        // times but is named once.
        std::set<size_t> reported;
        for (double t : times) {
            // Fresh for each time, since a block found to be free of cycles at one time may be on
            // one when other windows are open.
            std::vector<int> state(blocks.size(), 0);  // 0 new, 1 on the path, 2 done
            std::vector<int> path;
            for (size_t b = 0; b < blocks.size(); ++b)
                if (state[b] == 0) visit(int(b), t, state, path, reported);
        }
    }

    // Depth-first walk along the calls open at time t. A call to a block still on the path closes
    // a cycle; one to a finished block needs no second look. Blocks are entered once per time, so
    // the recursion goes no deeper than the number of blocks.
    void visit(int b, double t, std::vector<int>& state, std::vector<int>& path, std::set<size_t>& reported) {
        state[size_t(b)] = 1;
        path.push_back(b);
        for (const Call* cp : byFrom[size_t(b)]) {
            const Call& c = *cp;
            if (!c.openAt(t)) continue;
            if (state[size_t(c.to)] == 1) {
                if (reported.insert(c.offset).second) report(c, path);
            } else if (state[size_t(c.to)] == 0) {
                visit(c.to, t, state, path, reported);
            }
        }
        path.pop_back();
        state[size_t(b)] = 2;
    }

    void report(const Call& back, const std::vector<int>& path) {
        // The chain starts where the cycle does, not where the walk did: with path 0, 2, 3 and a
        // call back to 2 it reads 2 -> 3 -> 2.
        size_t k = size_t(std::find(path.begin(), path.end(), back.to) - path.begin());
        std::string chain;
        for (; k < path.size(); ++k) chain += std::to_string(path[k]) + " -> ";
        chain += std::to_string(back.to);
        problems.push_back(at(back.offset) + ": CallBlock in block " + std::to_string(back.from) +
                           " calls block " + std::to_string(back.to) +
                           ", which can be running already: the blocks call themselves without end (" +
                           chain + ")");
    }
};

}  // namespace

std::vector<std::string> validateStream(const uint8_t* data, size_t size) {
    Checker c{data, size, {}, {}, {}, {}, {}};
    // A stream of exactly StreamCapacity bytes is already too long. Nothing else is checked then,
    // so this is the only problem returned.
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
    c.collectCalls();
    c.findCycles();
    return c.problems;
}
