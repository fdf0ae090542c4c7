// The profile: one row per profiled record, gathered per pass, with
// totals per channel and per op.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

#include "app/clock.h"
#include "app/audio_capture.h"
#include "music/music.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "op_handlers.h"
#include "timeline/records.h"
#include "timeline/stream.h"
#include "text/asm.h"
#include "tools/support/profile.h"

namespace {

constexpr int32_t kBlocks = 20;
constexpr int64_t kPasses = 1 + 4 + 1 + (kBlocks - 3);  // one-time, priming, origin, steady

// Channel "a" in every pass; channel "b" only in steady passes 5 to 9 (a
// windowed call); a Shaper on the master block after the Mixer.
const char* kSong = R"(ProjectHeader
  LoopStart
  SongNode
    Channel name="a" volume=255
      Pattern start=0 steps=4 repeats=100 tempo=480
        Steps 58 . 61 .
        Envelope initialValue=0 trigger=0 hold=1 slot=32 combine=2 rangeMin=0 rangeMax=255 relative=1
          EnvelopePoint time=100 value=255
      Oscillator volume=255 waveform=1
      Filter type=0 frequency=900 bandwidth=0 curve=0
        Modulator mode=1 source=0 target=2 combine=2 amount=0 offset=0
  CallBlock block=0 windowed=1 windowStart=5 windowLength=4
  SongNode
    Mixer
      Shaper curve=2 gain=100 outputLevel=200
TimelineEnd
BlockBegin name="b"
  SongNode
    Channel name="b" volume=255
      Oscillator volume=255 waveform=0
BlockEnd
)";

struct ProfileTest : ::testing::Test {
    std::map<uint32_t, uint8_t> records;  // every record of the stream by offset

    void load(const std::string& text) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(assembleText(text, "song.fxp", bytes, error)) << error;
        ASSERT_TRUE(loadProjectStream(bytes.data(), bytes.size(), &error)) << error;
        resetTimeline();
        for (uint32_t at = 0; at < bytes.size() && bytes[at]; at += OpTable[bytes[at]].recordSize)
            records[at] = bytes[at];
    }
    Profile render() {
        Profiler profiler;
        EXPECT_EQ(captureAudio(kBlocks), -1);
        return profiler.profile();
    }
    uint32_t offsetOf(uint8_t opcode, int nth = 0) const {
        for (auto& [at, opc] : records)
            if (opc == opcode && nth-- == 0) return at;
        ADD_FAILURE() << "no such record";
        return 0;
    }
};

OpHandler realEnvelope = nullptr;
// An Envelope that takes at least 300 us.
void slowEnvelope() {
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
    while (std::chrono::steady_clock::now() < until) {
    }
    realEnvelope();
}

}  // namespace

