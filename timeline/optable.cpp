#include "timeline/optable.h"

#include "timeline/records.h"

namespace {

// Every catalogue entry gets its handler, level and declared size (record
// size without the 8-byte trailer); the trailer is added for opcodes 1 to 39
// afterwards, which is what gives the handler-less ones their size of 8.
constexpr OpInfoTable buildOpTable() {
    OpInfoTable t{};
    t[0] = OpInfo{opNothing, 0, 0, 0, {}};
    for (const RecordLayout& r : kCatalogue) {
        t[r.opcode].handler = r.handler;
        t[r.opcode].level = r.level;
        t[r.opcode].recordSize = r.recordSize - kTrailerBytes;
    }
    // paramOffsets stay zero: DrawQuad reads its 32 values through them.
    for (int i = 1; i <= kLastOpcode; ++i) {
        t[i].firstParamOffset = 1;
        t[i].recordSize += kTrailerBytes;
    }
    return t;
}

}  // namespace

constexpr OpInfoTable OpTable = buildOpTable();
