#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/clock.h"
#include "platform/counter.h"
#include "platform/window.h"
#include "op_handlers.h"
#include "stream_builder.h"

TEST(OpTable, CatalogueSizesAndOffsets) {
    const struct { int opcode, level, size; } rows[] = {
        {0, 0, 0},       {1, 0, 40},     {2, 0, 9},      {3, 1, 9},      {4, 0, 41},
        {5, 0, 9},       {6, 1, 17},     {7, 1, 11},     {8, 2, 46},     {9, 3, 22},
        {10, 4, 11},     {11, 4, 27},    {12, 5, 15},    {13, 3, 20},    {14, 1, 9},
        {15, 2, 10},     {16, 1, 14},    {17, 1, 64042}, {18, 0, 8},     {19, 0, 18},
        {20, 3, 16},     {21, 0, 8},     {22, 3, 2954},  {23, 1, 72},    {24, 1, 11},
        {25, 1, 43},     {26, 1, 10},    {27, 1, 9},     {28, 1, 10},    {29, 1, 14},
        {30, 3, 14},     {31, 3, 56},    {32, 0, 8},     {33, 3, 352835}, {34, 4, 17},
        {35, 0, 8},      {36, 0, 8},     {37, 0, 8},     {38, 0, 8},     {39, 1, 23},
        {40, 0, 0},      {255, 0, 0},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.opcode);
        EXPECT_EQ(OpTable[r.opcode].level, r.level);
        EXPECT_EQ(OpTable[r.opcode].recordSize, r.size);
        EXPECT_EQ(OpTable[r.opcode].firstParamOffset, (r.opcode >= 1 && r.opcode <= 39) ? 1 : 0);
        for (int p : OpTable[r.opcode].paramOffsets) EXPECT_EQ(p, 0);
        bool noHandler = r.opcode >= 40 || r.opcode == 18 || r.opcode == 21 || r.opcode == 32 ||
                         (r.opcode >= 35 && r.opcode <= 38);
        EXPECT_EQ(OpTable[r.opcode].handler == nullptr, noHandler);
    }
}

TEST(OpTable, LayoutsFitTheirRecords) {
    for (int opc = 1; opc < 256; ++opc) {
        const RecordLayout& l = recordLayout(uint8_t(opc));
        if (!l.name) continue;
        SCOPED_TRACE(l.name);
        ASSERT_NE(OpTable[opc].handler, nullptr);
        EXPECT_EQ(opcodeByName(l.name), opc);
        int end = 1;
        for (int i = 0; i < l.fieldCount; ++i) {
            EXPECT_GE(l.fields[i].offset, end) << l.fields[i].name;
            end = l.fields[i].offset + l.fields[i].size;
        }
        EXPECT_LE(end, OpTable[opc].recordSize - 8);
    }
}

// --- the runner --------------------------------------------------------------

namespace {

// One dispatch as the hook saw it. The offset is relative to streamBase, so it compares directly
// with what StreamBuilder::here() returned.
struct Seen {
    size_t offset;
    DispatchBy by;
};
std::vector<Seen> seen;
std::vector<std::string> titles;
int maxDepth = 0;

void recordDispatch(const uint8_t* r, DispatchBy by) {
    seen.push_back({size_t(r - streamBase()), by});
    if (timeline().callDepth > maxDepth) maxDepth = timeline().callDepth;
}

class Runner : public testing::Test {
protected:
    platform::HeadlessWindow window;
    platform::ManualCounter counter;

