// fxtool profile: what each Channel, Pattern, unit and Mixer record costs in
// an audio render of the stream.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/audio_capture.h"
#include "tools/support/command.h"
#include "tools/support/profile.h"
#include "text/tool_stream.h"
#include "text/write_file.h"

namespace {

// Every option may be left out: the embedded project is then profiled for the default time and
// only the table is printed.
const ArgRow kArgs[] = {
    {.name = "--stream",
     .kind = ArgKind::Path,
     .value = "STREAM",
     .help = "the stream file (the embedded project without it)"},
    {.name = "--seconds",
     .kind = ArgKind::Float,
     .value = "S",
     .help = "render ceil(S x 60) blocks (default 130 s)",
     .min = 0,
     .max = kMaxCaptureBlocks / 60},
    {.name = "-o", .kind = ArgKind::Path, .value = "OUT.wav", .help = "the render's WAV, the bytes `audio` gives"},
    {.name = "--csv", .kind = ArgKind::Path, .value = "FILE", .help = "the rows and totals as CSV"},
};

int cmdProfile(const Args& args) {
    const char* streamPath = args["--stream"].text;
    const char* output = args["-o"].text;
    const char* csv = args["--csv"].text;
    // 130 s at 60 blocks a second is 7,800 blocks. A given --seconds replaces it, so 2.5 s becomes
    // 150.
    int32_t blocks = 130 * 60;
    if (args.has("--seconds")) parseCaptureSeconds(args["--seconds"].text, blocks);

    std::string error;
    if (!loadToolStream(streamPath, error)) {
        std::fprintf(stderr, "%s%s", error.c_str(), error.empty() || error.back() != '\n' ? "\n" : "");
        return 1;
    }
    // The profiler is not passed to captureAudio, so it must be constructed before the render and
    // still be alive while the passes run, or there would be nothing to report.
    Profiler profiler;
    int32_t stopped = captureAudio(blocks);
    Profile profile = profiler.profile();
    // A result of 0 or more is the block whose pass was cut short. Its timings would mislead, so
    // no table or file comes out of such a run.
    if (stopped >= 0) {
        std::fprintf(stderr,
                     "fxtool profile: the pass for audio block %d was stopped after dispatching too many records "
                     "(a block call loop?)\n",
                     stopped);
        return 1;
    }
    std::string table = profileTable(profile);
    writeStdout(table.data(), table.size());
    // The table is flushed before any file is written, so it is already out when --csv or -o
    // fails, and the error message follows it where both streams share a terminal.
    std::fflush(stdout);
    if (csv) {
        // Made from the same Profile as the table, so the two agree; a second render would give
        // other timings.
        std::string text = profileCsv(profile);
        if (!writeFileReplacing(csv, text.data(), text.size(), &error)) {
            std::fprintf(stderr, "fxtool profile: %s\n", error.c_str());
            return 1;
        }
    }
    if (output) {
        // Nothing is rendered again here: this takes the blocks captureAudio has already played,
        // so it must ask for the same count. A failed --csv returns before this point and leaves
        // OUT.wav unwritten.
        std::vector<uint8_t> wav = playbackWav(blocks);
        if (!writeFileReplacing(output, wav.data(), wav.size(), &error)) {
            std::fprintf(stderr, "fxtool profile: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

RegisterToolCommand reg({"profile", nullptr,
                         "Renders the music as `audio` does (the capture schedule, nothing drawn;\n"
                         "130 s unless --seconds) and times every Channel, Pattern, sound unit and\n"
                         "Mixer record it dispatches. Prints one row per record, by total cost:\n"
                         "its offset, op and channel (\"master\" after the Mixer), its mean and\n"
                         "worst microseconds per block (a block is one pass; the mean is over the\n"
                         "passes it ran in), the audio block of the worst, and both as a share of\n"
                         "the 16.67 ms frame; then totals per channel and per op. Envelope and\n"
                         "Modulator records count in the unit or Pattern that runs them.\n"
                         "-o writes the render's WAV (the bytes `audio` gives); --csv FILE the\n"
                         "same rows and totals as CSV.\n",
                         kArgs, cmdProfile});

}  // namespace
