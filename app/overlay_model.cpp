/*
 * Turns a stream's bytes into the lanes the overlay shows, and does the small sums behind its
 * strip, loop drags and status line. streamTimeline numbers the blocks, finds where the steady
 * passes begin, then walks on from there gathering scenes, channels, patterns and camera keys.
 * Each walk steps by the size recordAt reports and ends at a record it cannot read or an op
 * without a handler. The stream is only read, and the result holds no pointers into it.
 */
#include "app/overlay_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/options.h"
#include "timeline/bytes.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "timeline/stream.h"

namespace {

// A name that fills its field has no closing zero, so the copy ends at the first zero or after
// `size` bytes, whichever comes first.
std::string textField(const uint8_t* r, int offset, int size) {
    const char* s = reinterpret_cast<const char*>(r + offset);
    size_t n = 0;
    while (n < size_t(size) && s[n]) ++n;
    return std::string(s, n);
}

// The blocks the stream holds, numbered as the runner's block table numbers
// them: BlockBegin records in stream order, up to 256, up to the first op
// without a handler.
std::vector<const uint8_t*> blockTable(const uint8_t* data, size_t size) {
    std::vector<const uint8_t*> blocks;
    for (size_t at = 0;;) {
        RecordAt r = recordAt(data, size, at);
        if (r.kind != RecordAt::Record) break;
        const uint8_t* rec = data + at;
        // A call names its block in one byte, 0 to 255, so a 257th entry could never be reached.
        if (rec[0] == op::BlockBegin && blocks.size() < 256) blocks.push_back(rec);
        if (!OpTable[rec[0]].handler) break;
        at += size_t(r.size);
    }
    return blocks;
}

// The CameraKeys a called block runs, up to its end (a BlockBegin or a
// BlockEnd returns).
void blockCameraKeys(const uint8_t* data, size_t size, const uint8_t* block, std::vector<int32_t>& keys) {
    // Starts past the block's own BlockBegin, which would otherwise end the walk at once.
    size_t at = size_t(block - data) + size_t(recordSizeAt(block));
    for (;;) {
        RecordAt r = recordAt(data, size, at);
        if (r.kind != RecordAt::Record) return;
        const uint8_t* rec = data + at;
        if (rec[0] == op::BlockBegin || rec[0] == op::BlockEnd || rec[0] == op::TimelineEnd) return;
        if (!OpTable[rec[0]].handler) return;
        if (rec[0] == op::CameraKey) keys.push_back(rd<int16_t>(rec, CameraKeyRec::time));
        at += size_t(r.size);
    }
}

// The blocks a pattern sounds in, as opPattern decides: false when none.
bool patternSpan(const uint8_t* p, PatternSpan& span) {
    int16_t tempo = rd<int16_t>(p, PatternRec::tempo);
    if (tempo == 0) return false;
    // Samples in one run through the steps: 16 steps at tempo 120 give 42336000 / 480 = 88200, two
    // seconds.
    double cycle = double(rd<int16_t>(p, PatternRec::steps)) * 44100.0 * 60.0 / (double(tempo) * 4.0);
    if (cycle == 0.0) return false;
    span.start = rd<int32_t>(p, PatternRec::start);
    span.end = double(span.start) + cycle * double(rd<int16_t>(p, PatternRec::repeats));
    // Block B sounds when start <= B x 735 <= end.
    double first = std::ceil(double(span.start) / kBlockFrames);
    // Rounding inwards keeps only block starts inside the span: samples 1000 to 3000 give blocks 2
    // (1470) to 4 (2940).
    double last = std::floor(span.end / kBlockFrames);
    first = std::max(first, 0.0);
    // Clamped while still a double, since a long pattern's end can lie beyond what an int32_t
    // holds.
    last = std::min(last, double(kPlaybackBlocks - 1));
    // A span that falls between two block starts is silent: samples 800 to 1400 give first 2 and
    // last 1.
    if (!(first <= last)) return false;
    span.firstBlock = int32_t(first);
    span.lastBlock = int32_t(last);
    return true;
}

}  // namespace

