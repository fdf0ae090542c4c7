#include <gtest/gtest.h>

#include "app/clock.h"
#include "stream_builder.h"

TEST(OpTable, CatalogueSizesAndOffsets) {
    fillOpTable();
    const struct { int opcode, level, size; } rows[] = {
        {0, 0, 0},       {1, 0, 40},     {2, 0, 9},      {3, 1, 9},      {4, 0, 41},
        {5, 0, 9},       {6, 1, 17},     {7, 1, 11},     {8, 2, 46},     {9, 3, 22},
        {10, 4, 11},     {11, 4, 27},    {12, 5, 15},    {13, 3, 20},    {14, 1, 9},
        {15, 2, 10},     {16, 1, 14},    {17, 1, 64042}, {18, 0, 8},     {19, 0, 18},
        {20, 3, 16},     {21, 0, 8},     {22, 3, 2954},  {23, 1, 72},    {24, 1, 11},
        {25, 1, 43},     {26, 1, 10},    {27, 1, 9},     {28, 1, 10},    {29, 1, 14},
        {30, 3, 14},     {31, 3, 56},    {32, 0, 8},     {33, 3, 352835}, {34, 4, 17},
        {35, 0, 8},      {36, 0, 8},     {37, 0, 8},     {38, 0, 8},     {39, 1, 23},
        {40, 0, 0},      {255, 0, 0},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.opcode);
        EXPECT_EQ(OpTable[r.opcode].level, r.level);
        EXPECT_EQ(OpTable[r.opcode].recordSize, r.size);
        EXPECT_EQ(OpTable[r.opcode].firstParamOffset, (r.opcode >= 1 && r.opcode <= 39) ? 1 : 0);
        for (int p : OpTable[r.opcode].paramOffsets) EXPECT_EQ(p, 0);
        bool noHandler = r.opcode >= 40 || r.opcode == 18 || r.opcode == 21 || r.opcode == 32 ||
                         (r.opcode >= 35 && r.opcode <= 38);
        EXPECT_EQ(OpTable[r.opcode].handler == nullptr, noHandler);
    }
}

TEST(OpTable, LayoutsFitTheirRecords) {
    fillOpTable();
    for (int opc = 1; opc < 256; ++opc) {
        const RecordLayout& l = recordLayout(uint8_t(opc));
        if (!l.name) continue;
        SCOPED_TRACE(l.name);
        ASSERT_NE(OpTable[opc].handler, nullptr);
        EXPECT_EQ(opcodeByName(l.name), opc);
        int end = 1;
        for (int i = 0; i < l.fieldCount; ++i) {
            EXPECT_GE(l.fields[i].offset, end) << l.fields[i].name;
            end = l.fields[i].offset + l.fields[i].size;
        }
        EXPECT_LE(end, OpTable[opc].recordSize - 8);
    }
}