    void SetUp() override {
        resetClock(&counter);
        frameClock().virtualTime = true;
        passTime().playing = 1;
        platform::mainWindow = &window;
        window.onTitle = [](const char* t, void*) { titles.push_back(t); };
        engine().dispatchHook = recordDispatch;
        titles.clear();
        maxDepth = 0;
    }
    void TearDown() override {
        engine().dispatchHook = nullptr;
        platform::mainWindow = nullptr;
    }
    // Offsets the runner dispatched in one pass at frame time t.
    std::vector<size_t> passAt(double t) {
        frameClock().virtualFrameTime = t;
        seen.clear();
        runPass();
        std::vector<size_t> v;
        for (const Seen& s : seen)
            if (s.by == DispatchBy::Runner) v.push_back(s.offset);
        return v;
    }
};

// Block n's body is one EmptyNode; returns the offsets of those markers.
std::vector<size_t> addBlocks(StreamBuilder& b, int count) {
    std::vector<size_t> markers;
    for (int n = 0; n < count; ++n) {
        b.add(op::BlockBegin);
        b.add(op::EmptyNode);
        // here() gives the start of the record just added, so the marker is the EmptyNode and not
        // the byte after it.
        markers.push_back(b.here());
    }
    // Ends the last body only; the earlier ones end at the BlockBegin that follows them.
    b.add(op::BlockEnd);
    return markers;
}

}  // namespace

TEST_F(Runner, CallWindowsAreClosedRangesOfTheFractionalFrameTime) {
    StreamBuilder b;
    b.add(op::LoopStart);
    b.callBlock(0, true, 0, 1926);
    b.callBlock(1, true, 1923, 957);  // 1923 to 2880
    b.callBlock(2, true, 2880, 100);  // 2880 to 2980
    b.callBlock(3);                   // every pass
    b.add(op::TimelineEnd);
    std::vector<size_t> m = addBlocks(b, 4);
    b.load();
    const struct {
        double t;
        std::vector<int> blocks;  // in the order they run
    } rows[] = {
        {0.0, {0, 3}},       {-0.015625, {3}},    {1923.0, {0, 1, 3}}, {1926.0, {0, 1, 3}},
        {1926.5, {1, 3}},    {2879.5, {1, 3}},    {2880.0, {1, 2, 3}}, {2880.25, {2, 3}},
        {2980.0, {2, 3}},    {2980.5, {3}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.t);
        std::vector<size_t> ran = passAt(row.t), want;
        for (size_t off : ran)
            for (int n = 0; n < 4; ++n)
                if (off == m[size_t(n)]) want.push_back(off);
        std::vector<size_t> expected;
        for (int n : row.blocks) expected.push_back(m[size_t(n)]);
        EXPECT_EQ(want, expected);
        EXPECT_EQ(timeline().callDepth, 0);
    }
}

TEST_F(Runner, BlockBoundariesAndReturns) {
    StreamBuilder b;
    b.add(op::SongNode);
    b.add(op::LoopStart);
    size_t loop = b.here();
    b.add(op::BlockEnd);  // met with no call: passed over
    size_t stray = b.here();
    b.add(op::EmptyNode);
    size_t m1 = b.here();
    b.callBlock(0);
    size_t call = b.here();
    b.add(op::EmptyNode);
    size_t m2 = b.here();
    b.add(op::TimelineEnd);
    b.add(op::BlockBegin);
    b.add(op::EmptyNode);
    size_t b0 = b.here();
    b.add(op::BlockBegin);  // ends block 0's body and returns
    size_t next = b.here();
    b.add(op::EmptyNode);   // block 1's body: not entered
    b.add(op::BlockEnd);
    b.load();
    std::vector<size_t> want{loop, stray, m1, call, b0, next, m2};
    std::vector<size_t> first = want;
    first.insert(first.begin(), 0);
    EXPECT_EQ(passAt(0), first);
    EXPECT_EQ(timeline().entryPoint, streamBase() + loop);
    titles.clear();
    // The next pass starts by running the same LoopStart again.
    EXPECT_EQ(passAt(1), want);
    EXPECT_EQ(timeline().entryPoint, streamBase() + loop);
    EXPECT_EQ(timeline().callDepth, 0);
    EXPECT_TRUE(titles.empty());
}

