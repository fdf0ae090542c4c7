// The page's engine: the player of fx_main.cpp on the page's platform (the
// canvas, the document's title, Web Audio through a worklet), driven by the
// browser: its frames (requestAnimationFrame) run one round of the same
// loops, and web/fx-page.js calls the functions below.
//
//   fx_start(args)      start-up with fx's command line (one argument a
//                       line; none: the presentation), after the click
//   fx_key(vk, repeat)  a key, as the keydown events give them
//   fx_capture(path, blocks)  fxtool audio's render in the page (path ""
//                       is the embedded stream): the WAV's bytes
//   fx_audio_*          the ring the worklet plays and what went into it
//
// Escape, the end of the presentation at 135 s, or the player's Escape stop
// the loop: the voice stops, the page leaves full screen and the last frame
// stays; fx_start plays again.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/audio_capture.h"
#include "app/clock.h"
#include "app/engine_hooks.h"
#include "app/mainloop.h"
#include "app/options.h"
#include "app/overlay.h"
#include "app/parallel_seek.h"
#include "app/player.h"
#include "app/reload.h"
#include "app/startup.h"
#include "music/audio_output.h"
#include "music/music.h"
#include "platform/embedded/embedded_stream.h"
#include "platform/web/page_device.h"
#include "render/renderer.h"
#include "platform/web/web_audio_device.h"
#include "platform/web/web_window.h"
#include "timeline/interpreter.h"
#include "timeline/printable.h"
#include "timeline/stream.h"
#include "text/asm.h"
#include "text/tool_stream.h"

namespace {

constexpr const char* kCanvas = "#canvas";

class WebPlatform : public PlatformFactory {
public:
    PlayerOptions options;
    std::vector<uint8_t> input;  // the stream of a project text or stream file
    AssemblySources sources;     // the files it was made from

    platform::Window* createWindow() override {
        if (!window_) window_ = std::make_unique<platform::WebWindow>(kCanvas);
        return window_.get();
    }
    void tellError(const std::string& text) override { window_->messageBox(text.c_str(), "fx"); }
    gfx::Device* createGraphicsDevice(platform::Window& window) override {
        // The canvas's WebGL2 context, made current, for the device.
        EmscriptenWebGLContextAttributes a;
        emscripten_webgl_init_context_attributes(&a);
        a.alpha = EM_FALSE;
        a.depth = EM_FALSE;
        a.stencil = EM_FALSE;
        a.antialias = EM_FALSE;
        a.premultipliedAlpha = EM_FALSE;
        a.preserveDrawingBuffer = EM_FALSE;
        a.majorVersion = 2;
        a.minorVersion = 0;
        EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context(kCanvas, &a);
        if (context > 0) emscripten_webgl_make_context_current(context);
        int w = 0, h = 0;
        window.clientSize(w, h);
        std::string error;
        gfx::Device* device = gfx::createPageDevice(int(context), w, h, &error);
        if (!device) window.messageBox(("no graphics device: " + error).c_str(), "fx");
        return device;
    }
    platform::Counter* counter() override { return &counter_; }
    platform::AudioDevice* openAudio() override { return &audio_; }
    EmbeddedStream projectStream() override {
        if (options.input) return {input.data(), input.size()};
        return embeddedStream();
    }
    void beginWatch() override { watchBegin(options.input, input, sources, &readPlayerInput, true); }

