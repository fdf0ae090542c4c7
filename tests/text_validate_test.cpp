// Malformed streams: what the dump and the pre-run check say about them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/temp_name.h"
#include "stream_builder.h"
#include "text/dump.h"
#include "text/tool_stream.h"
#include "text/validate.h"

namespace {

// Puts one message on each line, so a count of newlines is a count of messages and an empty list
// gives "", which the tests read as a stream that was accepted. A message that held a newline of
// its own would upset those counts.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (auto& p : v) s += p + "\n";
    return s;
}

// Block bodies: block n holds `calls[n]` (block, windowed, start, length).
struct Call {
    // In block-call order: the number of the called block, whether the window applies, then the
    // window's first frame and its length. Both ends belong to the window, so start 0 and length
    // 10 cover frames 0 to 10, and length 0 leaves the start frame alone.
    uint8_t block;
    bool windowed;
    int16_t start, length;
};
// Builds a header, a call of block 0, LoopStart and TimelineEnd, then the bodies in order. Pass at
// least one body, since the call of block 0 needs a target. The fixed part takes 0x4b bytes, and
// the offsets expected below depend on that layout: with one call in block 0, its call is at 0x74,
// block 1 begins at 0x8e and the first call in block 1 is at 0xb7.
std::vector<uint8_t> blocks(const std::vector<std::vector<Call>>& bodies) {
    StreamBuilder b;
    b.add(op::ProjectHeader);
    b.callBlock(0);
    b.add(op::LoopStart);
    b.add(op::TimelineEnd);
    for (size_t n = 0; n < bodies.size(); ++n) {
        b.add(op::BlockBegin);
        for (const Call& c : bodies[n]) b.callBlock(c.block, c.windowed, c.start, c.length);
        // Gives a body without calls one record to run. It also moves every later block by 9
        // bytes, which the expected offsets include.
        b.add(op::EmptyNode);
    }
    // Closes the last body. The earlier ones have no BlockEnd and stop where the next BlockBegin
    // stands.
    b.add(op::BlockEnd);
    b.bytes.push_back(0);
    return b.bytes;
}

}  // namespace

TEST(Validation, WellFormedStreamsPass) {
    // Block 0 calls 1 and block 1 calls 2 in a window; block 2 calls nothing, so the chain ends
    // and no call can reach a block that is still running.
    std::vector<uint8_t> nested = blocks({{{1, false, 0, 0}}, {{2, true, 0, 10}}, {}});
    EXPECT_EQ(joined(validateStream(nested.data(), nested.size())), "");
    // Blocks that call each other in windows that never meet cannot recurse.
    std::vector<uint8_t> apart = blocks({{{1, true, 0, 10}}, {{0, true, 20, 10}}});
    EXPECT_EQ(joined(validateStream(apart.data(), apart.size())), "");
    // No zero byte of its own: the buffer supplies it.
    std::vector<uint8_t> open = blocks({{}});
    open.pop_back();
    EXPECT_EQ(joined(validateStream(open.data(), open.size())), "");
    std::vector<uint8_t> built;
    std::string error;
    ASSERT_TRUE(readStreamFile(FX_STREAM_PATH, built, error)) << error;
    EXPECT_EQ(joined(validateStream(built.data(), built.size())), "");
}