TEST_F(Runner, ProgressTitlesOfTheOneTimePass) {
    StreamBuilder b;
    b.add(op::ProjectHeader);
    for (int i = 0; i < 11; ++i) b.add(op::EmptyNode);
    b.add(op::LoopStart);
    b.add(op::TimelineEnd);
    b.load();
    passAt(0);
    std::vector<std::string> want;
    for (int p : {8, 16, 25, 33, 41, 50, 58, 66, 75, 83, 91, 100}) want.push_back("Precalcing " + std::to_string(p) + "%");
    EXPECT_EQ(titles, want);
    titles.clear();
    passAt(1);
    EXPECT_TRUE(titles.empty());
    EXPECT_EQ(std::string(window.title), "Precalcing 100%");

    // Without LoopStart every pass counts and titles again.
    StreamBuilder n;
    n.add(op::ProjectHeader);
    n.add(op::EmptyNode);
    n.add(op::EmptyNode);
    n.add(op::EmptyNode);
    n.add(op::TimelineEnd);
    n.load();
    titles.clear();
    passAt(0);
    passAt(1);
    EXPECT_EQ(titles, (std::vector<std::string>{"Precalcing 25%", "Precalcing 50%", "Precalcing 75%", "Precalcing 100%",
                                                "Precalcing 25%", "Precalcing 50%", "Precalcing 75%", "Precalcing 100%"}));
    EXPECT_EQ(timeline().entryPoint, streamBase());

    // A LoopStart at the very start leaves the entry point where it was: the
    // counting walk finds nothing and every record shows 100.
    StreamBuilder z;
    z.add(op::LoopStart);
    z.add(op::EmptyNode);
    z.add(op::TimelineEnd);
    z.load();
    titles.clear();
    passAt(0);
    EXPECT_EQ(titles, (std::vector<std::string>{"Precalcing 100%", "Precalcing 100%"}));
}

// The runner reaches the renderer, the music, the clock and the title only
// through the engine's hooks, at fixed points of the pass; a seek's worker
// (passMusicOnly) leaves out the graphics and the progress, and an engine
// without hooks still runs its records.
std::vector<std::string> hookLog;

