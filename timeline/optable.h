// The op table: handler, tree level and record size of every opcode.
#pragma once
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

extern OpInfo OpTable[256];

void fillOpTable();
