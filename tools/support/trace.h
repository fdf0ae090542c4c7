// The dispatch trace: what the runner does, pass by pass, on the capture
// schedule (one-time pass, priming 0..3, origin, frame 0, 1, ...).
#pragma once
#include <string>

// Runs the first `passes` passes of the capture schedule on the loaded
// stream (fresh clock and music state, a headless window) and appends one
// line per dispatched record and per title change to `out`:
//   "one-time 0x000028 CallBlock counting"   (runner | counting | child)
//   "one-time title \"Precalcing 8%\""
// False with a message when a pass hit the dispatch guard.
bool traceCapture(int passes, std::string& out, std::string& error);
