/*
 * Runs the capture schedule under a headless window and a manual counter, and turns dispatches and
 * title changes into text lines. The two callbacks share the file-wide tracer, which traceCapture
 * fills before the first pass and moves from phase to phase as it goes. Each callback asks the
 * tracer for the current pass number and drops its line when that number is past the limit.
 */
#include "tools/support/trace.h"

#include <cstdio>

#include "app/capture.h"
#include "app/clock.h"
#include "music/music.h"
#include "platform/counter.h"
#include "platform/window.h"
#include "timeline/interpreter.h"
#include "timeline/records.h"
#include "timeline/stream.h"
#include "text/text_format.h"

namespace {

enum class Phase { Startup, Origin, Steady };

struct Tracer {
    std::string* out = nullptr;
    int passes = 0;
    Phase phase = Phase::Startup;
    int steadyFrame = 0;

    // Pass number in the schedule and its label.
    int pass(std::string& label) const {
        switch (phase) {
        case Phase::Startup:
            if (passTime().priming) {
                label = "priming " + std::to_string(passTime().lookahead);
                // Lookahead 0..3 gives passes 1..4, between the one-time pass 0 and the origin
                // pass 5; steady frame 2 is then pass 8.
                return 1 + passTime().lookahead;
            }
            label = "one-time";
            return 0;
        case Phase::Origin: label = "origin"; return 5;
        case Phase::Steady: label = "frame " + std::to_string(steadyFrame); return 6 + steadyFrame;
        }
        return 0;
    }
};

Tracer tracer;

void onDispatch(const uint8_t* record, DispatchBy by) {
    std::string label;
    // The start-up passes run in one call, so with passes = 2 the later priming passes still run
    // and only their lines are dropped here.
    if (tracer.pass(label) >= tracer.passes) return;
    const char* name = recordLayout(record[0]).name;
    char line[160];
    std::snprintf(line, sizeof line, "%s 0x%06zx %s %s\n", label.c_str(), size_t(record - streamBase()),
                  name ? name : ("opcode " + std::to_string(record[0])).c_str(),
                  by == DispatchBy::Runner ? "runner" : by == DispatchBy::CountingWalk ? "counting" : "child");
    *tracer.out += line;
}

void onTitle(const char* title, void*) {
    std::string label;
    if (tracer.pass(label) >= tracer.passes) return;
    std::string t = label + " title ";
    textfmt::appendQuoted(t, reinterpret_cast<const uint8_t*>(title), std::char_traits<char>::length(title), false);
    *tracer.out += t + "\n";
}

}  // namespace

bool traceCapture(int passes, std::string& out, std::string& error) {
    platform::HeadlessWindow window;
    window.onTitle = onTitle;
    platform::ManualCounter counter;
    platform::Window* previousWindow = platform::mainWindow;
    platform::mainWindow = &window;
    tracer = Tracer{&out, passes, Phase::Startup, 0};
    engine().dispatchHook = onDispatch;

    resetClock(&counter);
    resetMusic();
    captureBegin();
    bool ok = true;
    // Called after each capture call, so that an aborted pass ends the schedule before the next
    // one starts.
    auto check = [&](const char* what) {
        if (!timeline().passAborted) return true;
        error = std::string(what) + " stopped after " + std::to_string(timeline().dispatchLimit) +
                " dispatches; the stream does not end its pass";
        return false;
    };
    if (passes > 0) {
        captureStartup();
        ok = check("the start-up passes");
    }
    // The origin is pass number 5, so it runs only when at least six passes are asked for.
    if (ok && passes > 5) {
        tracer.phase = Phase::Origin;
        captureOriginPass();
        ok = check("the origin pass");
    }
    tracer.phase = Phase::Steady;
    // With passes = 8, k takes 0 and 1, which are passes 6 and 7.
    for (int k = 0; ok && 6 + k < passes; ++k) {
        tracer.steadyFrame = k;
        captureSteadyPass(k);
        ok = check(("frame " + std::to_string(k)).c_str());
    }

    // Reached on failure too: the hook must not outlive the caller's string, nor mainWindow point
    // at the local window.
    engine().dispatchHook = nullptr;
    platform::mainWindow = previousWindow;
    return ok;
}
