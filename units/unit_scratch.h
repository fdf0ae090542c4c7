// The units' working memory within one block: large enough to keep off the
// stack, and the engine's own, so that engines on several threads never
// share it. Nothing in it carries from one block to the next.
#pragma once
#include "timeline/engine.h"
#include "units/chorus.h"

struct UnitScratch {
    // The Chorus's tap offsets for one range.
    int chorusOffsets[kChorusMaxTaps];
};

UnitScratch& makeUnitScratch();
inline UnitScratch& unitScratch() {
    Engine& e = engine();
    return e.scratch ? *e.scratch : makeUnitScratch();
}
