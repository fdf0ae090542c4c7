// The trace of a stream with nested and windowed block calls, line by line.
#include <gtest/gtest.h>

#include <sstream>

#include "stream_builder.h"
#include "tools/support/trace.h"

TEST(Trace, NestedAndWindowedCallsOverTheCaptureSchedule) {
    StreamBuilder b;
    b.add(op::ProjectHeader);              // 0x000
    b.callBlock(0);                        // 0x028
    b.add(op::LoopStart);                  // 0x039
    b.add(op::EmptyNode);                  // 0x042
    b.callBlock(1, true, 0, 0);            // 0x04b: only at frame time 0
    b.add(op::TimelineEnd);                // 0x05c
    b.add(op::BlockBegin);                 // 0x065 block 0
    b.add(op::EmptyNode);                  // 0x08e
    b.callBlock(1);                        // 0x097: nested call
    b.add(op::BlockEnd);                   // 0x0a8
    b.add(op::BlockBegin);                 // 0x0b1 block 1
    b.add(op::SequenceNode);               // 0x0da
    b.add(op::BlockEnd);                   // 0x0ec
    b.load();
    timeline().dispatchLimit = 1000;

    std::string out, error;
    ASSERT_TRUE(traceCapture(8, out, error)) << error;

    // Seven records counted before LoopStart: the walk follows both calls
    // and counts each returning BlockEnd.
    std::string want =
        "one-time 0x000028 CallBlock counting\n"
        "one-time 0x000097 CallBlock counting\n"
        "one-time 0x0000ec BlockEnd counting\n"
        "one-time 0x0000a8 BlockEnd counting\n"
        "one-time 0x000000 ProjectHeader runner\n"
        "one-time title \"Precalcing 14%\"\n"
        "one-time 0x000028 CallBlock runner\n"
        "one-time title \"Precalcing 28%\"\n"
        "one-time 0x00008e EmptyNode runner\n"
        "one-time title \"Precalcing 42%\"\n"
        "one-time 0x000097 CallBlock runner\n"
        "one-time title \"Precalcing 57%\"\n"
        "one-time 0x0000da SequenceNode runner\n"
        "one-time title \"Precalcing 71%\"\n"
        "one-time 0x0000ec BlockEnd runner\n"
        "one-time title \"Precalcing 85%\"\n"
        "one-time 0x0000a8 BlockEnd runner\n"
        "one-time title \"Precalcing 100%\"\n";
    const char* open =
        " 0x000039 LoopStart runner\n"
        "@ 0x000042 EmptyNode runner\n"
        "@ 0x00004b CallBlock runner\n"
        "@ 0x0000da SequenceNode runner\n"
        "@ 0x0000ec BlockEnd runner\n";
    const char* closed =
        " 0x000039 LoopStart runner\n"
        "@ 0x000042 EmptyNode runner\n"
        "@ 0x00004b CallBlock runner\n";
    auto pass = [](const std::string& label, const char* lines) {
        std::string s = label + lines;
        for (size_t k; (k = s.find('@')) != std::string::npos;) s.replace(k, 1, label);
        return s;
    };
    // LoopStart is the entry point from here on.
    want += pass("one-time", open);
    for (int k = 0; k < 4; ++k) want += pass("priming " + std::to_string(k), open);
    want += pass("origin", closed);
    want += pass("frame 0", open);
    want += pass("frame 1", closed);

    std::istringstream got(out), expected(want);
    std::string g, e;
    for (int line = 1; std::getline(expected, e); ++line) {
        ASSERT_TRUE(std::getline(got, g)) << "trace ends before line " << line << ": " << e;
        ASSERT_EQ(g, e) << "line " << line;
    }
    EXPECT_FALSE(std::getline(got, g)) << "extra line: " << g;
    EXPECT_EQ(timeline().callDepth, 0);
}

TEST(Trace, PassCountAndDispatchGuard) {
    StreamBuilder b;
    b.add(op::LoopStart);
    b.add(op::Pattern);  // tempo 0: its steps are left to the runner
    b.add(op::Step);
    b.add(op::TimelineEnd);
    b.load();
    std::string out, error;
    ASSERT_TRUE(traceCapture(1, out, error)) << error;
    EXPECT_EQ(out.find("priming"), std::string::npos) << out;
    EXPECT_NE(out.find("one-time 0x000009 Pattern runner\n"), std::string::npos) << out;

    // A block that calls itself twice would take 2^255 dispatches: the
    // guard stops the pass and the trace reports it.
    StreamBuilder loop;
    loop.add(op::LoopStart);
    loop.add(op::BlockBegin);
    loop.callBlock(0);
    loop.callBlock(0);
    loop.add(op::BlockEnd);
    loop.load();
    timeline().dispatchLimit = 1000;
    out.clear();
    EXPECT_FALSE(traceCapture(2, out, error));
    EXPECT_NE(error.find("stopped after 1000 dispatches"), std::string::npos) << error;
}
