#include "timeline/optable.h"

#include <cstring>

#include "timeline/records.h"

OpInfo OpTable[256];

namespace {

// Every catalogue entry gets its handler, level and declared size (record
// size without the 8-byte trailer); the trailer is added for opcodes 1 to 39
// afterwards, which is what gives the handler-less ones their size of 8.
void set(uint8_t opcode, OpHandler handler, int8_t level, int32_t declaredSize) {
    OpTable[opcode].handler = handler;
    OpTable[opcode].level = level;
    OpTable[opcode].recordSize = declaredSize;
}

}  // namespace

void fillOpTable() {
    std::memset(OpTable, 0, sizeof OpTable);
    set(0, opNothing, 0, 0);
    for (const RecordLayout& r : kCatalogue) set(r.opcode, r.handler, r.level, r.recordSize - kTrailerBytes);
    // paramOffsets stay zero: DrawQuad reads its 32 values through them.
    for (int i = 1; i <= kLastOpcode; ++i) {
        OpTable[i].firstParamOffset = 1;
        OpTable[i].recordSize += kTrailerBytes;
    }
}
