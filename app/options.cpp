/*
 * Turns the command line into a PlayerOptions and builds the --help text, both from the one table
 * kPlayerArgs. The argument reader walks the table and hands the moments of --from and --loop to
 * the small readers here, which go through parseMoment and store frame numbers. parsePlayerOptions
 * then copies the values out by name and checks the rules that span several options.
 */
#include "app/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/args.h"

namespace {

bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string secondsOf(int32_t frame) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", frame / 60.0);
    return text;
}

}  // namespace

bool parseMoment(const std::string& text, int32_t& frame, std::string& error) {
    double frames = 0;
    if (!text.empty() && text[0] == 'f') {
        std::string digits = text.substr(1);
        // Nine digits at most keep the value within a 32-bit long: 999999999 still fits, and the
        // range check below refuses it.
        if (!allDigits(digits) || digits.size() > 9) {
            error = "'" + text + "' is not a frame (fN, N a whole number)";
            return false;
        }
        frames = double(std::strtol(digits.c_str(), nullptr, 10));
    } else {
        // Plain decimal seconds: digits with at most one point; no sign,
        // exponent or words, which strtod would also take.
        bool point = false, bad = text.empty() || text.size() > 16;
        // Counted so that a lone "." is refused, while ".5" and "75." pass.
        int digits = 0;
        for (char c : text) {
            if (c == '.' && !point) point = true;
            else if (c >= '0' && c <= '9') ++digits;
            else bad = true;
        }
        if (bad || digits == 0) {
            error = "'" + text + "' is not a moment (seconds such as 75 or 75.5, or a frame such as f4500)";
            return false;
        }
        // 75.5 gives 4530. The result stays a double until the range check has passed, because
        // sixteen digits of seconds would overflow int32_t.
        frames = std::round(std::strtod(text.c_str(), nullptr) * 60.0);
    }
    if (frames > kLastPlayableFrame) {
        error = "'" + text + "' lies beyond the playback buffer, whose last frame is f" +
                std::to_string(kLastPlayableFrame) + " (" + secondsOf(kLastPlayableFrame) + ")";
        return false;
    }
    frame = int32_t(frames);
    return true;
}

namespace {

bool readFrom(const char* text, ArgValue& v, std::string& error) {
    int32_t frame = 0;
    if (!parseMoment(text, frame, error)) return false;
    v.number = frame;
    return true;
}

// Splits at the first colon; a second one ends up in B, where parseMoment refuses it. An empty
// side is refused there too. "1:2" leaves 60 in number and 120 in second.
bool readLoop(const char* text, ArgValue& v, std::string& error) {
    std::string s = text;
    size_t colon = s.find(':');
    if (colon == std::string::npos) {
        error = "'" + s + "' is not A:B";
        return false;
    }
    int32_t a = 0, b = 0;
    if (!parseMoment(s.substr(0, colon), a, error) || !parseMoment(s.substr(colon + 1), b, error)) return false;
    if (b <= a) {
        error = "'" + s + "' ends before it starts (B must lie after A)";
        return false;
    }
    v.number = a;
    v.second = b;
    return true;
}

// parsePlayerOptions looks the values up by these names, so a renamed row needs the same change
// there.
const ArgRow kPlayerArgs[] = {
    {.name = "input", .kind = ArgKind::Path, .value = "PROJECT.fxp | STREAM"},
    {.name = "--from", .kind = ArgKind::Custom, .value = "T", .help = "start at T", .read = readFrom},
    {.name = "--loop",
     .kind = ArgKind::Custom,
     .value = "A:B",
     .help = "play A to B again and again",
     .read = readLoop},
    {.name = "--window",
     .kind = ArgKind::Size,
     .value = "WxH",
     .help = "a window of that size, the status in its title",
     .min = 16,
     .max = 16384,
     .wants = "WxH of {min} to {max} pixels each (e.g. 960x540)"},
    {.name = "--verbose",
     .kind = ArgKind::Flag,
     .help = "the frame time and the music's share once a second, each seek's time"},
    {.name = "--watch", .kind = ArgKind::Flag, .help = "reload on save: the input and every file it reads"},
};

std::string playerUsage() {
    std::vector<HelpRow> options = argHelpRows(kPlayerArgs);
    // The column is measured on the option rows and shared by the moment and key rows, so that the
    // help texts line up.
    const size_t column = helpColumn(options);
    std::string text = "usage: fx " + argSynopsis(kPlayerArgs) +
                       "\n"
                       "       fx --help\n"
                       "  without arguments: the presentation, full screen\n";
    text += formatHelpRows({{"T, A, B", "seconds (75, 75.5) or frames of 1/60 s (f4500)"}}, column);
    text += formatHelpRows(options, column);
    text += "keys:\n";
    text += formatHelpRows({{"Space", "pause and resume"},
                            {"Left, Right", "5 s back and forth (while paused, it stays paused there)"},
                            {", .", "one frame back and forth while paused"},
                            {"Home", "back to the start (--from, A, or 0)"},
                            {"Tab", "the overlay on and off; F1 its keys and the mouse's use"},
                            {"Escape", "end"}},
                           column);
    return text;
}

// The static string lives on to the program's end, which keeps the pointer in kPlayerUsage valid.
// That pointer is set during dynamic initialization, so static initializers in other files must
// not rely on it.
const std::string& playerUsageText() {
    static const std::string text = playerUsage();
    return text;
}

}  // namespace

const char* const kPlayerUsage = playerUsageText().c_str();

bool parsePlayerOptions(int argc, const char* const* argv, PlayerOptions& o, std::string& error) {
    o = PlayerOptions{};
    Args args;
    switch (args.parse(kPlayerArgs, argc, argv)) {
    case ArgStatus::Help:
        // Only help is set here: options read before --help do not reach `o`, which keeps its
        // defaults.
        o.help = true;
        return true;
    case ArgStatus::Bad:
    case ArgStatus::Missing:
        error = args.error();
        return false;
    case ArgStatus::Ok:
        break;
    }
    o.input = args["input"].text;
    o.hasFrom = args.has("--from");
    o.fromFrame = int32_t(args["--from"].number);
    o.hasLoop = args.has("--loop");
    o.loopStart = int32_t(args["--loop"].number);
    o.loopEnd = int32_t(args["--loop"].second);
    if (args.has("--window")) {
        o.width = int(args["--window"].number);
        o.height = int(args["--window"].second);
    }
    o.verbose = args.has("--verbose");
    o.watch = args.has("--watch");
    if (o.watch && !o.input) {
        error = "--watch needs an input to follow (a project text or a stream file); the embedded stream never changes";
        return false;
    }
    // The loop's end is exclusive. With --loop 1:2, frames 60 to 119 are accepted for --from and
    // f120 is refused.
    if (o.hasLoop && o.hasFrom && (o.fromFrame < o.loopStart || o.fromFrame >= o.loopEnd)) {
        error = "--from f" + std::to_string(o.fromFrame) + " lies outside the loop f" + std::to_string(o.loopStart) +
                ":f" + std::to_string(o.loopEnd);
        return false;
    }
    return true;
}
