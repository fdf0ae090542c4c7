// The player's command line: fx [PROJECT.fxp | STREAM] [--from T]
// [--loop A:B] [--window WxH] [--verbose] [--watch], or fx --help (-h). A
// moment T is seconds ("75", "75.5") or a frame of 1/60 s written "fN"
// ("f4500").
#pragma once
#include <cstdint>
#include <string>

// The last frame whose pass has a block of the playback buffer to write:
// frame f writes block f + 3, and the buffer holds blocks 0 .. 35,999.
constexpr int32_t kLastPlayableFrame = 35996;
// Left and Right move this many frames (5 s).
constexpr int32_t kSeekStepFrames = 300;

struct PlayerOptions {
    const char* input = nullptr;  // project text or stream file; nullptr: the embedded stream
    bool hasFrom = false;
    int32_t fromFrame = 0;
    bool hasLoop = false;
    int32_t loopStart = 0, loopEnd = 0;  // frames; the loop plays loopStart .. loopEnd - 1
    int width = 0, height = 0;           // 0: full screen
    bool verbose = false;
    bool watch = false;  // reload the input when it (or a file it reads) is saved
    bool help = false;   // --help or -h: the usage and the keys, nothing played

    // Any argument makes the player an authoring tool: no time limit, keys.
    bool authoring() const { return input || hasFrom || hasLoop || width > 0 || verbose || watch; }
    // Where the player starts, and where Home returns to.
    int32_t startFrame() const { return hasFrom ? fromFrame : hasLoop ? loopStart : 0; }
};

// Reads the command line against the player's table with the one argument
// reader (app/args.h, whose rules and messages these are): false with a
// message naming the offending argument in `error`. --help (or -h) ends the
// reading: what came before it was read, what follows is not looked at.
bool parsePlayerOptions(int argc, const char* const* argv, PlayerOptions& options, std::string& error);

// A moment as a frame number: "75" and "75.5" are seconds (rounded to the
// nearest frame), "f4500" a frame. False for anything else, a negative
// moment, or one beyond kLastPlayableFrame (with the reason in `error`).
bool parseMoment(const std::string& text, int32_t& frame, std::string& error);

// The usage, the options' help lines (from the table parsePlayerOptions
// reads with) and the keys: what --help prints.
extern const char* const kPlayerUsage;
