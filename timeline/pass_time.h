// The time of the pass (PassTime, timeline/engine.h): what every op of a
// pass reads about when it runs.
#pragma once
#include <cstdint>

#include "timeline/engine.h"

// The pass time, in the engine.
inline PassTime& passTime() { return engine().passTime; }
