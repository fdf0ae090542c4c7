#include "fuzz/targets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/clock.h"
#include "fuzz/compact_stream.h"
#include "music/audio_output.h"
#include "music/channels.h"
#include "music/modulation.h"
#include "music/music.h"
#include "music/oscillator_state.h"
#include "music/random.h"
#include "platform/null_gfx.h"
#include "platform/window.h"
#include "render/renderer.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/stream.h"
#include "text/asm.h"
#include "text/dump.h"
#include "text/validate.h"

namespace fuzzing {

namespace {

// First steady frames: the start, scene windows, the end of the playback
// buffer, and past it (the trace tool runs up to a million passes).
constexpr int kFirstFrames[8] = {0, 1, 1923, 2880, 8097, 35993, 35998, 999990};
// Dispatches one pass may make here: enough for every seed, small enough
// that a pass that runs away costs little.
constexpr int64_t kDispatchLimit = 1500;
const char* const kTextName = "/nonexistent/fuzz.fxp";

size_t loadedSize = 0;

void clearBlocks(int32_t first, int32_t count) {
    for (int32_t b = first; b < first + count; ++b) {
        if (b < 0 || uint32_t(b) >= kPlaybackBlocks) continue;
        std::memset(audioOutput().playbackBuffer + size_t(b) * (kBlockBytes / 2), 0, kBlockBytes);
    }
}

// `mustDump`: the bytes are a stream the validation accepted; otherwise the
// dump may refuse them, naming the offset.
std::string roundTrip(const uint8_t* data, size_t size, bool mustDump) {
    std::string text, error;
    std::vector<DumpFile> files;
    if (!dumpStream(data, size, {}, text, files, error)) {
        if (mustDump) return "an accepted stream does not dump: " + error;
        if (error.rfind("offset 0x", 0) != 0 && error.rfind("the stream is ", 0) != 0)
            return "a dump error without its offset: " + error;
        return "";
    }
    std::vector<uint8_t> back;
    if (!assembleText(text, kTextName, back, error)) return "the dump does not assemble: " + error;
    if (!std::equal(back.begin(), back.end(), data, data + size))
        return "dump and assemble do not give the same bytes";
    return "";
}

// FX_FUZZ_EXPAND=FILE: the stream an input stands for is written to FILE
// (with the frames the engine target runs, "FIRST COUNT", in FILE.frames),
// for replaying through the tools; the input is not run.
bool expandOnly(const uint8_t* stream, size_t size, int first, int steady) {
    const char* path = std::getenv("FX_FUZZ_EXPAND");
    if (!path) return false;
    if (FILE* f = std::fopen(path, "wb")) {
        std::fwrite(stream, 1, size, f);
        std::fclose(f);
    }
    if (FILE* f = std::fopen((std::string(path) + ".frames").c_str(), "w")) {
        std::fprintf(f, "%d %d\n", first, steady);
        std::fclose(f);
    }
    return true;
}

}  // namespace

std::string engineRun(const uint8_t* data, size_t size, bool fresh) {
    static std::vector<uint8_t> expanded;
    static platform::HeadlessWindow window;
    static gfx::NullDevice device;
    if (size < 1) return "";
    expanded.clear();
    compact::decode(data + 1, size - 1, expanded, (data[0] & 0x20) != 0);
    if (expanded.empty() || expanded.size() >= StreamCapacity) return "";
    if (expandOnly(expanded.data(), expanded.size(), kFirstFrames[data[0] & 7], 1 + ((data[0] >> 3) & 3))) return "";
    if (std::getenv("FX_FUZZ_PRINT")) {
        // The expanded stream as text, for reading a finding.
        std::string text, error;
        std::vector<DumpFile> files;
        dumpStream(expanded.data(), expanded.size(), {}, text, files, error);
        std::fprintf(stderr, "%s%s\n", text.c_str(), error.c_str());
        for (const std::string& p : validateStream(expanded.data(), expanded.size()))
            std::fprintf(stderr, "%s\n", p.c_str());
    }
    if (!validateStream(expanded.data(), expanded.size()).empty()) return "";

    if (fresh || !streamBase() || !audioOutput().playbackBuffer) {
        loadProjectStream(expanded.data(), expanded.size(), nullptr);
        resetMusic();
    } else {
        // The buffers stay; only what the last run wrote is cleared.
        std::memset(streamBase(), 0, loadedSize + 1);
        std::memcpy(streamBase(), expanded.data(), expanded.size());
        resetSequencer();
        resetModulation();
        for (int i = 0; i < 32; ++i) oscPhase()[i] = vibPhase()[i] = 0.0;
        for (int ch = 0; ch < kChannelCount; ++ch) std::memset(audioOutput().channelBuffers[ch], 0, kBlockBytes);
    }
    loadedSize = expanded.size();

    const int first = kFirstFrames[data[0] & 7];
    const int steady = 1 + ((data[0] >> 3) & 3);
    clearBlocks(0, 6);
    clearBlocks(first, steady + 4);
    fxSrand(1);
    resetTimeline();
    timeline().dispatchLimit = kDispatchLimit;
    resetClock(nullptr);
    frameClock().virtualTime = true;
    platform::Window* previousWindow = platform::mainWindow;
    platform::mainWindow = &window;
    // The device's fixed objects are made once (their set-up allocates a
    // 32 MiB zero image); what passes change is reset every run.
    static bool deviceReady = false;
    static Matrix view{}, proj{};
    if (fresh || !deviceReady) {
        resetRenderer();
        setupDevice(&window, &device);
        view = renderHistory().viewMatrix;
        proj = renderer().projMatrix;
        deviceReady = true;
    } else {
        Renderer& r = renderer();
        renderHistory() = RenderHistory{};
        renderHistory().viewMatrix = view;
        r.projMatrix = proj;
        for (ShaderSlot& s : r.shaderSlots) s = ShaderSlot{};
        for (gfx::InputLayout& l : r.inputLayouts) l = 0;
        r.shaderCount = 0;
        for (TargetSlot& t : r.targetSlots) t = TargetSlot{};
        r.targetCount = 0;
        r.currentTarget = -1;
        r.scopeBuffer = 0;
        engine().renderSuppressDrawing = false;
    }

    std::string failure;
    auto pass = [&](const char* which) {
        // The tools stop at a pass the guard stopped (it leaves calls open).
        if (timeline().passAborted) return;
        runPass();
        // A stream the validation accepts ends every pass with no call open.
        if (failure.empty() && !timeline().passAborted && timeline().callDepth != 0)
            failure = std::string("the ") + which + " pass of an accepted stream ended inside a call";
    };
    // The one-time pass, the music start's four priming passes (its buffer
    // clearing left out: the buffers are clean), the origin pass, then
    // steady passes.
    frameClock().virtualFrameTime = 0.0;
    pass("one-time");
    passTime().priming = 1;
    for (int i = 0; i < 4; ++i) {
        passTime().lookahead = i;
        pass("priming");
    }
    passTime().priming = 0;
    passTime().playing = 1;
    frameClock().virtualFrameTime = -0.015625;
    pass("origin");
    for (int k = first; k < first + steady; ++k) {
        frameClock().virtualFrameTime = double(k);
        pass("steady");
    }
    if (fresh) {
        resetRenderer();
        deviceReady = false;
    }
    platform::mainWindow = previousWindow;
    return failure;
}

std::string streamRun(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == 0xff) {
        static std::vector<uint8_t> sparse;
        sparse.clear();
        compact::decodeSparse(data + 1, size - 1, sparse);
        if (sparse.size() >= StreamCapacity) return "";
        data = sparse.data();
        size = sparse.size();
    }
    if (expandOnly(data, size, 0, 2)) return "";
    std::vector<std::string> problems = validateStream(data, size);
    for (const std::string& p : problems)
        if (!(p.rfind("offset 0x", 0) == 0 || p.rfind("... and ", 0) == 0 || p.rfind("the stream is ", 0) == 0))
            return "a problem without its offset: " + p;
    // fxtool dump reads any file, checked or not.
    return roundTrip(data, size, problems.empty());
}

std::string asmRun(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // @files are read relative to the text; devices and process files are
    // no part of an input.
    if (text.find('@') != std::string::npos)
        for (const char* bad : {"dev", "proc", "sys", "fd"})
            if (text.find(bad) != std::string::npos) return "";
    std::vector<uint8_t> out;
    std::string error;
    if (!assembleText(text, kTextName, out, error)) {
        if (error.rfind(std::string(kTextName) + ":", 0) != 0) return "an error without its place: " + error;
        return "";
    }
    std::string again;
    std::vector<DumpFile> files;
    if (!dumpStream(out.data(), out.size(), {}, again, files, error)) {
        // The assembler may write what is no stream (raw records, bytes past
        // the end); the dump then names the offset.
        if (error.rfind("offset 0x", 0) != 0 && error.find("fit") == std::string::npos)
            return "a dump error without an offset: " + error;
        return "";
    }
    std::vector<uint8_t> back;
    if (!assembleText(again, kTextName, back, error)) return "the dump does not assemble: " + error;
    if (back != out) return "dump and assemble do not give the same bytes";
    return "";
}

}  // namespace fuzzing