StreamTimeline streamTimeline(const uint8_t* data, size_t size) {
    StreamTimeline t;
    if (!data || size == 0) return t;
    const std::vector<const uint8_t*> blocks = blockTable(data, size);

    // Steady passes begin at LoopStart when there is one, else at the start.
    size_t begin = 0;
    for (size_t at = 0;;) {
        RecordAt r = recordAt(data, size, at);
        if (r.kind != RecordAt::Record || data[at] == op::TimelineEnd || !OpTable[data[at]].handler) break;
        if (data[at] == op::LoopStart) {
            begin = at;
            break;
        }
        at += size_t(r.size);
    }

    int channel = -1;  // the runner's channel count within a pass
    bool ignored = false, mixed = false;
    for (size_t at = begin;;) {
        RecordAt r = recordAt(data, size, at);
        if (r.kind != RecordAt::Record) break;
        const uint8_t* rec = data + at;
        uint8_t opc = rec[0];
        if (opc == op::TimelineEnd || !OpTable[opc].handler) break;
        // Stepping on before the switch lets any case break early and still go on with the next
        // record.
        at += size_t(r.size);
        switch (opc) {
            case op::CallBlock: {
                int b = rec[CallBlockRec::block];
                if (b >= int(blocks.size())) break;  // the runner ignores the call
                SceneWindow s;
                s.block = b;
                s.name = textField(blocks[size_t(b)], BlockBeginRec::name, BlockBeginRec::nameSize);
                s.windowed = rec[CallBlockRec::windowed] != 0;
                if (s.windowed) {
                    int32_t from = rd<int16_t>(rec, CallBlockRec::windowStart);
                    int32_t to = from + int32_t(rd<int16_t>(rec, CallBlockRec::windowLength));
                    // A skipped call adds neither a scene nor its block's camera keys. A window
                    // from -10 with length 40 is kept as frames 0 to 30, while a negative length
                    // is dropped.
                    if (to < 0 || from > kLastPlayableFrame || to < from) break;
                    s.firstFrame = std::max(from, 0);
                    s.lastFrame = std::min(to, kLastPlayableFrame);
                } else {
                    s.firstFrame = 0;
                    s.lastFrame = kLastPlayableFrame;
                }
                t.scenes.push_back(s);
                blockCameraKeys(data, size, blocks[size_t(b)], t.cameraKeys);
                break;
            }
            case op::Channel:
                // Channels beyond the 31st, or opened after the Mixer, are
                // ignored with everything under them.
                if (mixed || channel >= kChannelCount - 1) {
                    // The count stays as it is, so only this flag keeps the patterns that follow
                    // from landing in the last accepted channel's lane.
                    ignored = true;
                    break;
                }
                ++channel;
                ignored = false;
                t.channels.push_back({channel, textField(rec, ChannelRec::name, ChannelRec::nameSize), {}});
                break;
            case op::Mixer:
                mixed = true;
                ignored = true;
                break;
            case op::Pattern: {
                // A lane is added each time `channel` rises, so this test also ensures that back()
                // has a lane to return.
                if (channel < 0 || ignored) break;
                PatternSpan span;
                if (patternSpan(rec, span)) t.channels.back().patterns.push_back(span);
                break;
            }
            case op::CameraKey:
                t.cameraKeys.push_back(rd<int16_t>(rec, CameraKeyRec::time));
                break;
            default:
                break;
        }
    }
    std::sort(t.cameraKeys.begin(), t.cameraKeys.end());
    // A block called twice adds its keys twice; unique drops only equal neighbours, hence the sort
    // first.
    t.cameraKeys.erase(std::unique(t.cameraKeys.begin(), t.cameraKeys.end()), t.cameraKeys.end());

    // Unwindowed scenes are left out of the reach: they run to kLastPlayableFrame and would
    // squeeze everything else into a sliver of the strip.
    int32_t last = 0;
    for (const SceneWindow& s : t.scenes)
        if (s.windowed) last = std::max(last, s.lastFrame);
    for (const ChannelLane& c : t.channels)
        for (const PatternSpan& p : c.patterns) last = std::max(last, p.lastBlock);
    for (int32_t k : t.cameraKeys) last = std::max(last, k);
    t.lastFrame = std::min(last, kLastPlayableFrame);
    return t;
}

bool Listening::anySolo() const {
    for (bool s : solo)
        if (s) return true;
    return false;
}

// Tests the flags, not their effect: with every channel soloed this is true, though heard() then
// lets each one through.
bool Listening::active() const {
    for (int ch = 0; ch < kChannelCount; ++ch)
        if (mute[ch] || solo[ch]) return true;
    return false;
}

float TimelineView::xOf(double frame) const {
    // At least 1, so an empty range does not divide by zero. With frames 0 to 600 on a strip 900
    // wide at x 170, frame 300 lies at 620.
    double span = std::max(1, last - first);
    return x0 + float((frame - first) / span * width);
}

int32_t TimelineView::frameAt(float x) const {
    double span = std::max(1, last - first);
    double f = first + double(x - x0) / std::max(width, 1.0f) * span;
    // Rounds to the nearest frame, and the clamp below gives the first or last frame for an x
    // outside the strip.
    f = std::floor(f + 0.5);
    return int32_t(std::clamp(f, double(first), double(last)));
}

bool loopOfDrag(int32_t a, int32_t b, int32_t& loopStart, int32_t& loopEnd) {
    int32_t lo = std::min(a, b), hi = std::max(a, b);
    // Frames 100 to 101 are still a click and leave the outputs untouched; 102 back to 100 gives
    // loopStart 100 and loopEnd 103.
    if (hi - lo < kMinLoopFrames) return false;
    loopStart = lo;
    loopEnd = hi + 1;
    return true;
}

std::string overlayStatusLine(const OverlayPanel& p) {
    char line[160];
    std::snprintf(line, sizeof line, "%.2f s  f%d  music %.0f%%  frame %.1f ms", p.moment / 60.0, p.moment,
                  p.musicShare * 100, p.frameMs);
    std::string s = line;
    if (p.paused) s += "  paused";
    if (p.held) s += "  end of buffer";
    if (p.hasLoop) {
        std::snprintf(line, sizeof line, "  loop %.2f-%.2f s", p.loopStart / 60.0, p.loopEnd / 60.0);
        s += line;
    }
    // Solo is named first because heard() ignores the mutes as soon as one channel is soloed.
    if (p.listening.active()) s += p.listening.anySolo() ? "  solo" : "  muted";
    return s;
}

const KeyHelp kOverlayKeys[] = {
    {"Space", "pause and resume"},
    {"Left, Right", "5 s back and forth (paused, it stays paused there)"},
    {"Home", "back to the start (--from, the loop's start, or 0)"},
    {", .", "one frame back and forth while paused"},
    {"Tab", "the overlay on and off"},
    {"F1", "this window on and off"},
    {"Escape", "end"},
    {"click the timeline", "go to that moment (paused stays paused)"},
    {"drag on the timeline", "loop the frames dragged over"},
    {"right-click the timeline", "no loop"},
    {"M, S beside a channel", "mute it, solo it (what is heard only)"},
};
// Counted here because the header declares the array without its size, so sizeof would not work
// elsewhere.
const int kOverlayKeyCount = int(sizeof kOverlayKeys / sizeof kOverlayKeys[0]);
