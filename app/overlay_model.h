// What the authoring overlay shows and asks for, without any drawing: the
// timeline of a stream (scene blocks, each channel's patterns, the camera
// keys), the channels listened to (mute and solo), and the requests a click
// or a key makes of the player. app/overlay_panel.cpp draws it with Dear
// ImGui; the player carries these requests out between frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "music/audio_output.h"

// A block a CallBlock of the steady passes calls, over the frames whose
// pass calls it: frames F with firstFrame <= F <= lastFrame (an unwindowed
// call runs in every pass: 0 .. kLastPlayableFrame).
struct SceneWindow {
    int block = 0;
    std::string name;  // the BlockBegin record's name, as its bytes are
    bool windowed = false;
    int32_t firstFrame = 0, lastFrame = 0;
};

// A Pattern over the blocks it sounds in: blocks B (heard at frame B) with
// firstBlock <= B <= lastBlock, whose first sample B x 735 lies at or after
// `start` and at or before start + the cycle's length x repeats.
struct PatternSpan {
    int32_t start = 0;   // samples from the music's start
    double end = 0;      // samples: start + cycle x repeats
    int32_t firstBlock = 0, lastBlock = 0;
};

// A channel of the mix, numbered as the Mixer numbers it (the order the
// steady passes open channels in), with its patterns in stream order.
struct ChannelLane {
    int index = 0;
    std::string name;  // the Channel record's name, as its bytes are
    std::vector<PatternSpan> patterns;
};

struct StreamTimeline {
    std::vector<SceneWindow> scenes;
    std::vector<ChannelLane> channels;
    std::vector<int32_t> cameraKeys;  // frames a CameraKey takes over from, ascending
    int32_t lastFrame = 0;            // the last frame anything above reaches
};

// The timeline of the `size` stream bytes at `stream` (as loaded: a zero
// opcode or TimelineEnd ends the walk). Records before LoopStart belong to
// the one-time pass and are left out.
StreamTimeline streamTimeline(const uint8_t* stream, size_t size);

// The channels listened to. What is heard is the sum of the listened
// channels' terms in the mix (as their stems hold them), scaled by the
// master gain and clipped like the mix; the units after the Mixer are not
// in it. With nothing muted or soloed, the mix itself is heard.
struct Listening {
    bool mute[kChannelCount] = {};
    bool solo[kChannelCount] = {};

    bool anySolo() const;
    // Any mute or solo: what is heard is not the mix.
    bool active() const;
    // Channel `ch` is in what is heard: soloed, or unmuted with no solo.
    bool heard(int ch) const { return anySolo() ? solo[ch] : !mute[ch]; }
    bool operator==(const Listening&) const = default;
};

// What the overlay asks of the player, carried out after the frame that
// made the request (never inside it).
struct OverlayRequests {
    bool seek = false;
    int32_t seekFrame = 0;   // paused stays paused, as Left and Right do
    bool setLoop = false;
    int32_t loopStart = 0, loopEnd = 0;  // frames loopStart .. loopEnd - 1
    bool clearLoop = false;
    bool listen = false;
    Listening listening;  // the channels to listen to from now on
    bool any() const { return seek || setLoop || clearLoop || listen; }
};

// The timeline strip's frame range and its mapping to x.
struct TimelineView {
    int32_t first = 0, last = 0;  // frames shown: first .. last
    float x0 = 0, width = 1;      // the strip's left edge and width, in pixels

    float xOf(double frame) const;
    // The frame under x, within first .. last.
    int32_t frameAt(float x) const;
};

// A drag on the strip from frame `a` to frame `b` (either way round) as a
// loop: the frames from the earlier to the later one, both played. A drag
// shorter than kMinLoopFrames is a click.
constexpr int32_t kMinLoopFrames = 2;
bool loopOfDrag(int32_t a, int32_t b, int32_t& loopStart, int32_t& loopEnd);

// Where the last build put what takes the mouse, in pixels (for the
// tests; nothing else reads it).
struct PanelRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float cx() const { return (x0 + x1) / 2; }
    float cy() const { return (y0 + y1) / 2; }
};
struct PanelLayout {
    TimelineView view;   // the strip's frames and x
    PanelRect strip;     // the whole strip, every lane
    std::vector<PanelRect> mute, solo;  // per channel lane
    bool errorShown = false, keysShown = false;
};

// The panel's own state: the timeline of the stream it was built for, the
// listening it shows, the key window, the strip's drag.
struct OverlayPanel {
    StreamTimeline timeline;
    int64_t timelineOf = -1;  // the stream load the timeline was made for
    Listening listening;
    bool showKeys = false;
    bool dragging = false;
    int32_t dragFrom = 0, dragTo = 0;
    OverlayRequests requests;
    PanelLayout layout;

    // What the status line and the strip show of the player, refreshed by
    // the player before each build.
    int32_t moment = 0;
    bool paused = false, held = false;
    double musicShare = 0, frameMs = 0;
    bool hasLoop = false;
    int32_t loopStart = 0, loopEnd = 0;
    std::string problem;  // the last error until the next good save
};

// The panel's status line: "12.50 s  f750  music 8%  frame 16.7 ms", then
// "  paused" or "  end of buffer", then the loop ("  loop 10.00-12.00 s").
std::string overlayStatusLine(const OverlayPanel& panel);

// The keys and the mouse, one "key: what it does" pair per row.
struct KeyHelp {
    const char* key;
    const char* does;
};
extern const KeyHelp kOverlayKeys[];
extern const int kOverlayKeyCount;