    platform::WebWindow* window() { return window_.get(); }
    platform::WebAudioDevice& audio() { return audio_; }

private:
    std::unique_ptr<platform::WebWindow> window_;
    platform::WebCounter counter_;
    platform::WebAudioDevice audio_;
};

WebPlatform* page = nullptr;
bool windowMade = false;  // start-up's first half ran
bool deviceFailed = false;
bool running = false;
bool watching = false;
bool loopSet = false;
bool authoringMode = false;
int32_t firstMoment = -1;  // the player's moment after its first tick
double firstFrameMs = -1;  // performance.now() after the first pass drawn  // the player's loop (any argument), else the presentation's
int reportedFailures = 0;
std::vector<std::string> argStore;
std::vector<uint8_t> captured;
std::string lastError;

EM_JS(void, jsStopped, (), {
    if (document.fullscreenElement && document.exitFullscreen) document.exitFullscreen().catch(() => {});
    if (Module.fxStopped) Module.fxStopped();
});

EM_JS(void, jsAfterFill, (int chunks), {
    if (chunks > 0 && Module.fxAfterFill) Module.fxAfterFill(chunks);
});

void stopLoop() {
    running = false;
    page->audio().stop();
    if (watching) {
        watchEnd();
        watching = false;
    }
    jsStopped();
}

// A failed reload says so in the page too (the player's title has it, and
// the watch has written it to the console).
void tellReloadFailures() {
    const ReloadStats& s = reloadStats();
    if (s.reported == reportedFailures) return;
    reportedFailures = s.reported;
    if (!s.error.empty()) page->window()->messageBox(s.error.c_str(), "reload");
}

void frame() {
    if (running) {
        bool goOn = authoringMode ? playerLoopStep() : mainLoopStep(frameTick);
        if (authoringMode && firstMoment < 0 && player.started) firstMoment = playerMoment();
        if (firstFrameMs < 0 && (authoringMode ? player.started : frameClock().musicStarted))
            firstFrameMs = emscripten_get_now();
        if (watching) tellReloadFailures();
        if (!goOn) stopLoop();
    }
    jsAfterFill(page->audio().fill());
}

std::vector<std::string> splitLines(const char* text) {
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

}  // namespace

extern "C" {

// Start-up with fx's arguments, one a line ("" for the presentation). 0
// when it plays, 1 when it does not (the reason shown on the page).
EMSCRIPTEN_KEEPALIVE int fx_start(const char* args) {
    if (running) stopLoop();
    page->createWindow();  // the same one start-up takes
    argStore = splitLines(args);
    std::vector<const char*> argv{"fx"};
    for (const std::string& a : argStore) argv.push_back(a.c_str());
    PlayerOptions options;
    std::string error;
    if (!parsePlayerOptions(int(argv.size()), argv.data(), options, error)) {
        page->window()->messageBox(error.c_str(), "fx");
        return 1;
    }
    page->input.clear();
    page->sources = AssemblySources{};
    if (options.input && !readPlayerInput(options.input, page->input, error, &page->sources)) {
        page->window()->messageBox(error.c_str(), "fx");
        return 1;
    }
    page->options = options;
    page->window()->clearKeys();
    const PlayerOptions* o = argStore.empty() ? nullptr : &page->options;
    bool play = false;
    if (!windowMade) {
        int code = 0;
        play = fxStartupBegin(*page, o, code);
        windowMade = platform::mainWindow != nullptr;
        deviceFailed = windowMade && renderer().device == nullptr;
    } else {
        // Again: a fresh music state, as a new process would have, and the
        // overlay made anew on the same device.
        resetMusic();
        if (Overlay* old = playerOverlay) {
            playerAttachOverlay(nullptr);
            delete old;
        }
        play = fxStartupPlay(*page, o, deviceFailed);
    }
    if (!play) return 1;
    authoringMode = o && o->authoring();
    firstMoment = -1;
    firstFrameMs = -1;
    watching = o && o->watch;
    reportedFailures = reloadStats().reported;
    running = true;
    if (!loopSet) {
        loopSet = true;
        emscripten_set_main_loop(frame, 0, 0);
    }
    return 0;
}

EMSCRIPTEN_KEEPALIVE void fx_key(int vk, int repeat) {
    if (page->window()) page->window()->keyDown(uint32_t(vk), repeat != 0);
}

EMSCRIPTEN_KEEPALIVE int fx_running() { return running ? 1 : 0; }
// The player's moment (the frame shown while paused, else the next), -1
// for the presentation.
EMSCRIPTEN_KEEPALIVE int fx_moment() { return authoringMode ? playerMoment() : -1; }
// The moment the player went live at on its first tick (the seek to --from
// or the loop's start), -1 before.
EMSCRIPTEN_KEEPALIVE int fx_first_moment() { return firstMoment; }
// When the first frame was drawn (performance.now()), -1 before.
EMSCRIPTEN_KEEPALIVE double fx_first_frame_ms() { return firstFrameMs; }
// Draws `frame` at its exact time and pauses there, as ',' and '.' do: for
// the picture tests. -1 before the player's first tick.
EMSCRIPTEN_KEEPALIVE int fx_show(int frame) {
    if (!running || !authoringMode || !player.started) return -1;
    playerGoOn(frame, true);
    return playerMoment();
}
// Reloads taken over and failed so far (the watch's counts).
EMSCRIPTEN_KEEPALIVE int fx_reloads() { return reloadStats().reloads; }
EMSCRIPTEN_KEEPALIVE int fx_reload_failures() { return reloadStats().failures; }
// The voice plays (false once the presentation has stopped).
EMSCRIPTEN_KEEPALIVE int fx_voice_running() { return page->audio().voice().running() ? 1 : 0; }
// How the last seek ran: its music workers (0: on the player's thread, and
// why).
EMSCRIPTEN_KEEPALIVE const char* fx_last_seek() {
    static std::string text;
    text = std::to_string(parallelSeekWorkersUsed()) + " workers" +
           (parallelSeekWorkersUsed() > 0 ? ", " + std::to_string(int(parallelSeekPlayerMs())) + " ms in the player's passes"
                                           : ": " + parallelSeekRefusal());
    return text.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* fx_device_name() { return gfx::pageDeviceName(); }

// fxtool audio in the page: `blocks` blocks of the stream at `path` (the
// embedded stream for ""), through the capture schedule; the WAV's bytes
// (fx_captured_size of them), or nullptr with fx_last_error. Only before
// fx_start: it takes the engine's state.
EMSCRIPTEN_KEEPALIVE const uint8_t* fx_capture(const char* path, int blocks) {
    captured.clear();
    lastError.clear();
    if (running || windowMade) {
        lastError = "a capture runs only before the page plays";
        return nullptr;
    }
    if (blocks < 1 || blocks > kMaxCaptureBlocks) {
        lastError = "blocks from 1 to " + std::to_string(kMaxCaptureBlocks);
        return nullptr;
    }
    installEngineHooks();
    if (!loadToolStream(*path ? path : nullptr, lastError)) return nullptr;
    int32_t stopped = captureAudio(blocks);
    if (stopped >= 0) {
        lastError = "the pass for audio block " + std::to_string(stopped) + " was stopped";
        return nullptr;
    }
    captured = playbackWav(blocks);
    return captured.data();
}
EMSCRIPTEN_KEEPALIVE int fx_captured_size() { return int(captured.size()); }
EMSCRIPTEN_KEEPALIVE const char* fx_last_error() { return lastError.c_str(); }

// The files a project text names (itself, then every @file, as far as the
// assembly got), one a line: the page fetches those it lacks.
EMSCRIPTEN_KEEPALIVE const char* fx_sources(const char* path) {
    static std::string list;
    std::vector<uint8_t> bytes;
    AssemblySources sources;
    std::string error;
    assembleFile(path, bytes, error, &sources);
    list.clear();
    for (const std::string& f : sources.files) list += f + "\n";
    return list.c_str();
}

// The ring: samples, frames, the written and played indices (addresses in
// the wasm memory), in that order.
EMSCRIPTEN_KEEPALIVE const uint32_t* fx_audio_ring() {
    static uint32_t layout[4];
    platform::WebAudioDevice& a = page->audio();
    layout[0] = uint32_t(reinterpret_cast<uintptr_t>(a.ringSamples()));
    layout[1] = platform::WebAudioDevice::kRingFrames;
    layout[2] = uint32_t(reinterpret_cast<uintptr_t>(a.writtenIndex()));
    layout[3] = uint32_t(reinterpret_cast<uintptr_t>(a.playedIndex()));
    return layout;
}
EMSCRIPTEN_KEEPALIVE void fx_audio_hold(int held) { page->audio().hold(held != 0); }
EMSCRIPTEN_KEEPALIVE double fx_audio_chunks() { return double(page->audio().chunks()); }
EMSCRIPTEN_KEEPALIVE uint32_t fx_audio_digest() { return page->audio().digest(); }

}  // extern "C"

int main() {
    // Everything lives as long as the page.
    page = new WebPlatform();
#if defined(__EMSCRIPTEN_PTHREADS__)
    // The shader compiler's tables, built while the page waits for its
    // click: the first compile of each stage would build them then.
    try {
        std::thread(gfx::preparePageDevice).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the first compiles build them.
    }
#endif
    // The page calls fx_start on the first click or key; the runtime stays
    // after main returns.
    return 0;
}
