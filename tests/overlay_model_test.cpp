// The overlay's timeline of a stream: scene blocks over the frames whose
// pass calls them, patterns over the blocks they sound in, camera keys;
// and the strip's mapping of frames to pixels.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/audio_capture.h"
#include "app/options.h"
#include "app/overlay_model.h"
#include "music/mixer.h"
#include "timeline/stream.h"
#include "text/asm.h"

namespace {

// A text that does not assemble fails the test with the assembler's message but still returns what
// bytes there are, because EXPECT_TRUE does not stop the caller.
std::vector<uint8_t> assembled(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(assembleText(text, "timeline.fxp", bytes, error)) << error;
    return bytes;
}

// The bytes die on return, so the timeline handed back must not point into them.
StreamTimeline timelineOf(const std::string& text) {
    std::vector<uint8_t> bytes = assembled(text);
    return streamTimeline(bytes.data(), bytes.size());
}

// Here last is the window's start plus its length: start 100 and length 50 give 100 and 150. The
// defaulted comparison lets EXPECT_EQ check whole vectors, order included.
struct Scene {
    int block;
    std::string name;
    int32_t first, last;
    bool operator==(const Scene&) const = default;
};
// Unlike a scene's last, this one is inclusive: a pattern heard in one block has first equal to
// last.
struct Span {
    int channel;
    int32_t first, last;
    bool operator==(const Span&) const = default;
};

// The spans of all channels lie in one list, lane after lane, each tagged with its channel's
// index.
struct Case {
    const char* what;
    const char* text;
    std::vector<Scene> scenes;
    std::vector<std::string> channels;
    std::vector<Span> spans;
    std::vector<int32_t> keys;
    int32_t lastFrame;
};

// A pattern's first block is its start rounded up, its last the end rounded down. Start 1000 is
// 1.36 blocks, so 2; its end, 1000 + 44,100 = 45,100, is 61.36, so 61. With no repeats the end is
// the start: 7350 gives block 10 alone, while 7351 would run from 11 to 10 and gives no span. The
// unwindowed call reaches kLastPlayableFrame yet leaves lastFrame at 340, the end of the window
// 140 + 200. The camera key at 900 follows the block's end and belongs to no called block, so it
// is left out.
const Case kCases[] = {
    {"scenes: windows, an unwindowed call, a call before LoopStart, a block that is not there",
     R"(ProjectHeader
  CallBlock block=0
  LoopStart
  CallBlock block=1 windowed=1 windowStart=100 windowLength=50
  CallBlock block=2 windowed=1 windowStart=140 windowLength=200
  CallBlock block=2
  CallBlock block=7 windowed=1 windowStart=0 windowLength=10
TimelineEnd
BlockBegin name="precalc"
BlockEnd
BlockBegin name="one"
  DepthMode mode=1
BlockBegin name="two"
  DepthMode mode=0
BlockEnd
)",
     {{1, "one", 100, 150}, {2, "two", 140, 340}, {2, "two", 0, kLastPlayableFrame}},
     {},
     {},
     {},
     340},
    {"patterns: cycles of 22,050 samples, a late start, no tempo, no repeats",
     R"(ProjectHeader
  LoopStart
  SongNode
    Channel name="lead" volume=200
      Pattern steps=4 repeats=2 tempo=120
      Pattern start=1000 steps=8 repeats=1 tempo=120
      Pattern start=0 steps=4 repeats=1 tempo=0
    Channel name="hit" volume=200
      Pattern start=7350 steps=4 repeats=0 tempo=120
      Pattern start=7351 steps=4 repeats=0 tempo=120
    Mixer
TimelineEnd
)",
     {},
     {"lead", "hit"},
     // 44,100 / 735 = 60 blocks a second; 22,050 x 2 = 44,100 ends on block 60.
     {{0, 0, 60}, {0, 2, 61}, {1, 10, 10}},
     {},
     61},
    {"channels: a pattern before any channel, channels after the Mixer",
     R"(ProjectHeader
  LoopStart
  SongNode
      Pattern steps=4 repeats=1 tempo=120
    Channel name="only" volume=200
      Pattern start=44100 steps=4 repeats=1 tempo=120
    Mixer
    Channel name="late" volume=200
      Pattern steps=4 repeats=1 tempo=120
TimelineEnd
)",
     {},
     {"only"},
     {{0, 60, 90}},
     {},
     90},
    {"camera keys: the timeline's and a called block's, in order, once each",
     R"(ProjectHeader
  LoopStart
  CameraKey time=300
  CameraKey time=20
  CallBlock block=0 windowed=1 windowStart=0 windowLength=30
  CameraKey time=20
TimelineEnd
BlockBegin name="scene"
  CameraKey time=500
BlockEnd
  CameraKey time=900
)",
     {{0, "scene", 0, 30}},
     {},
     {},
     {20, 300, 500},
     500},
};

}  // namespace

