// The op table: handler, tree level and record size of every opcode. It is
// built from the catalogue of the ops when the program is compiled and
// never changes: every engine, the assembler and the checks read the same
// table. The runner dispatches through its engine's `ops`, which is this
// table unless a test gives the engine one of its own.
#pragma once
#include <array>
#include <cstdint>

// The handlers are declared with the catalogue of the ops.
#include "timeline/records.h"

struct OpInfo {
    OpHandler handler;
    int8_t level;
    int32_t recordSize;
    int32_t firstParamOffset;
    int32_t paramOffsets[32];
};

using OpInfoTable = std::array<OpInfo, 256>;

extern const OpInfoTable OpTable;
