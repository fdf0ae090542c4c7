#include "app/player.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/capture.h"
#include "app/clock.h"
#include "app/listening.h"
#include "app/mainloop.h"
#include "app/overlay.h"
#include "app/parallel_seek.h"
#include "app/usable_cpus.h"
#include "music/audio_output.h"
#include "render/renderer.h"
#include "timeline/interpreter.h"
#include "timeline/pass_time.h"
#include "timeline/printable.h"
#include "timeline/records.h"
#include "timeline/stream.h"

Player player;

namespace {

// Casting an out-of-range double to int32_t is undefined, so such values, and NaN, which fails
// both comparisons, give INT32_MIN instead.
int32_t truncFrame(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) return int32_t(x);
    return INT32_MIN;
}

// The figures are measured for the title (--window), --verbose and the
// overlay.
bool wantStatus() { return player.options.width > 0 || player.options.verbose || player.overlayDrawn; }

// The time between two dispatches of the runner belongs to the first of them
// (with everything its handler ran); music ops' time is the music's.
void statusHook(const uint8_t* record, DispatchBy by) {
    if (by != DispatchBy::Runner) return;
    int64_t now = frameClock().counter->now();
    if (player.lastWasMusic) player.musicTicks += now - player.lastDispatch;
    player.lastDispatch = now;
    player.lastWasMusic = isMusicOp(record[0]);
}

// The title for frame `f`: the one drawn last, or the one a seek has just
// reached.
void showStatusAt(int32_t f) {
    if (!platform::mainWindow || player.options.width <= 0) return;
    char title[128];
    std::snprintf(title, sizeof title, "fx  %.2f s  f%d  music %.0f%%%s%s", f / 60.0, f, player.musicShare * 100,
                  player.paused ? "  paused" : "", player.held ? "  end of buffer" : "");
    if (player.problem.empty()) {
        platform::mainWindow->setTitle(title);
        return;
    }
    // The problem quotes input bytes: one printable line, valid UTF-8.
    std::string t = std::string(title) + "  |  " + printable(player.problem);
    platform::mainWindow->setTitle(t.c_str());
}

void showStatus() { showStatusAt(player.shownFrame); }

// The frame times and the music's share are measured from the next pass
// on: a pause or a seek is no part of them.
void restartStatusPeriod() {
    player.statusSince = 0;
    player.statusFrames = 0;
    player.statusMusicTicks = 0;
}

// Where a seek can go: inside the loop, or within the playback buffer.
int32_t seekableFrame(int32_t frame) {
    const PlayerOptions& o = player.options;
    int32_t lo = o.hasLoop ? o.loopStart : 0;
    int32_t hi = o.hasLoop ? o.loopEnd - 1 : kLastPlayableFrame;
    return frame < lo ? lo : frame > hi ? hi : frame;
}

// A frame whose state is kept (and not kept yet).
bool snapshotWanted(int32_t frame) {
    const PlayerOptions& o = player.options;
    bool due = frame % kSnapshotSpacing == 0 || (o.hasLoop && frame == o.loopStart);
    return due && frame >= 0 && !player.snapshots.count(frame);
}

void maybeSnapshot(int32_t frame) {
    if (snapshotWanted(frame)) player.snapshots[frame] = takeSnapshot(frame);
}

// Stops the voice and keeps the passes of a seek away from it.
void detachAudio() {
    if (player.device) player.device->stop();
    audioOutput().device = nullptr;
}

// Capture time: passes at exact frame times, drawing suppressed.
void beginVirtual() {
    detachAudio();
    frameClock().virtualTime = true;
    frameClock().startFrame = 0.0;
    engine().renderSuppressDrawing = true;
    // The passes draw nothing: the device need only know where they leave
    // its bindings.
    if (gfx::Device* d = renderer().device) d->holdBindings(true);
}

void virtualPass(double frameTime) {
    frameClock().virtualFrameTime = frameTime;
    runPass();
}

