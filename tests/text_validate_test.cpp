// Malformed streams: what the dump and the pre-run check say about them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "stream_builder.h"
#include "tools/text/dump.h"
#include "tools/text/tool_stream.h"
#include "tools/text/validate.h"

namespace {

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (auto& p : v) s += p + "\n";
    return s;
}

// Block bodies: block n holds `calls[n]` (block, windowed, start, length).
struct Call {
    uint8_t block;
    bool windowed;
    int16_t start, length;
};
std::vector<uint8_t> blocks(const std::vector<std::vector<Call>>& bodies) {
    StreamBuilder b;
    b.add(op::ProjectHeader);
    b.callBlock(0);
    b.add(op::LoopStart);
    b.add(op::TimelineEnd);
    for (size_t n = 0; n < bodies.size(); ++n) {
        b.add(op::BlockBegin);
        for (const Call& c : bodies[n]) b.callBlock(c.block, c.windowed, c.start, c.length);
        b.add(op::EmptyNode);
    }
    b.add(op::BlockEnd);
    b.bytes.push_back(0);
    return b.bytes;
}

}  // namespace

TEST(Validation, WellFormedStreamsPass) {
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
    fillOpTable();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<const char*> want;  // one entry per expected message, in order
    };
    std::vector<Case> cases;

    {  // 0x000000 ProjectHeader, 0x000028 CallBlock 0, 0x000039 LoopStart, 0x000042 TimelineEnd,
       // 0x00004b BlockBegin 0, calls start at 0x000074.
        cases.push_back({"self call", blocks({{{0, false, 0, 0}}}),
                         {"offset 0x000074: CallBlock in block 0 calls block 0, which can be running already", "(0 -> 0)"}});
        cases.push_back({"through two blocks", blocks({{{1, false, 0, 0}}, {{0, true, 5, 0}}}),
                         {"offset 0x0000b7: CallBlock in block 1 calls block 0", "(0 -> 1 -> 0)"}});
        cases.push_back({"overlapping windows", blocks({{{1, true, 0, 10}}, {{0, true, 10, 10}}}),
                         {"offset 0x0000b7: CallBlock in block 1 calls block 0"}});
        cases.push_back({"missing block", blocks({{{3, false, 0, 0}}, {}}),
                         {"offset 0x000074: CallBlock calls block 3, but the stream has 2 blocks"}});
    }
    {
        StreamBuilder b;
        b.add(op::ProjectHeader);
        b.add(op::EmptyNode);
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
        b.bytes.resize(b.bytes.size() - 100);
        cases.push_back({"cut off", b.bytes, {"offset 0x000028: Delay record of 352835 bytes is cut off by the end of the stream (352735 bytes left)"}});
    }
    {
        StreamBuilder b;
        for (int i = 0; i < 258; ++i) b.add(op::BlockBegin);
        cases.push_back({"257 blocks", b.bytes, {"offset 0x002900: BlockBegin number 257; the block table holds 256 blocks"}});
    }
    {
        StreamBuilder b;
        b.add(op::ProjectHeader);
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got = joined(validateStream(c.bytes.data(), c.bytes.size()));
        size_t at = 0;
        for (const char* w : c.want) {
            size_t k = got.find(w, at);
            EXPECT_NE(k, std::string::npos) << "missing: " << w << "\ngot:\n" << got;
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
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "fx_text_validate";
    std::filesystem::create_directories(dir);
    std::string path = (dir / "bad.stream").string();
    std::vector<uint8_t> bytes = blocks({{{0, false, 0, 0}, {9, false, 0, 0}}});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::string error;
    EXPECT_FALSE(loadToolStream(path.c_str(), error));
    EXPECT_NE(error.find(path + ": offset 0x000085: CallBlock calls block 9"), std::string::npos) << error;
    EXPECT_NE(error.find("\n" + path + ": offset 0x000074: CallBlock in block 0 calls block 0"), std::string::npos) << error;

    // A file of StreamCapacity bytes is refused before it is read whole.
    std::string big = (dir / "big.stream").string();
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
    EXPECT_EQ(timeline.dispatchLimit, kToolDispatchLimit);
    EXPECT_EQ(timeline.entryPoint, streamBase);
    EXPECT_EQ(std::memcmp(streamBase, good.data(), good.size()), 0);
}

TEST(Validation, DumpRefusesWhatIsNotAStream) {
    fillOpTable();
    StreamBuilder b;
    b.add(op::ProjectHeader);
    b.add(op::Shader);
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
    std::vector<uint8_t> huge(StreamCapacity, 0);
    std::string text, error;
    std::vector<DumpFile> files;
    EXPECT_FALSE(dumpStream(huge.data(), huge.size(), {}, text, files, error));
    EXPECT_NE(error.find("at most 24999999 fit"), std::string::npos);
}
