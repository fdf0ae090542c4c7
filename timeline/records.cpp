/*
 * Spreads the catalogue over a table indexed by opcode while compiling, so layout lookup is one
 * array access, while name lookup searches the catalogue.
 */
#include "timeline/records.h"

#include <cstring>

namespace {

struct Table {
    RecordLayout e[256] = {};
    constexpr Table() {
        for (const RecordLayout& r : kCatalogue) e[r.opcode] = r;
    }
};

constexpr Table kTable;

}  // namespace

const RecordLayout& recordLayout(uint8_t opcode) { return kTable.e[opcode]; }

int opcodeByName(const char* name) {
    for (const RecordLayout& r : kCatalogue)
        if (std::strcmp(r.name, name) == 0) return r.opcode;
    return -1;
}