// The voice plays from block `frame` and the clock's origin is taken now, so
// that the next tick runs the pass of `frame`.
void goLive(int32_t frame, bool exact, bool startVoice = true) {
    if (gfx::Device* d = renderer().device) d->holdBindings(false);
    engine().renderSuppressDrawing = false;
    FrameClock& c = frameClock();
    c.virtualTime = false;
    PassTime& t = passTime();
    t.playing = 1;
    t.priming = 0;
    t.lookahead = 3;
    t.resetOrigin = false;

    audioOutput().device = player.device;
    if (audioOutput().device) audioOutput().device->stop();
    submitVoice(frame, startVoice);
    c.musicStarted = true;
    c.startFrame = double(frame);
    c.clockOrigin = clockNowMs();
    c.lastTickTime = c.clockOrigin;
    c.lastTickFrame = frame - 1;
    player.shownFrame = frame - 1;
    player.exact = exact;
    player.paused = false;
    player.held = false;
}

}  // namespace
static void seekTo(int32_t frame, bool startVoice);
namespace {

void restartLoop() {
    ++player.restarts;
    int32_t a = player.options.loopStart;
    auto it = player.snapshots.find(a);
    // While listening, the heard blocks ahead of A must be there for the
    // channels listened to now; a seek writes them.
    if (it == player.snapshots.end() || !heardAhead(a)) {
        playerSeek(a);
        return;
    }
    detachAudio();
    restoreSnapshot(*it->second);
    goLive(a, true);
}

// The first tick: the one-time pass as the presentation runs it (it compiles
// the shaders and draws), then the music start and the origin pass of the
// capture schedule with the voice stopped; the state before steady pass 0
// is the snapshot every seek can start from.
void firstTick() {
    FrameClock& c = frameClock();
    double now = clockNowMs();
    if (!(now - c.lastTickTime >= kFrameMs)) return;
    c.lastTickTime = now;
    c.lastTickFrame = 0;
    // The pass compiles every shader text of the stream, one after another:
    // on threads first, where there are processors to spare.
    if (gfx::Device* d = renderer().device) d->compileAhead(streamShaderSources(), usableCpus());
    renderClearDepth();
    runPass();
    player.started = true;
    playerStartMusic();
    playerSeek(player.options.startFrame());
}

void endStatusPass() {
    Player& p = player;
    FrameClock& c = frameClock();
    int64_t end = c.counter->now();
    if (p.lastWasMusic) p.musicTicks += end - p.lastDispatch;
    p.lastWasMusic = false;
    ++p.statusFrames;
    p.statusMusicTicks += p.musicTicks;
    double since = double(end - p.statusSince) / c.ticksPerMs;
    if (since >= 1000.0) {
        p.frameMs = since / double(p.statusFrames);
        p.musicShare = double(p.statusMusicTicks) / c.ticksPerMs / double(p.statusFrames) / kFrameMs;
        if (p.options.verbose) {
            std::printf("fx: f%d %.2f s  frame %.2f ms  music %.2f ms (%.0f%% of the frame budget)\n", p.shownFrame,
                        p.shownFrame / 60.0, p.frameMs, p.musicShare * kFrameMs, p.musicShare * 100);
            std::fflush(stdout);
        }
        p.statusFrames = 0;
        p.statusMusicTicks = 0;
        p.statusSince = end;
    }
    // Every drawn frame: with frames skipped, a subset of the frame numbers
    // could leave the title unchanged for seconds.
    showStatus();
}

}  // namespace

void (*playerLoopHook)() = nullptr;

Overlay* playerOverlay = nullptr;
std::function<void()> playerOverlayBuild;

