// Handlers of a test's own: a copy of the op table that the engine of the
// calling thread dispatches through while the copy lives. The op table
// itself never changes.
#pragma once
#include "timeline/engine.h"
#include "timeline/optable.h"

class OwnHandlers {
public:
    OwnHandlers() : previous_(engine().ops) { engine().ops = &table_; }
    ~OwnHandlers() { engine().ops = previous_; }
    OwnHandlers(const OwnHandlers&) = delete;
    OwnHandlers& operator=(const OwnHandlers&) = delete;
    OpHandler& operator[](uint8_t opcode) { return table_[opcode].handler; }

private:
    OpInfoTable table_ = OpTable;
    const OpInfoTable* previous_;
};
