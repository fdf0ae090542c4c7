// fxtool trace: one line per dispatched record over the first passes of
// the capture schedule.
#include <cstdio>
#include <string>

#include "tools/support/command.h"
#include "text/tool_stream.h"
#include "tools/support/trace.h"

namespace {

// The stream may be left out, but the number of passes has no default and must be given.
const ArgRow kArgs[] = {
    {.name = "--stream",
     .kind = ArgKind::Path,
     .value = "STREAM",
     .help = "the stream file (the embedded stream without it)"},
    {.name = "--passes",
     .kind = ArgKind::Int,
     .value = "N",
     .help = "how many passes of the schedule to run",
     .min = 0,
     .max = 1000000,
     .wants = "a count from {min} to {max}",
     .required = true},
};

int cmdTrace(const Args& args) {
    const char* stream = args["--stream"].text;
    // The row's upper limit of 1,000,000 fits in an int, so this cast loses nothing.
    int passes = int(args["--passes"].number);
    std::string error;
    if (!loadToolStream(stream, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::string out;
    // The lines are gathered in one string and written in one go afterwards, so memory use grows
    // with the number of passes.
    bool ok = traceCapture(passes, out, error);
    // Written before the result is tested, so the lines gathered up to a failure are still shown;
    // the error then goes to stderr and the command returns 1.
    writeStdout(out.data(), out.size());
    if (!ok) {
        std::fprintf(stderr, "fxtool trace: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

RegisterToolCommand reg({"trace", nullptr,
                         "Runs the first N passes of the capture schedule (one-time, priming 0\n"
                         "to 3, origin, frame 0, 1, ...) without graphics and prints one line per\n"
                         "dispatched record: pass, offset, op, and who dispatched it (runner,\n"
                         "counting walk or child walk); title changes are printed as they happen.\n",
                         kArgs, cmdTrace});

}  // namespace
