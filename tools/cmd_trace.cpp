// fxtool trace: one line per dispatched record over the first passes of
// the capture schedule.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/support/command.h"
#include "tools/text/tool_stream.h"
#include "tools/text/trace.h"

namespace {

int cmdTrace(int argc, char** argv) {
    const char* stream = nullptr;
    long passes = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stream") == 0 && i + 1 < argc) {
            stream = argv[++i];
        } else if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) {
            char* end = nullptr;
            passes = std::strtol(argv[++i], &end, 10);
            if (*end != 0 || passes < 0 || passes > 1000000) {
                std::fprintf(stderr, "fxtool trace: --passes needs a count 0 to 1000000\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "fxtool trace: unexpected argument '%s'\n", argv[i]);
            return 2;
        }
    }
    if (passes < 0) {
        std::fprintf(stderr, "usage: fxtool trace [--stream STREAM] --passes N\n");
        return 2;
    }
    std::string error;
    if (!loadToolStream(stream, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::string out;
    bool ok = traceCapture(int(passes), out, error);
    writeStdout(out.data(), out.size());
    if (!ok) {
        std::fprintf(stderr, "fxtool trace: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

RegisterToolCommand reg({"trace", "trace [--stream STREAM] --passes N",
                         "Runs the first N passes of the capture schedule (one-time, priming 0\n"
                         "to 3, origin, frame 0, 1, ...) without graphics and prints one line per\n"
                         "dispatched record: pass, offset, op, and who dispatched it (runner,\n"
                         "counting walk or child walk); title changes are printed as they happen.\n",
                         cmdTrace});

}  // namespace
