// The timeline runner: passes over the stream, block calls, child walks.
#pragma once
#include <cstdint>

#include "timeline/engine.h"

// The runner's state, in the engine.
inline TimelineState& timeline() { return engine().timeline; }


// The handler of the current record, as the runner calls it: through the
// engine's op handlers.
inline void dispatchHandler() {
    Engine& e = engine();
    (*e.ops)[e.timeline.currentOp].handler();
}

// Fresh runner state with the entry point at the stream start.
void resetTimeline();


void runPass();
void runChildren();
// Leaves currentRecord where runChildren would, on the last record of the
// subtree, without running any of it.
void passOverChildren();
void skipTagRecords();

// Per-pass resets, the end-of-pass target reset, the pass's time and the
// progress belong to other subsystems: the runner calls them through the
// engine's hooks (EngineHooks, timeline/engine.h) at the points the pass
// order gives.
