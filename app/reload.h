// Reload on save (fx --watch): the player follows the files its input is
// made from and, after a save has settled, reads the input again and goes on
// at the same moment with the new stream.
//   - Only shader texts changed: every shader whose composed source changed
//     is compiled again, in place; the music and every other state stay. The
//     snapshots keep their state with the new Shader records' bytes.
//   - Anything else: the new stream's one-time pass (shaders whose source is
//     unchanged keep their compiled objects), the music from 0, and a seek to
//     the moment; the snapshots are taken again.
//   - An input that does not assemble, fails the stream check, or has a
//     shader that does not compile leaves the last good version playing; the
//     error goes to standard error (file:line, for a shader the part file's
//     line and the compiler's first line) and into the title with --window,
//     until the next good save.
// Without --watch none of this is set up: the player compiles every shader
// once and never reads its input again.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "text/asm.h"

// Reads the input: a stream's bytes and where they came from (the program's
// readPlayerInput; a test may give its own).
using InputReader = bool (*)(const char* path, std::vector<uint8_t>& bytes, std::string& error,
                             AssemblySources* sources);

enum class ReloadOutcome { Unchanged, Shaders, Rebuilt, Failed };

// Starts following `input`, whose bytes (made from `sources`) the player
// has loaded; before the player's first tick. `polling`: look at the files
// on an interval instead of waiting for the system's events.
void watchBegin(const char* input, const std::vector<uint8_t>& bytes, const AssemblySources& sources,
                InputReader reader, bool polling = false);
void watchEnd();

// The player loop's share: after a settled save, reloadInput(); a failure
// is reported once no further change has followed for the settle time.
void watchTick();

// What a settled save does; the outcome, with the error of a failure.
ReloadOutcome reloadInput(std::string* error = nullptr);

struct ReloadStats {
    int reloads = 0;     // reloads that took over
    int failures = 0;    // reloads that left the last good version
    int reported = 0;    // failures reported
    int compiled = 0;    // shaders compiled by the last reload that took over
    ReloadOutcome last = ReloadOutcome::Unchanged;
    std::string error;   // of the last failure, until a good reload
};
const ReloadStats& reloadStats();

// The first line number of a compiler's messages ("ERROR: 0:12: ...",
// "file(12,5): error ..."), 0 when none; the message's first line in `line`.
int compilerMessageLine(const std::string& messages, std::string& line);