TEST_F(Runner, HooksAtTheirPointsOfThePass) {
    StreamBuilder b;
    b.add(op::ProjectHeader);
    b.add(op::EmptyNode);
    b.add(op::TimelineEnd);
    b.load();
    const EngineHooks saved = engine().hooks;
    EngineHooks& h = engine().hooks;
    h.renderBeginPass = [] { hookLog.push_back("render begin"); };
    h.renderEndPass = [] { hookLog.push_back("render end"); };
    h.musicBeginPass = [] { hookLog.push_back("music begin"); };
    h.updateFrameTimes = [] { hookLog.push_back("frame times"); };
    h.passProgress = [](int32_t done, int32_t total) {
        hookLog.push_back("progress " + std::to_string(done) + "/" + std::to_string(total));
    };
    engine().dispatchHook = [](const uint8_t* r, DispatchBy) {
        hookLog.push_back("record " + std::to_string(r - streamBase()));
    };
    const struct {
        const char* name;
        bool musicOnly;
        bool unset;
        std::vector<std::string> want;
    } cases[] = {
        {"player", false, false,
         {"render begin", "music begin", "frame times", "record 0", "progress 1/2", "record 40", "progress 2/2",
          "render end"}},
        {"seek worker", true, false, {"music begin", "frame times", "record 0", "record 40"}},
        {"no hooks", false, true, {"record 0", "record 40"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHooks kept = h;
        if (c.unset) h = EngineHooks{};
        engine().passMusicOnly = c.musicOnly;
        hookLog.clear();
        runPass();
        EXPECT_EQ(hookLog, c.want);
        engine().passMusicOnly = false;
        h = kept;
    }
    engine().hooks = saved;
    EXPECT_TRUE(titles.empty());  // the title is the hook's to set
}

TEST_F(Runner, CountingWalkDecidesCallsWithThePreviousPassesFrameTime) {
    // No LoopStart: every pass counts. The frame times are fixed only after
    // the counting walk, so a call window that opens or closes between two
    // passes makes the titles pass 100 or stop short of it.
    StreamBuilder b;
    b.add(op::ProjectHeader);
    // Open from frame 5 to 15, so the passes at 0, 7 and 20 fall before, inside and after it.
    b.callBlock(0, true, 5, 10);
    b.add(op::EmptyNode);
    b.add(op::TimelineEnd);
    addBlocks(b, 1);
    b.load();
    passAt(0);
    titles.clear();
    passAt(7);  // counted at frame 0: 3 records; ran at frame 7: 5
    // Open, the call adds the EmptyNode of the block and its BlockEnd to the three records. The
    // percentage is not capped: the fifth of three counted records gives 5 * 100 / 3 = 166.
    EXPECT_EQ(titles, (std::vector<std::string>{"Precalcing 33%", "Precalcing 66%", "Precalcing 100%",
                                                "Precalcing 133%", "Precalcing 166%"}));
    titles.clear();
    passAt(20);  // counted at frame 7: 5 records; ran at frame 20: 3
    EXPECT_EQ(titles, (std::vector<std::string>{"Precalcing 20%", "Precalcing 40%", "Precalcing 60%"}));
}

TEST_F(Runner, IgnoredCalls) {
    {  // a block that does not exist
        StreamBuilder b;
        b.add(op::LoopStart);
        b.callBlock(7);
        b.add(op::EmptyNode);
        size_t after = b.here();
        b.add(op::TimelineEnd);
        std::vector<size_t> m = addBlocks(b, 1);
        b.load();
        std::vector<size_t> ran = passAt(0);
        EXPECT_EQ(ran, (std::vector<size_t>{0, 9, after}));
        EXPECT_EQ(timeline().blockCount, 1);
    }
    {  // 257 blocks: the table holds the first 256
        StreamBuilder b;
        b.add(op::LoopStart);
        b.callBlock(255);
        b.add(op::TimelineEnd);
        std::vector<size_t> m = addBlocks(b, 257);
        b.load();
        std::vector<size_t> ran = passAt(0);
        EXPECT_EQ(timeline().blockCount, 256);
        EXPECT_EQ(timeline().blockTable[255], streamBase() + m[255] - 41);
        EXPECT_NE(std::find(ran.begin(), ran.end(), m[255]), ran.end());
        EXPECT_EQ(std::find(ran.begin(), ran.end(), m[256]), ran.end());
    }
    {  // a block calling itself nests 255 deep, then the call is ignored
        StreamBuilder b;
        b.add(op::LoopStart);
        b.callBlock(0);
        b.add(op::TimelineEnd);
        b.add(op::BlockBegin);
        b.callBlock(0);
        size_t inner = b.here();
        b.add(op::EmptyNode);
        size_t body = b.here();
        b.add(op::BlockEnd);
        b.load();
        std::vector<size_t> ran = passAt(0);
        EXPECT_EQ(std::count(ran.begin(), ran.end(), inner), 255);
        EXPECT_EQ(std::count(ran.begin(), ran.end(), body), 255);
        EXPECT_EQ(maxDepth, 255);
        EXPECT_EQ(timeline().callDepth, 0);
    }
}

TEST_F(Runner, OpcodeWithoutHandlerStopsEveryWalk) {
    StreamBuilder b;
    b.add(op::ProjectHeader);
    b.add(op::EmptyNode);
    b.add(35);
    b.add(op::EmptyNode);
    b.add(op::LoopStart);
    b.add(op::TimelineEnd);
    b.load();
    EXPECT_EQ(passAt(0), (std::vector<size_t>{0, 40}));
    // The counting walk stopped at the same record: the last title is 100.
    EXPECT_EQ(titles.back(), "Precalcing 100%");
    EXPECT_EQ(timeline().currentRecord, streamBase() + 49);
}

TEST_F(Runner, ChildWalkAndTagSkip) {
    StreamBuilder b;
    b.add(op::EmptyNode);        // 0: owner, level 1
    b.add(op::Step);             // 9
    b.add(op::EnvelopePoint);    // 20: level 5
    b.add(op::Step);             // 35
    b.add(op::LoopStart);        // 46: level 1 ends the subtree
    b.add(op::Step);
    b.load();
    seen.clear();
    timeline().currentRecord = streamBase();
    runChildren();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].offset, 9u);
    EXPECT_EQ(seen[1].offset, 20u);
    EXPECT_EQ(seen[2].offset, 35u);
    for (const Seen& s : seen) EXPECT_EQ(s.by, DispatchBy::ChildWalk);
    EXPECT_EQ(timeline().currentRecord, streamBase() + 35);

    // A handler that moves currentRecord changes neither where the walk goes
    // nor where it ends.
    {
        OwnHandlers handlers;
        handlers[op::Step] = [] { timeline().currentRecord += 1000; };
        seen.clear();
        timeline().currentRecord = streamBase();
        runChildren();
        EXPECT_EQ(seen.size(), 3u);
        EXPECT_EQ(timeline().currentRecord, streamBase() + 35);
    }

    // No children: the walk leaves currentRecord on the owner.
    timeline().currentRecord = streamBase() + 35;
    seen.clear();
    runChildren();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(timeline().currentRecord, streamBase() + 35);

    // Tag skip: Steps, Envelopes and EnvelopePoints at any level, nothing else.
    StreamBuilder t;
    t.add(op::Pattern);        // 0
    t.add(op::Step);           // 22
    t.add(op::Envelope);       // 33
    t.add(op::EnvelopePoint);  // 60
    t.add(op::Step);           // 75
    t.add(op::Modulator);      // 86
    t.add(op::Step);
    t.load();
    timeline().currentRecord = streamBase();
    skipTagRecords();
    EXPECT_EQ(timeline().currentRecord, streamBase() + 75);
    timeline().currentRecord = streamBase() + 86;
    skipTagRecords();
    EXPECT_EQ(timeline().currentRecord, streamBase() + 86 + 17);
    timeline().currentRecord = streamBase() + 75;
    skipTagRecords();  // followed by a Modulator: nothing passed
    EXPECT_EQ(timeline().currentRecord, streamBase() + 75);
}