TEST(OverlayTimeline, OfSmallStreams) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        StreamTimeline t = timelineOf(c.text);
        std::vector<Scene> scenes;
        // Copied into the local types, which can be compared and hold just the fields the table
        // states.
        for (const SceneWindow& s : t.scenes) scenes.push_back({s.block, s.name, s.firstFrame, s.lastFrame});
        EXPECT_EQ(scenes, c.scenes);
        std::vector<std::string> names;
        std::vector<Span> spans;
        for (const ChannelLane& l : t.channels) {
            names.push_back(l.name);
            // A lane's index is its position in the list, so the spans below can be matched to
            // names by it.
            EXPECT_EQ(l.index, int(names.size()) - 1);
            for (const PatternSpan& p : l.patterns) spans.push_back({l.index, p.firstBlock, p.lastBlock});
        }
        EXPECT_EQ(names, c.channels);
        EXPECT_EQ(spans, c.spans);
        EXPECT_EQ(t.cameraKeys, c.keys);
        EXPECT_EQ(t.lastFrame, c.lastFrame);
    }
}

namespace {
// The hook receives only the MixerBlock, so the test leaves the address of its sets here. It must
// be set before the hook is installed.
std::vector<std::set<int32_t>>* soundingBlocks = nullptr;
// A channel counts as sounding when its lastFrame is not negative. The block's start is in
// samples, hence the division. The sets are indexed unchecked, so there must be one for each
// channel mixed.
void noteSounding(const MixerBlock& m) {
    for (int ch = 0; ch < m.channels; ++ch)
        if (m.lastFrame[ch] >= 0) (*soundingBlocks)[size_t(ch)].insert(m.blockStart / kBlockFrames);
}
}  // namespace

// The spans are the blocks the Mixer mixes each channel's pattern in.
TEST(OverlayTimeline, PatternSpansAreWhereTheMixerHearsTheChannels) {
    // The starts fall inside blocks, so rounding matters: 3000 / 735 = 4.08, 20000 / 735 = 27.2.
    // Channel a also has a gap between its two patterns, which a single span over both would fail
    // to show.
    std::vector<uint8_t> bytes = assembled(R"(ProjectHeader
  LoopStart
  SongNode
    Channel name="a" volume=200
      Pattern start=3000 steps=3 repeats=2 tempo=137
        Steps 50 . 52
      Oscillator volume=255 waveform=0
      Pattern start=60000 steps=5 repeats=1 tempo=90 swing=20
        Steps 50 . 52 . 53
    Channel name="b" volume=200
      Pattern start=20000 steps=7 repeats=3 tempo=200
        Steps 40 . . 41 . . 42
      Oscillator volume=255 waveform=1
    Mixer
TimelineEnd
)");
    StreamTimeline t = streamTimeline(bytes.data(), bytes.size());
    std::string error;
    ASSERT_TRUE(loadProjectStream(bytes.data(), bytes.size(), &error)) << error;
    std::vector<std::set<int32_t>> heard(2);
    soundingBlocks = &heard;
    engine().mixerBlockHook = noteSounding;
    captureAudio(200);
    // Unhooked before the pointer is cleared and the local sets go, or a later mix would write
    // through a dead pointer.
    engine().mixerBlockHook = nullptr;
    soundingBlocks = nullptr;
    ASSERT_EQ(t.channels.size(), 2u);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        std::set<int32_t> predicted;
        for (const PatternSpan& p : t.channels[size_t(ch)].patterns)
            for (int32_t b = p.firstBlock; b <= p.lastBlock && b < 200; ++b) predicted.insert(b);
        // Two empty sets would compare equal, so the prediction must hold something first.
        EXPECT_FALSE(predicted.empty());
        // Equality checks both ways: no block predicted but silent, none heard but not predicted.
        EXPECT_EQ(predicted, heard[size_t(ch)]);
    }
}

// Pixel 250 lies 150 into the strip, and 150 x 2 = frame 300. Positions outside the strip are
// clamped to its first or last frame.
TEST(OverlayTimeline, StripMapsFramesAndDrags) {
    TimelineView v;
    v.first = 0;
    v.last = 600;
    v.x0 = 100;
    v.width = 300;  // two frames a pixel
    EXPECT_FLOAT_EQ(v.xOf(0), 100);
    EXPECT_FLOAT_EQ(v.xOf(600), 400);
    EXPECT_EQ(v.frameAt(250), 300);
    EXPECT_EQ(v.frameAt(50), 0);     // left of the strip
    EXPECT_EQ(v.frameAt(900), 600);  // right of it
    int32_t a = 0, b = 0;
    // Dragged backwards, the ends are put in order, and the loop's end is one past the later
    // frame: 300 becomes 301.
    EXPECT_TRUE(loopOfDrag(300, 120, a, b));
    EXPECT_EQ(a, 120);
    EXPECT_EQ(b, 301);  // both ends are played
    EXPECT_FALSE(loopOfDrag(300, 301, a, b));  // a click
}

// Times are frames over 60: 750 is 12.50 s, and the loop's 600 and 720 are 10.00 and 12.00.
// Paused, loop and solo appear only once set, in that order, and solo does not say which channel.
TEST(OverlayStatus, LineOfThePlayer) {
    OverlayPanel p;
    p.moment = 750;
    p.musicShare = 0.08;
    p.frameMs = 16.7;
    EXPECT_EQ(overlayStatusLine(p), "12.50 s  f750  music 8%  frame 16.7 ms");
    p.paused = true;
    p.hasLoop = true;
    p.loopStart = 600;
    p.loopEnd = 720;
    p.listening.solo[3] = true;
    EXPECT_EQ(overlayStatusLine(p), "12.50 s  f750  music 8%  frame 16.7 ms  paused  loop 10.00-12.00 s  solo");
}