TEST_F(ProfileTest, ARowForEveryChannelPatternUnitAndMixerRecord) {
    load(kSong);
    Profile p = render();
    EXPECT_EQ(p.passes, kPasses);

    std::set<std::pair<uint32_t, uint8_t>> want, got;
    for (auto& [at, opc] : records)
        if (profiledOp(opc)) want.insert({at, opc});
    for (const ProfileRecord& r : p.records) got.insert({r.offset, r.opcode});
    EXPECT_EQ(got, want);  // no Step, Envelope, EnvelopePoint or Modulator rows
    EXPECT_EQ(want.size(), 8u);

    std::map<uint32_t, const ProfileRecord*> row;
    for (const ProfileRecord& r : p.records) row[r.offset] = &r;
    const uint32_t oscB = offsetOf(op::Oscillator, 1), shaper = offsetOf(op::Shaper);
    const struct { uint32_t offset; const char* channel; int64_t blocks; } rows[] = {
        {offsetOf(op::Channel, 0), "0-a", kPasses},
        {offsetOf(op::Pattern), "0-a", kPasses},
        {offsetOf(op::Filter), "0-a", kPasses},
        {offsetOf(op::Channel, 1), "1-b", 5},  // steady passes 5 to 9: audio blocks 8 to 12
        {oscB, "1-b", 5},
        {offsetOf(op::Mixer), "master", kPasses},
        {shaper, "master", kPasses},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.offset);
        const ProfileRecord& rec = *row.at(r.offset);
        EXPECT_EQ(p.label(rec.channel), r.channel);
        EXPECT_EQ(rec.cost.blocks, r.blocks);
        EXPECT_GE(rec.cost.worstUs, rec.cost.meanUs());
        EXPECT_NEAR(rec.cost.meanUs() * double(rec.cost.blocks), rec.cost.totalUs, 1e-9 * rec.cost.totalUs + 1e-9);
    }
    EXPECT_GE(row.at(oscB)->cost.worstBlock, 8);
    EXPECT_LE(row.at(oscB)->cost.worstBlock, 12);

    for (size_t i = 1; i < p.records.size(); ++i) EXPECT_GE(p.records[i - 1].cost.totalUs, p.records[i].cost.totalUs);

    // Channel totals: the records of each channel together; op totals the same by op.
    std::map<int, double> byChannel;
    std::map<uint8_t, double> byOp;
    double all = 0;
    for (const ProfileRecord& r : p.records) {
        byChannel[r.channel] += r.cost.totalUs;
        byOp[r.opcode] += r.cost.totalUs;
        all += r.cost.totalUs;
    }
    ASSERT_EQ(p.channels.size(), 3u);
    const struct { int channel; int64_t blocks; } channels[] = {{0, kPasses}, {1, 5}, {kProfileMaster, kPasses}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(p.channels[i].channel, channels[i].channel);
        EXPECT_EQ(p.channels[i].cost.blocks, channels[i].blocks);
        EXPECT_NEAR(p.channels[i].cost.totalUs, byChannel[channels[i].channel], 1e-6 * all);
    }
    ASSERT_EQ(p.ops.size(), byOp.size() + 1);
    for (size_t i = 0; i + 1 < p.ops.size(); ++i) EXPECT_NEAR(p.ops[i].cost.totalUs, byOp[p.ops[i].opcode], 1e-6 * all);
    EXPECT_EQ(p.ops.back().opcode, 0);
    EXPECT_NEAR(p.ops.back().cost.totalUs, all, 1e-6 * all);

    // The table and the CSV name every row.
    std::string table = profileTable(p), csv = profileCsv(p);
    for (const ProfileRecord& r : p.records) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%06x", r.offset);
        EXPECT_NE(table.find(std::string(text) + " " + recordLayout(r.opcode).name), std::string::npos) << text;
        EXPECT_NE(csv.find(std::string("record,") + text + "," + recordLayout(r.opcode).name + "," + p.label(r.channel) + ","),
                  std::string::npos)
            << text;
    }
    EXPECT_NE(csv.find("\nchannel,,,1-b,5,"), std::string::npos);
    EXPECT_NE(csv.find("\nop,,Shaper,,"), std::string::npos);
}

TEST_F(ProfileTest, ChildTimeCountsInItsOwnerAndOnePassIsOneBlock) {
    // The Pattern's Envelope child is slowed to 300 us: its time shows in
    // the Pattern. The block called twice per pass runs its Filter twice in
    // a pass: one block each pass, with both runs in it.
    load(R"(ProjectHeader
  LoopStart
  SongNode
    Channel name="a" volume=255
      Pattern start=0 steps=4 repeats=100 tempo=480
        Steps 58 . 61 .
        Envelope initialValue=0 trigger=0 hold=1 slot=32 combine=2 rangeMin=0 rangeMax=255 relative=1
          EnvelopePoint time=100 value=255
      Oscillator volume=255 waveform=1
  CallBlock block=0
  CallBlock block=0
  SongNode
    Mixer
TimelineEnd
BlockBegin name="twice"
  SongNode
    Channel
      Filter type=0 frequency=900 bandwidth=0 curve=0
BlockEnd
)");
    realEnvelope = OpTable[op::Envelope].handler;
    Profile p;
    {
        OwnHandlers handlers;
        handlers[op::Envelope] = slowEnvelope;
        p = render();
    }

    for (const ProfileRecord& r : p.records) {
        SCOPED_TRACE(recordLayout(r.opcode).name);
        EXPECT_EQ(r.cost.blocks, kPasses);
        if (r.opcode == op::Pattern) {
            EXPECT_GE(r.cost.meanUs(), 300.0);
        }
        if (r.opcode == op::Oscillator) {
            EXPECT_LT(r.cost.meanUs(), 300.0);
        }
    }
    // The block's Channel opens index 1, then 2; its row is where it ran first.
    const ProfileRecord* channel = nullptr;
    for (const ProfileRecord& r : p.records)
        if (r.opcode == op::Channel && r.offset == offsetOf(op::Channel, 1)) channel = &r;
    ASSERT_TRUE(channel);
    EXPECT_EQ(p.label(channel->channel), "1");
    EXPECT_EQ(p.label(2), "2");
}