TEST_F(Runner, StreamFillingTheBufferEndsAtItsLastByte) {
    // LoopStart, one EnvelopePoint and EmptyNodes: 24,999,999 bytes, no zero.
    std::vector<uint8_t> bytes(StreamCapacity - 1, 0);
    bytes[0] = op::LoopStart;
    bytes[9] = op::EnvelopePoint;
    for (size_t off = 24; off < bytes.size(); off += 9) bytes[off] = op::EmptyNode;
    std::string error;
    ASSERT_TRUE(loadProjectStream(bytes.data(), bytes.size(), &error)) << error;
    resetTimeline();
    engine().dispatchHook = nullptr;
    frameClock().virtualFrameTime = 0;
    runPass();
    EXPECT_EQ(timeline().currentRecord, streamBase() + StreamCapacity - 1);
    EXPECT_EQ(streamBase()[StreamCapacity - 1], 0);

    // One byte more does not fit, and the buffer is left empty.
    bytes.push_back(op::EmptyNode);
    EXPECT_FALSE(loadProjectStream(bytes.data(), bytes.size(), &error));
    EXPECT_NE(error.find("25000000 bytes; at most 24999999 fit"), std::string::npos) << error;
    EXPECT_EQ(streamBase()[0], 0);
    EXPECT_FALSE(loadProjectStream(nullptr, 0, &error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}
