// fxtool audio: renders the music of a stream into a WAV file.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/audio_capture.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/stream.h"
#include "tools/text/write_file.h"
#include "tools/support/command.h"
#include "tools/support/progress.h"
#include "tools/text/stems.h"
#include "tools/text/tool_stream.h"

namespace {

// Blocks rendered so far, shown once a render has taken more than a second.
void showProgress(int32_t done, int32_t total, void* user) {
    static_cast<Progress*>(user)->update(done, total);
}

bool parseCount(const char* text, int64_t& out) {
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (!*text || *end) return false;
    out = v;
    return true;
}

// A bad command line.
int fail(const std::string& message) {
    std::fprintf(stderr, "fxtool audio: %s\n", message.c_str());
    return 2;
}

// A render or a write that failed, on a line of its own below any bar.
int failed(const std::string& message) {
    endProgressLine();
    std::fprintf(stderr, "fxtool audio: %s\n", message.c_str());
    return 1;
}

int cmdAudio(int argc, char** argv) {
    const char* streamPath = nullptr;
    const char* output = nullptr;
    const char* stemsDir = nullptr;
    int64_t blocks = -1;
    bool haveBlocks = false, haveSeconds = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        if (a == "--stream" && hasValue) {
            streamPath = argv[++i];
        } else if (a == "-o" && hasValue) {
            output = argv[++i];
        } else if (a == "--stems" && hasValue) {
            stemsDir = argv[++i];
        } else if (a == "--blocks" && hasValue) {
            if (!parseCount(argv[++i], blocks) || blocks < 1 || blocks > kMaxCaptureBlocks)
                return fail("--blocks wants a whole number from 1 to " + std::to_string(kMaxCaptureBlocks) +
                            ", not '" + argv[i] + "'");
            haveBlocks = true;
        } else if (a == "--seconds" && hasValue) {
            const char* text = argv[++i];
            int32_t b = 0;
            if (!parseCaptureSeconds(text, b))
                return fail(std::string("--seconds wants a number above 0 and at most 600, not '") + text + "'");
            blocks = b;
            haveSeconds = true;
        } else {
            return fail("unexpected argument '" + a + "'" + (hasValue || a[0] != '-' ? "" : " (missing its value?)"));
        }
    }
    if (haveBlocks == haveSeconds) return fail("give exactly one of --blocks B and --seconds S");
    if (!output && !stemsDir) return fail("no output file (-o OUT.wav or --stems DIR)");
    if (stemsDir && !*stemsDir) return fail("--stems wants a folder name");

    std::string error;
    if (!loadToolStream(streamPath, error)) {
        std::fprintf(stderr, "%s%s", error.c_str(), error.empty() || error.back() != '\n' ? "\n" : "");
        return 1;
    }

    Progress progress("blocks", long(blocks));
    progress.quietFor(1);
    // The stems hold every channel's blocks in memory until the render ends.
    try {
        std::unique_ptr<StemRecorder> stems;
        if (stemsDir) stems = std::make_unique<StemRecorder>(int32_t(blocks));
        int32_t stopped = captureAudio(int32_t(blocks), showProgress, &progress);
        if (stopped >= 0)
            return failed("the pass for audio block " + std::to_string(stopped) +
                          " was stopped after dispatching too many records (a block call loop?)");
        std::vector<uint8_t> wav = playbackWav(int32_t(blocks));

        if (output && !writeFileReplacing(output, wav.data(), wav.size(), &error)) return failed(error);
        if (stems && !writeStems(stemsDir, wav, stems->stems(), error)) return failed(error);
    } catch (const std::bad_alloc&) {
        return failed("not enough memory for " + std::to_string(blocks) + " blocks" + (stemsDir ? " of stems" : ""));
    }
    return 0;
}

RegisterToolCommand reg({"audio",
                         "audio [--stream STREAM] (--blocks B | --seconds S) [-o OUT.wav] [--stems DIR]",
                         "Renders the music of the stream (the embedded project without --stream)\n"
                         "through the capture schedule and writes its first B blocks (735 frames\n"
                         "each, B = ceil(S x 60) for --seconds) as a 44.1 kHz 16-bit stereo WAV.\n"
                         "Graphics ops do nothing. The same stream gives the same bytes every run.\n"
                         "-o writes the mix; --stems DIR (one of the two at least) writes, from the\n"
                         "same render, DIR/mix.wav (the bytes of -o) and one WAV per channel the\n"
                         "Mixer mixes, DIR/INDEX-NAME.wav: what that channel adds to the mix,\n"
                         "before any unit after the Mixer. The files go in as one set: all are\n"
                         "written first, then all put in place, so a failure leaves the old set;\n"
                         "a second run into DIR waits for the first (DIR/.fx-stems.lock).\n"
                         "DIR/.fx-stems lists the set, and the stems of the set before that this\n"
                         "one lacks (channels the song no longer has) are removed. Other files in\n"
                         "DIR are left alone. A DIR that is a link to a missing folder makes it.\n",
                         cmdAudio});

}  // namespace