namespace {

bool overlayOnScreen = false;  // the last present showed the overlay
double lastRepaintMs = 0;

// Until a panel is set: where the player is.
void momentWindow() {
    const Player& p = player;
    int32_t f = playerMoment();
    ImGui::SetNextWindowPos(ImVec2(8, 8), ImGuiCond_FirstUseEver);
    ImGui::Begin("fx", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::Text("%.2f s  f%d%s%s", f / 60.0, f, p.paused ? "  paused" : "", p.held ? "  end of buffer" : "");
    ImGui::TextUnformatted("Tab hides this");
    ImGui::End();
}

void overlayBeforePresent() {
    if (!playerOverlay) return;
    Renderer& r = renderer();
    static const std::function<void()> fallback = momentWindow;
    playerOverlay->frame(r.screenWidth, r.screenHeight, clockNowMs() * 0.001,
                         playerOverlayBuild ? playerOverlayBuild : fallback);
    overlayOnScreen = playerOverlay->visible && playerOverlay->ready();
}

void overlayAfterPresent() {
    if (playerOverlay) playerOverlay->afterPresent();
}

}  // namespace

void playerAttachOverlay(Overlay* overlay) {
    playerOverlay = overlay;
    overlayOnScreen = false;
    engine().beforePresentHook = overlay ? overlayBeforePresent : nullptr;
    engine().afterPresentHook = overlay ? overlayAfterPresent : nullptr;
}

void playerRepaint() {
    const Player& p = player;
    if (!playerOverlay || !p.started || !(p.paused || p.held)) return;
    if (!playerOverlay->visible && !overlayOnScreen) return;
    double now = clockNowMs();
    if (now - lastRepaintMs < kFrameMs) return;
    lastRepaintMs = now;
    // The back buffer holds the shown frame without the overlay (its
    // afterPresent put it back).
    renderPresent();
}

void playerBegin(const PlayerOptions& options) {
    player.snapshots.clear();
    player = Player{};
    player.options = options;
    player.device = audioOutput().device;
    snapshotBegin();
    player.initial = takeSnapshot(0);
    engine().dispatchHook = wantStatus() ? statusHook : nullptr;
    resetListening();
}

void playerShowStatus() { showStatus(); }

void playerRefreshOverlay() {
    Player& p = player;
    OverlayPanel& o = p.panel;
    p.overlayDrawn = true;
    if (o.timelineOf != p.streamLoads) {
        o.timeline = streamTimeline(streamBase(), streamSize());
        o.timelineOf = p.streamLoads;
    }
    o.moment = playerMoment() < 0 ? 0 : playerMoment();
    o.paused = p.paused;
    o.held = p.held;
    o.musicShare = p.musicShare;
    o.frameMs = p.frameMs;
    o.hasLoop = p.options.hasLoop;
    o.loopStart = p.options.loopStart;
    o.loopEnd = p.options.loopEnd;
    o.problem = p.problem;
    o.listening = listening();
}

void playerApplyOverlayRequests() {
    Player& p = player;
    OverlayRequests r = p.panel.requests;
    p.panel.requests = OverlayRequests{};
    if (!r.any() || !p.started) return;
    if (r.listen) {
        setListening(r.listening);
        p.panel.listening = listening();
    }
    PlayerOptions& o = p.options;
    if (r.clearLoop) o.hasLoop = false;
    if (r.setLoop) {
        o.hasLoop = true;
        o.loopStart = std::clamp(r.loopStart, 0, kLastPlayableFrame);
        o.loopEnd = std::clamp(r.loopEnd, o.loopStart + 1, kLastPlayableFrame + 1);
        // A moment outside the new loop goes to its start.
        int32_t m = playerMoment();
        if (!r.seek && (m < o.loopStart || m >= o.loopEnd)) playerGoOn(o.loopStart, p.paused);
    }
    // Paused stays paused, as with Left and Right.
    if (r.seek) playerGoOn(r.seekFrame, p.paused);
    if (!r.seek && !r.setLoop) showStatus();
}

void playerRunOneTimePass() {
    beginVirtual();
    restoreSnapshot(*player.initial);
    frameClock().virtualFrameTime = 0.0;
    runPass();
}

void playerStartMusic() {
    ++player.streamLoads;
    listeningStreamChanged();
    beginVirtual();
    frameClock().virtualFrameTime = 0.0;
    startMusic(0);
    virtualPass(kOriginPassFrameTime);
    player.snapshots[0] = takeSnapshot(0);
}

// The frame to continue from: the picture on screen when stopped, otherwise the pass that is due
// next. Right after goLive(120) that is 120, although shownFrame is 119.
int32_t playerMoment() {
    const Player& p = player;
    if (p.paused || p.held) return p.shownFrame;
    return p.shownFrame + 1;
}

void playerGoOn(int32_t frame, bool show) {
    if (!show) {
        playerSeek(frame);
        return;
    }
    frame = seekableFrame(frame);
    bool held = player.held;
    seekTo(frame, false);
    // The pass of `frame` at its exact time, drawn; the voice stays stopped.
    FrameClock& c = frameClock();
    c.virtualTime = true;
    c.virtualFrameTime = 0.0;  // startFrame is `frame`
    renderClearDepth();
    runPass();
    renderPresent();
    c.virtualTime = false;
    player.shownFrame = frame;
    player.paused = !held;
    player.held = held;
    showStatus();
}

void playerSeek(int32_t frame) { seekTo(frame, true); }

static void seekTo(int32_t frame, bool startVoice) {
    const PlayerOptions& o = player.options;
    frame = seekableFrame(frame);
    beginVirtual();
    if (platform::mainWindow && o.width > 0) {
        char title[64];
        std::snprintf(title, sizeof title, "fx  seeking to %.2f s", frame / 60.0);
        platform::mainWindow->setTitle(title);
    }
    // While a channel is muted or soloed, the three passes before the frame
    // run on the player's own thread, whose Mixer writes what is heard of
    // the blocks the voice starts with (unless they are there already).
    const int32_t tail = heardAhead(frame) ? 0 : 3;
    auto it = player.snapshots.upper_bound(frame - tail > 0 ? frame - tail : 0);
    --it;  // the snapshot of frame 0 is always there
    const int32_t split = frame - tail > it->first ? frame - tail : it->first;
    const double began = clockNowMs();
    player.lastSeekFrom = it->first;
    restoreSnapshot(*it->second);
    // The status hook times live passes only (each live tick starts its
    // count afresh): a seek's passes go without it. It reads the counter at
    // every dispatch, and where that is a system call (wine's
    // QueryPerformanceCounter) it would cost more than the passes' graphics.
    auto* const hook = engine().dispatchHook;
    if (hook == statusHook) engine().dispatchHook = nullptr;
    // The workers keep the states the seek passes through, as the player's
    // own thread does.
    std::vector<int32_t> wanted;
    for (int32_t k = it->first + 1; k < split; ++k)
        if (snapshotWanted(k)) wanted.push_back(k);
    std::vector<std::unique_ptr<EngineSnapshot>> taken;
    const bool divided = parallelSeekPasses(it->first, split, wanted, &taken);
    for (auto& s : taken) {
        int32_t f = snapshotFrame(*s);
        player.snapshots[f] = std::move(s);
    }
    if (!divided) {
        // On the player's own thread, with a snapshot every so often.
        restoreSnapshot(*it->second);
        for (int32_t k = it->first; k < frame; ++k) {
            maybeSnapshot(k);
            virtualPass(double(k));
        }
    } else {
        for (int32_t k = split; k < frame; ++k) {
            maybeSnapshot(k);
            virtualPass(double(k));
        }
    }
    engine().dispatchHook = hook;
    if (o.verbose) {
        std::printf("fx: at f%d (%.2f s) in %.0f ms: %d passes from f%d, %s\n", frame, frame / 60.0,
                    clockNowMs() - began, frame - it->first, it->first,
                    divided ? (std::to_string(parallelSeekWorkersUsed()) + " music workers, " +
                               std::to_string(int(parallelSeekPlayerMs())) + " ms of them in the graphics")
                                  .c_str()
                            : ("on one thread, " + parallelSeekRefusal()).c_str());
        std::fflush(stdout);
    }
    maybeSnapshot(frame);
    goLive(frame, true, startVoice);
    restartStatusPeriod();
    // The seek's title goes as soon as it is done.
    showStatusAt(frame);
}

void playerTick() {
    Player& p = player;
    if (!p.started) {
        firstTick();
        return;
    }
    if (p.paused || p.held) return;
    FrameClock& c = frameClock();
    double now = clockNowMs();
    int32_t n = truncFrame((now - c.clockOrigin) * 0.06 + c.startFrame);
    if (n == c.lastTickFrame) return;
    if (p.options.hasLoop && n >= p.options.loopEnd) {
        restartLoop();
        return;
    }
    if (n > kLastPlayableFrame) {
        // The buffer ends: the last picture stays, the voice stops.
        if (p.device) p.device->stop();
        p.held = true;
        showStatus();
        return;
    }
    if (n != p.shownFrame + 1) p.exact = false;
    if (p.exact) maybeSnapshot(n);
    c.lastTickTime = now;
    c.lastTickFrame = n;
    p.musicTicks = 0;
    p.lastWasMusic = false;
    if (p.statusSince == 0) p.statusSince = c.counter->now();
    // An overlay drawn since the player began measures from now on.
    if (!engine().dispatchHook && wantStatus()) engine().dispatchHook = statusHook;
    renderClearDepth();
    runPass();
    renderPresent();
    ++p.livePasses;
    p.shownFrame = n;
    if (wantStatus()) endStatusPass();
}

void playerKey(uint32_t vk, bool repeat) {
    Player& p = player;
    if (vk == kVkF1) {
        if (!repeat) p.panel.showKeys = !p.panel.showKeys;
        return;
    }
    if (!p.started) return;
    const PlayerOptions& o = p.options;
    switch (vk) {
        case kVkSpace:
            if (repeat || p.held) return;
            if (p.paused) {
                int32_t next = p.shownFrame + 1;
                if (o.hasLoop && next >= o.loopEnd)
                    restartLoop();
                else
                    goLive(next, p.exact);
                restartStatusPeriod();
            } else {
                if (p.device) p.device->stop();
                p.paused = true;
            }
            showStatus();
            return;
        case kVkLeft:
        case kVkRight: {
            int32_t from = p.shownFrame < 0 ? 0 : p.shownFrame;
            // Paused, the seek shows the new moment and stays paused.
            playerGoOn(vk == kVkLeft ? from - kSeekStepFrames : from + kSeekStepFrames, p.paused);
            return;
        }
        case kVkHome:
            if (repeat) return;
            playerGoOn(o.startFrame(), p.paused);
            return;
        case kVkComma:
        case kVkPeriod: {
            // One frame, as a seek to it from a snapshot; at the end of the
            // buffer, a step back leaves the hold for a pause.
            if (!p.paused && !p.held) return;
            int32_t target = p.shownFrame + (vk == kVkComma ? -1 : 1);
            p.held = false;
            p.paused = true;
            playerGoOn(target, true);
            return;
        }
        default:
            return;
    }
}

bool playerLoopStep() {
    platform::Window& window = *platform::mainWindow;
    if (window.escapeKeyState() != 0) return false;
    while (window.peekMessage(lastMessage)) {
        if (lastMessage.message == platform::kMsgQuit) break;
        const bool keyDown = lastMessage.message == platform::kMsgKeyDown;
        const bool repeat = ((lastMessage.lParam >> 30) & 1) != 0;
        bool taken = false;
        if (playerOverlay && keyDown && lastMessage.wParam == platform::kVkTab) {
            if (!repeat) playerOverlay->visible = !playerOverlay->visible;
            taken = true;
        } else if (playerOverlay) {
            taken = playerOverlay->message(lastMessage);
        }
        if (keyDown && !taken) playerKey(uint32_t(lastMessage.wParam), repeat);
        window.dispatchMessage(lastMessage);
    }
    if (playerLoopHook) playerLoopHook();
    playerTick();
    playerRepaint();
    playerApplyOverlayRequests();
    return lastMessage.message != platform::kMsgQuit;
}

int runPlayerLoop() {
    while (playerLoopStep()) {
    }
    return int(lastMessage.wParam);
}
