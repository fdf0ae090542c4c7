// The engine's hooks (EngineHooks, timeline/engine.h) as the application
// fills them: the renderer's and the music's per-pass work, the clock's
// pass time, and the one-time pass's progress in the window's title.
#pragma once

#include "timeline/engine.h"

// The hooks every pass of this program calls.
EngineHooks applicationEngineHooks();

// Makes them the hooks of every engine made from now on, and of the engine
// bound to the calling thread. Once, at the start of every program that
// runs passes (the players' start-up, fxtool, the tests', the benchmarks'
// and the fuzz targets' mains), before it makes its engines; a seek's
// workers copy the player's.
void installEngineHooks();
