// The player as an authoring tool: any stream, from any moment, in a loop,
// with keys to pause, seek and restart, and its status in the title.
//
// A seek to frame F brings the engine to the state before the pass of F as
// the capture schedule leaves it (passes before F run with drawing
// suppressed and the voice stopped, from the latest snapshot at or before
// F), then starts the voice at block F and takes the clock origin there: the
// pass of F writes block F + 3 as in the presentation, so picture and sound
// are in step from the first frame. Snapshots are taken at the loop start
// and every kSnapshotSpacing frames, during seeks and while playing as long
// as no frame was skipped.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/options.h"
#include "app/overlay_model.h"
#include "app/snapshot.h"
#include "platform/audio_device.h"

constexpr int32_t kSnapshotSpacing = 600;  // 10 s

constexpr uint32_t kVkSpace = 0x20, kVkHome = 0x24, kVkLeft = 0x25, kVkRight = 0x27;
constexpr uint32_t kVkComma = 0xBC, kVkPeriod = 0xBE;  // VK_OEM_COMMA, VK_OEM_PERIOD
// Tab shows and hides the overlay (its host takes it); F1 the overlay's keys.
constexpr uint32_t kVkTab = 0x09, kVkF1 = 0x70;

struct Player {
    PlayerOptions options;
    platform::AudioDevice* device = nullptr;  // detached from the audio output while a seek runs
    bool started = false;                     // the one-time pass has run
    bool paused = false;
    bool held = false;      // at the end of the playback buffer: the last frame stays
    int32_t shownFrame = -1;  // frame of the last pass that ran live
    bool exact = true;      // every frame since the last seek ran: the states are the capture's
    int32_t restarts = 0;   // loop restarts so far
    int64_t livePasses = 0;  // passes run on the real clock
    int32_t lastSeekFrom = -1;  // the snapshot the last seek started from
    std::map<int32_t, std::unique_ptr<EngineSnapshot>> snapshots;
    std::unique_ptr<EngineSnapshot> initial;  // the state before the one-time pass
    std::string problem;  // shown in the title until it is cleared (a failed reload)
    int64_t streamLoads = 0;  // music starts of a stream: the first and each reload that rebuilds
    OverlayPanel panel;       // the overlay's content (app/overlay_panel.h draws it)
    bool overlayDrawn = false;  // the panel was built: its figures are measured from the next frame

    // Status: music time and pass times, in counter ticks.
    int64_t musicTicks = 0, passStart = 0, lastDispatch = 0;
    bool lastWasMusic = false;
    int64_t statusFrames = 0, statusMusicTicks = 0, statusSince = 0;
    double musicShare = 0;  // of the 16.67 ms budget, over the last status period
    double frameMs = 0;     // mean time between frames over the last status period
};

extern Player player;

// A fresh player for `options` on the audio output's device, after start-up
// (stream loaded, clock started, audio initialised).
void playerBegin(const PlayerOptions& options);
// The tick of the main loop: the one-time pass and the seek to the start on
// the first; then one pass per new clock frame, the loop's restart at its
// end, and holding the last frame at the end of the playback buffer.
void playerTick();
// A key pressed (WM_KEYDOWN); `repeat` when it was already down. Space
// pauses and resumes; Left, Right and Home seek (while paused, the new
// moment is drawn and the player stays paused); ',' and '.' step one frame
// back and forth while paused; F1 shows and hides the overlay's keys.
void playerKey(uint32_t virtualKey, bool repeat);
// Brings the state to the moment before the pass of `frame` and goes live
// there (used by the keys and the first tick).
void playerSeek(int32_t frame);
// For a reload: the one-time pass of the stream now loaded, from the state
// before the first one (drawing suppressed, the voice stopped).
void playerRunOneTimePass();
// After it: the music start and the origin pass, whose state is snapshot 0.
void playerStartMusic();
// Where the player is: the frame shown while paused or held, else the next.
int32_t playerMoment();
// Brings the state to the moment before the pass of `frame`; then plays on
// from there, or (`show`) draws that frame and stays paused.
void playerGoOn(int32_t frame, bool show);
// The status in the title (with --window), now.
void playerShowStatus();
// The overlay panel brought up to date with the player: the moment, the
// status figures, the loop, the problem, the listening, and the timeline
// of the stream now loaded (made again only after a new stream's start).
void playerRefreshOverlay();
// Carries out what the overlay asked for in the frame before (a seek, a
// loop, mute and solo); the player's loop calls it after each tick.
void playerApplyOverlayRequests();
// Called by the player's loop between the pump and the tick (the reload's
// watch); nullptr: nothing.
extern void (*playerLoopHook)();

// The authoring overlay (app/overlay.h), when the player has one: drawn
// over every frame the player presents, and again while paused or held so
// that it follows its input. playerAttachOverlay sets the engine's present
// hooks (nullptr: none, the hooks cleared). The overlay outlives the player
// state that playerBegin resets.
class Overlay;
extern Overlay* playerOverlay;
void playerAttachOverlay(Overlay* overlay);
// The overlay's content: ImGui calls made between its NewFrame and Render
// (the panel sets it); empty: a small window with the player's moment.
extern std::function<void()> playerOverlayBuild;
// While paused or held: the shown frame presented again, with the overlay
// as it is now, at most once a frame time (nothing without an overlay, or
// when it is hidden and was hidden at the last present).
void playerRepaint();

// The main loop of the authoring player: Escape and the quit message end it,
// there is no time limit; keys between the pump and the tick. Each message
// goes to the overlay first (Tab shows and hides it), then, unless the
// overlay took it, to the player's keys. Returns the wParam of the last
// message retrieved.
int runPlayerLoop();
// One round of it: false when the loop ends there.
bool playerLoopStep();
