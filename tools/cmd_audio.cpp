// fxtool audio: renders the music of a stream into a WAV file.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/audio_capture.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/stream.h"
#include "text/write_file.h"
#include "tools/support/command.h"
#include "tools/support/progress.h"
#include "tools/support/stems.h"
#include "text/tool_stream.h"

namespace {

// Blocks rendered so far, shown once a render has taken more than a second.
void showProgress(int32_t done, int32_t total, void* user) {
    // The cast holds only because cmdAudio passes the address of its Progress as the `user`
    // argument of captureAudio; change both together.
    static_cast<Progress*>(user)->update(done, total);
}

// A bad command line.
int fail(const std::string& message) {
    // The result is 2, which sets a wrong command line apart from the 1 of a failed load, render
    // or write.
    std::fprintf(stderr, "fxtool audio: %s\n", message.c_str());
    return 2;
}

// A render or a write that failed, on a line of its own below any bar.
int failed(const std::string& message) {
    endProgressLine();
    std::fprintf(stderr, "fxtool audio: %s\n", message.c_str());
    return 1;
}

// No row is marked required, because the rules span two options each: cmdAudio itself checks
// --blocks against --seconds and -o against --stems. A block is a sixtieth of a second (735 x 60 =
// 44,100 frames), so dividing the block limit by 60 gives the limit in seconds.
const ArgRow kArgs[] = {
    {.name = "--stream",
     .kind = ArgKind::Path,
     .value = "STREAM",
     .help = "the stream file (the embedded project without it)"},
    {.name = "--blocks",
     .kind = ArgKind::Int,
     .value = "B",
     .help = "render B blocks of 735 frames",
     .min = 1,
     .max = kMaxCaptureBlocks},
    {.name = "--seconds",
     .kind = ArgKind::Float,
     .value = "S",
     .help = "render ceil(S x 60) blocks",
     .min = 0,
     .max = kMaxCaptureBlocks / 60},
    {.name = "-o", .kind = ArgKind::Path, .value = "OUT.wav", .help = "the mix as a WAV file"},
    {.name = "--stems",
     .kind = ArgKind::Path,
     .value = "DIR",
     .help = "DIR/mix.wav and a WAV per channel of the Mixer",
     .wants = "a folder name"},
};

int cmdAudio(const Args& args) {
    const char* streamPath = args["--stream"].text;
    const char* output = args["-o"].text;
    const char* stemsDir = args["--stems"].text;
    int64_t blocks = args["--blocks"].number;
    int32_t fromSeconds = 0;
    // Seconds are rounded up to whole blocks: 1.01 s is 60.6 blocks, so 61 are rendered, which is
    // 44,835 frames.
    if (args.has("--seconds") && parseCaptureSeconds(args["--seconds"].text, fromSeconds)) blocks = fromSeconds;
    // Equal answers mean that both or neither were given. With both, the line above may have
    // replaced the count of --blocks, but this return keeps it from being used.
    if (args.has("--blocks") == args.has("--seconds")) return fail("give exactly one of --blocks B and --seconds S");
    if (!output && !stemsDir) return fail("no output file (-o OUT.wav or --stems DIR)");

    std::string error;
    if (!loadToolStream(streamPath, error)) {
        // A newline is added only when the message does not end in one. The test for an empty
        // message comes first because back() needs at least one character.
        std::fprintf(stderr, "%s%s", error.c_str(), error.empty() || error.back() != '\n' ? "\n" : "");
        return 1;
    }

    Progress progress("blocks", long(blocks));
    progress.quietFor(1);
    // The stems hold every channel's blocks in memory until the render ends.
    try {
        std::unique_ptr<StemRecorder> stems;
        // captureAudio is not handed the recorder, so it has to exist before the render starts and
        // live until writeStems has read it. Making it inside the try also lets the handler below
        // report a failed allocation.
        if (stemsDir) stems = std::make_unique<StemRecorder>(int32_t(blocks));
        int32_t stopped = captureAudio(int32_t(blocks), showProgress, &progress);
        // Block 0 can be the one that was stopped, so only a negative result means success. After
        // a stop no file is written.
        if (stopped >= 0)
            return failed("the pass for audio block " + std::to_string(stopped) +
                          " was stopped after dispatching too many records (a block call loop?)");
        std::vector<uint8_t> wav = playbackWav(int32_t(blocks));

        // The mix is written before the stems. If the stems then fail, the new OUT.wav stays in
        // place although the command returns 1.
        if (output && !writeFileReplacing(output, wav.data(), wav.size(), &error)) return failed(error);
        if (stems && !writeStems(stemsDir, wav, stems->stems(), error)) return failed(error);
    } catch (const std::bad_alloc&) {
        // Leaving the try block has already destroyed the recorder and the WAV bytes, so their
        // memory is free again when this message is built.
        return failed("not enough memory for " + std::to_string(blocks) + " blocks" + (stemsDir ? " of stems" : ""));
    }
    return 0;
}

RegisterToolCommand reg({"audio", "audio [--stream STREAM] (--blocks B | --seconds S) [-o OUT.wav] [--stems DIR]",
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
                         kArgs, cmdAudio});

}  // namespace