TEST(Validation, EachProblemNamesItsOffset) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // An entry that starts with "offset" stands for a new message; any other entry is a
        // further piece of text to find after it, such as the call path "(0 -> 0)". The count
        // check below relies on this.
        std::vector<const char*> want;  // one entry per expected message, in order
    };
    std::vector<Case> cases;

    {  // 0x000000 ProjectHeader, 0x000028 CallBlock 0, 0x000039 LoopStart, 0x000042 TimelineEnd,
       // 0x00004b BlockBegin 0, calls start at 0x000074.
        cases.push_back({"self call", blocks({{{0, false, 0, 0}}}),
                         {"offset 0x000074: CallBlock in block 0 calls block 0, which can be running already", "(0 -> 0)"}});
        // The second call's window is frame 5 alone. The first call has no window, so it is open
        // at frame 5 too and the cycle can close.
        cases.push_back({"through two blocks", blocks({{{1, false, 0, 0}}, {{0, true, 5, 0}}}),
                         {"offset 0x0000b7: CallBlock in block 1 calls block 0", "(0 -> 1 -> 0)"}});
        // Frames 0 to 10 and 10 to 20 share frame 10, and one shared frame is enough for
        // recursion. The windows 0 to 10 and 20 to 30 in the test above share none.
        cases.push_back({"overlapping windows", blocks({{{1, true, 0, 10}}, {{0, true, 10, 10}}}),
                         {"offset 0x0000b7: CallBlock in block 1 calls block 0"}});
        cases.push_back({"missing block", blocks({{{3, false, 0, 0}}, {}}),
                         {"offset 0x000074: CallBlock calls block 3, but the stream has 2 blocks"}});
    }
    {
        StreamBuilder b;
        b.add(op::ProjectHeader);
        b.add(op::EmptyNode);
        // A lone opcode byte with no record behind it: 40 bytes of header and 9 of EmptyNode put
        // it at 0x31.
        b.bytes.push_back(40);
        cases.push_back({"unknown opcode", b.bytes, {"offset 0x000031: unknown opcode 40"}});
    }
    {
        StreamBuilder b;
        b.add(op::ProjectHeader);
        b.add(21);
        b.add(op::TimelineEnd);
        cases.push_back({"no handler", b.bytes, {"offset 0x000028: opcode 21 has no handler"}});
    }
    {
        StreamBuilder b;
        b.add(op::ProjectHeader);
        b.add(op::Delay);
        // Takes 100 bytes off the end of the Delay record, the last one, so 352835 - 100 = 352735
        // bytes are left.
        b.bytes.resize(b.bytes.size() - 100);
        cases.push_back({"cut off", b.bytes, {"offset 0x000028: Delay record of 352835 bytes is cut off by the end of the stream (352735 bytes left)"}});
    }
    {
        StreamBuilder b;
        // The blocks are 41 bytes each with no header before them, so number 257 starts at 256 x
        // 41 = 0x2900. Number 258 is over the limit as well, yet one message is expected for both.
        for (int i = 0; i < 258; ++i) b.add(op::BlockBegin);
        cases.push_back({"257 blocks", b.bytes, {"offset 0x002900: BlockBegin number 257; the block table holds 256 blocks"}});
    }
    {
        StreamBuilder b;
        b.add(op::ProjectHeader);
        // The text is as long as its field, so no byte remains for the zero. The Shader below
        // fills its 64000-byte source in the same way, and both records must be reported from one
        // stream.
        b.add(op::BlockBegin).text(BlockBeginRec::name, std::string(32, 'n'));
        b.add(op::Shader).text(ShaderRec::source, std::string(64000, 's'));
        cases.push_back({"no terminating zero", b.bytes,
                         {"offset 0x000028: BlockBegin name (32 bytes at record offset 1) has no terminating zero",
                          "offset 0x000051: Shader source (64000 bytes at record offset 34) has no terminating zero"}});
    }
    {
        StreamBuilder b;
        b.add(op::ProjectHeader);
        b.callBlock(0);
        b.add(op::TimelineEnd);
        b.add(op::BlockBegin);
        b.add(op::TimelineEnd);
        cases.push_back({"TimelineEnd in a block", b.bytes, {"offset 0x00006b: TimelineEnd inside the body of block 0"}});
    }
    {
        StreamBuilder b;
        b.add(op::ProjectHeader);
        b.callBlock(0);
        b.add(op::TimelineEnd);
        b.add(op::BlockBegin);
        b.add(op::LoopStart);
        b.add(op::EmptyNode);
        // Two problems in one block: the LoopStart is reported at its own offset, and the missing
        // end at the offset of the BlockBegin, 0x42. The order of the entries matters, because the
        // search below only moves forward.
        cases.push_back({"LoopStart in a block, body to the end", b.bytes,
                         {"offset 0x00006b: LoopStart inside the body of block 0",
                          "offset 0x000042: the body of block 0 runs to the end of the stream"}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got = joined(validateStream(c.bytes.data(), c.bytes.size()));
        size_t at = 0;
        for (const char* w : c.want) {
            size_t k = got.find(w, at);
            EXPECT_NE(k, std::string::npos) << "missing: " << w << "\ngot:\n" << got;
            // Continues from the start of this match, not from its end, so the next entry may lie
            // in the same message but not in an earlier one. After a miss the position stays put,
            // and the remaining entries are still checked.
            if (k != std::string::npos) at = k;
        }
        size_t lines = size_t(std::count(got.begin(), got.end(), '\n'));
        // One message per problem: each expected message starts with its offset.
        size_t wantLines = size_t(std::count_if(c.want.begin(), c.want.end(),
                                                [](const char* w) { return std::strncmp(w, "offset", 6) == 0; }));
        EXPECT_EQ(lines, wantLines) << got;
    }
}

TEST(Validation, ToolLoadingReportsEveryProblemWithThePath) {
    TempFolder folder("fx_text_validate");
    const std::filesystem::path& dir = folder.path();
    std::string path = (dir / "bad.stream").string();
    // Two faults in one block: the self call at 0x74 and, 17 bytes later at 0x85, a call of block
    // 9, which does not exist. Loading must report both at once instead of stopping at the first.
    std::vector<uint8_t> bytes = blocks({{{0, false, 0, 0}, {9, false, 0, 0}}});
    // The stream object is a temporary, so the file is flushed and closed at the end of the
    // statement, before loadToolStream opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::string error;
    EXPECT_FALSE(loadToolStream(path.c_str(), error));
    EXPECT_NE(error.find(path + ": offset 0x000085: CallBlock calls block 9"), std::string::npos) << error;
    // The leading newline requires this message to start a later line with its own copy of the
    // path. It is therefore not the first message, although its offset is the lower one: the
    // messages do not follow stream order.
    EXPECT_NE(error.find("\n" + path + ": offset 0x000074: CallBlock in block 0 calls block 0"), std::string::npos) << error;

    // A file of StreamCapacity bytes is refused before it is read whole.
    std::string big = (dir / "big.stream").string();
    // resize_file needs an existing file, so one byte is written first and the file is then grown
    // to the size under test.
    std::ofstream(big, std::ios::binary).put(1);
    std::filesystem::resize_file(big, StreamCapacity);
    EXPECT_FALSE(loadToolStream(big.c_str(), error));
    EXPECT_NE(error.find("at most 24999999 fit"), std::string::npos) << error;
    EXPECT_FALSE(loadToolStream((dir / "none.stream").string().c_str(), error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

    // A good file loads and arms the dispatch guard.
    std::vector<uint8_t> good = blocks({{}});
    std::ofstream((dir / "good.stream").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()), std::streamsize(good.size()));
    ASSERT_TRUE(loadToolStream((dir / "good.stream").string().c_str(), error)) << error;
    EXPECT_EQ(timeline().dispatchLimit, kToolDispatchLimit);
    // Right after loading, the entry point is the first byte of the stream, so the records before
    // LoopStart are still to be run.
    EXPECT_EQ(timeline().entryPoint, streamBase());
    EXPECT_EQ(std::memcmp(streamBase(), good.data(), good.size()), 0);
}

TEST(Validation, DumpRefusesWhatIsNotAStream) {
    StreamBuilder b;
    b.add(op::ProjectHeader);
    b.add(op::Shader);
    // Both cases share one prefix: 40 bytes of header and a Shader record of 64042. Without its
    // last byte the Shader is cut off at 64041; with a byte added, the unknown opcode sits at 40 +
    // 64042 = 0xfa52.
    std::vector<uint8_t> cut = b.bytes;
    cut.resize(cut.size() - 1);
    std::vector<uint8_t> unknown = b.bytes;
    unknown.push_back(200);
    const struct {
        const std::vector<uint8_t>* bytes;
        const char* want;
    } cases[] = {
        {&cut, "offset 0x000028: Shader record of 64042 bytes is cut off by the end of the stream (64041 bytes left)"},
        {&unknown, "offset 0x00fa52: unknown opcode 200"},
    };
    for (auto& c : cases) {
        std::string text, error;
        std::vector<DumpFile> files;
        EXPECT_FALSE(dumpStream(c.bytes->data(), c.bytes->size(), {}, text, files, error));
        EXPECT_EQ(error, c.want);
    }
    // One byte more than fits. The message must be about the size, whatever the bytes hold.
    std::vector<uint8_t> huge(StreamCapacity, 0);
    std::string text, error;
    std::vector<DumpFile> files;
    EXPECT_FALSE(dumpStream(huge.data(), huge.size(), {}, text, files, error));
    EXPECT_NE(error.find("at most 24999999 fit"), std::string::npos);
}

// What the engine's tables hold: a record that needs more is refused, one
// that just fits is not.
TEST(Validation, RecordsBeyondTheModelsTables) {
    // The limits tested are 2549 points, or 1274 with hold. That matches two entries for each held
    // point: 2 x 1274 = 2548 fits in 2549, and 2 x 1275 = 2550 does not.
    auto envelope = [](size_t points, bool hold) {
        StreamBuilder b;
        b.add(op::ProjectHeader);
        b.add(op::Envelope).set<uint8_t>(EnvelopeRec::hold, hold ? 1 : 0);
        for (size_t i = 0; i < points; ++i) b.add(op::EnvelopePoint);
        return b.bytes;
    };
    auto pattern = [](size_t notes) {
        StreamBuilder b;
        b.add(op::ProjectHeader);
        b.add(op::Pattern);
        for (size_t i = 0; i < notes; ++i) b.add(op::Step).set<uint8_t>(StepRec::note, 1);
        b.add(op::Step).set<uint8_t>(StepRec::note, 255);  // releases are no notes
        return b.bytes;
    };
    // A cell takes 6 vertices. 26754 x 26754 x 6 = 4294659096 still fits the 32-bit limit of
    // 4294967295, while one cell more on each side gives 4294980150. The refused case passes 10
    // billion, so the product has to be formed in more than 32 bits.
    auto mesh = [](uint16_t a, uint16_t bb) {
        StreamBuilder b;
        b.add(op::ProjectHeader);
        b.add(op::DrawMesh).set<uint16_t>(DrawMeshRec::a, a).set<uint16_t>(DrawMeshRec::b, bb);
        return b.bytes;
    };
    // Puts a shader named "lib" before LoopStart and the tested one after it, at 40 + 64042 + 9 =
    // 0xfa5b. The reported size is both lengths plus 2: 30000 + 33997 + 2 = 63999 fits, and one
    // byte more does not. A library included twice counts twice.
    auto shader = [](size_t textLength, size_t libLength, const std::string& include) {
        StreamBuilder b;
        b.add(op::ProjectHeader);
        b.add(op::Shader).text(ShaderRec::name, "lib").text(ShaderRec::source, std::string(libLength, 'l'));
        b.add(op::LoopStart);
        // `textLength` covers the include line as well and must not be shorter than it, or the
        // unsigned subtraction wraps to a huge length.
        std::string text = include + std::string(textLength - include.size(), 'x');
        b.add(op::Shader).text(ShaderRec::source, text);
        return b.bytes;
    };
    // In mode 1 the pattern slot is the source plus 32, so source 32 means slot 64, the last one,
    // and 33 means slot 65. In mode 0 the source is used directly and ends at 31.
    auto modulator = [](uint8_t mode, uint8_t source, uint8_t target, uint8_t combine) {
        StreamBuilder b;
        b.add(op::ProjectHeader);
        b.add(op::Modulator).set<uint8_t>(ModulatorRec::mode, mode).set<uint8_t>(ModulatorRec::source, source);
        b.set<uint8_t>(ModulatorRec::target, target).set<uint8_t>(ModulatorRec::combine, combine);
        return b.bytes;
    };
    StreamBuilder badEnvelope;
    badEnvelope.add(op::ProjectHeader);
    // Two values out of range in one record must give two messages at the same offset.
    badEnvelope.add(op::Envelope).set<uint8_t>(EnvelopeRec::slot, 65).set<uint8_t>(EnvelopeRec::combine, 5);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<const char*> want;  // empty: accepted
    } cases[] = {
        {"2549 points", envelope(2549, false), {}},
        {"2550 points", envelope(2550, false), {"offset 0x000028: Envelope with 2550 points; a slot holds 2549"}},
        {"1274 held points", envelope(1274, true), {}},
        {"1275 held points", envelope(1275, true), {"offset 0x000028: Envelope with 1275 points and hold; a slot holds 1274"}},
        {"slot and combine", badEnvelope.bytes,
         {"offset 0x000028: Envelope slot 65; slots are 0 to 64", "offset 0x000028: Envelope combine 5; combine rules are 0 to 4"}},
        {"modulator in range", modulator(1, 32, 64, 4), {}},
        {"modulator target", modulator(2, 0, 65, 5),
         {"Modulator target slot 65; slots are 0 to 64", "Modulator combine 5; combine rules are 0 to 4"}},
        {"audio source", modulator(0, 32, 0, 0), {"offset 0x000028: Modulator audio source 32; sources are 0 to 31"}},
        {"pattern source", modulator(1, 33, 0, 0), {"offset 0x000028: Modulator source pattern slot 65; slots are 0 to 64"}},
        {"1275 notes", pattern(1275), {}},
        {"1276 notes", pattern(1276), {"offset 0x000028: Pattern with 1276 notes; its pitch track holds 1275"}},
        {"largest mesh", mesh(26754, 26754), {}},
        {"mesh too large", mesh(65535, 26755),
         {"offset 0x000028: DrawMesh of 65535 x 26755 cells needs 10520333550 vertices; a draw counts at most 4294967295"}},
        {"longest text", shader(63997, 0, ""), {}},
        {"text too long", shader(63998, 0, ""), {"offset 0x00fa5b: Shader source with its includes is 64000 bytes; the compile buffers hold 63999"}},
        {"include fits", shader(30000, 33997, "//include lib\n"), {}},
        {"include too long", shader(30000, 33998, "//include lib\n"), {"offset 0x00fa5b: Shader source with its includes is 64000 bytes"}},
        {"twice included", shader(100, 32000, "//include lib //include lib\n"), {"offset 0x00fa5b: Shader source with its includes exceeds 64000 bytes"}},
        {"include name", shader(100, 10, "//include " + std::string(64, 'n') + "\n"),
         {"offset 0x00fa5b: Shader include name of 64 characters; names have at most 63"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got = joined(validateStream(c.bytes.data(), c.bytes.size()));
        if (c.want.empty()) {
            EXPECT_EQ(got, "");
        }
        for (const char* w : c.want) EXPECT_NE(got.find(w), std::string::npos) << "missing: " << w << "\ngot:\n" << got;
        if (!c.want.empty()) {
            // one line per problem, all about the one record
            EXPECT_EQ(size_t(std::count(got.begin(), got.end(), '\n')), c.want.size()) << got;
        }
    }
}

// Slots that passes fill from 0 again: a pass may fill each table once,
// through every call open at its frame time.
TEST(Validation, OpsOnePassHasRoomFor) {
    // The stream start calls block 0 at the two windows; the block holds
    // `per` records of `opcode`.
    auto twice = [](uint8_t opcode, int per, int16_t secondStart) {
        // With 200 targets in the block, the second call passes 256 at its 57th record, so number
        // 257 is reported there. This needs a frame where both windows are open: a second start of
        // 10 shares frame 10 with the first, 11 shares none, and 5 gives frame 5 as the first
        // shared one.
        StreamBuilder b;
        b.add(op::ProjectHeader);
        b.callBlock(0, true, 0, 10);
        b.callBlock(0, true, secondStart, 10);
        b.add(op::TimelineEnd);
        b.add(op::BlockBegin);
        for (int i = 0; i < per; ++i) b.add(opcode);
        b.add(op::BlockEnd);
        return b.bytes;
    };
    // The stream start calls block 0, block k calls block k + 1: `depth` calls nest.
    auto chain = [](int depth) {
        StreamBuilder b;
        b.add(op::ProjectHeader);
        b.callBlock(0);
        b.add(op::TimelineEnd);
        for (int k = 0; k < depth; ++k) {
            b.add(op::BlockBegin);
            // The last block makes no call, so the chain ends there. At depth 256 the highest
            // block number is 255, which still fits the byte. The call from block 254 is then the
            // 256th open call and the one reported.
            if (k + 1 < depth) b.callBlock(uint8_t(k + 1));
        }
        b.add(op::BlockEnd);
        return b.bytes;
    };
    // Block k calls block k + 1 twice; the last holds one record: a pass
    // dispatches 3 x 2^(blocks - 2) records.
    auto doubling = [](int blocks) {
        // Each added block doubles the work without making the stream much longer. Calls and
        // EmptyNode records alone come to 12,582,911 for 23 blocks and 25,165,823 for 24, on
        // either side of the tools' limit of 20,000,000.
        StreamBuilder b;
        b.add(op::ProjectHeader);
        b.callBlock(0);
        b.add(op::TimelineEnd);
        for (int k = 0; k + 1 < blocks; ++k) {
            b.add(op::BlockBegin);
            b.callBlock(uint8_t(k + 1));
            b.callBlock(uint8_t(k + 1));
        }
        b.add(op::BlockBegin);
        b.add(op::EmptyNode);
        b.add(op::BlockEnd);
        return b.bytes;
    };
    StreamBuilder channels;
    channels.add(op::ProjectHeader);
    // One channel more than a pass holds, with no block involved. The records are 46 bytes each,
    // so number 32 is at 40 + 31 x 46 = 0x5ba.
    for (int i = 0; i < 32; ++i) channels.add(op::Channel);
    channels.add(op::TimelineEnd);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string want;  // empty: accepted
    } cases[] = {
        {"targets apart", twice(op::CreateTarget, 200, 11), ""},
        {"targets together", twice(op::CreateTarget, 200, 10),
         "offset 0x0009e4: CreateTarget number 257 in the pass at frame 10; too many target slots: a pass holds 256\n"},
        {"shaders together", twice(op::Shader, 128, 5),
         "offset 0x7c1b52: Shader number 256 in the pass at frame 5; too many shader slots: a pass holds 255\n"},
        {"31 channels and one more", channels.bytes,
         "offset 0x0005ba: Channel number 32 in the pass at frame 0; too many channels: a pass holds 31\n"},
        {"12.6 million dispatches", doubling(23), ""},
        {"25.2 million dispatches", doubling(24), "dispatch number 20000001 in the pass at frame 0; the tools stop a pass"},
        {"255 calls deep", chain(255), ""},
        {"256 calls deep", chain(256),
         "offset 0x0039f7: CallBlock nested 256 deep in the pass at frame 0; calls nest at most 255 deep\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got = joined(validateStream(c.bytes.data(), c.bytes.size()));
        // A `want` that ends in a newline is the whole output, which also rules out further
        // messages; without one it is only a part to find. The empty test comes first because
        // back() is undefined on an empty string.
        if (c.want.empty() || c.want.back() == '\n') EXPECT_EQ(got, c.want);
        else EXPECT_NE(got.find(c.want), std::string::npos) << got;
    }
}
