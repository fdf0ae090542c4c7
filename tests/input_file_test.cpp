// Inputs that are not plain files: the player refuses them at once, naming
// what they are, the tools read pipes and FIFOs to their end (within the
// limits), and a folder is refused by both.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#endif

#include "tests/temp_name.h"
#include "fifo_support.h"
#include "stream_builder.h"
#include "timeline/input_file.h"
#include "timeline/stream.h"
#include "text/asm.h"
#include "text/tool_stream.h"

namespace {

namespace fs = std::filesystem;

struct InputFileTest : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              uniqueTempName(std::string("fx_input_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string at(const std::string& name) const { return (dir / name).generic_string(); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
};

}  // namespace

TEST_F(InputFileTest, AFolderIsRefusedByThePlayerAndByTheTools) {
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / "sub.fxp");
    write("p.fxp", "BlockBegin\n  Shader source=@sub\n");
    std::string error, why, text;
    std::vector<uint8_t> bytes;
    for (InputMode mode : {InputMode::PlainFileOnly, InputMode::AnyReadable}) {
        EXPECT_EQ(readInputFile(at("sub").c_str(), mode, 100, text, why), InputRead::Refused);
        EXPECT_EQ(why, "is a folder");
    }
    EXPECT_FALSE(readPlayerInput(at("sub").c_str(), bytes, error));
    EXPECT_EQ(error, at("sub") + ": is a folder");
    EXPECT_FALSE(readPlayerInput(at("sub.fxp").c_str(), bytes, error));
    EXPECT_EQ(error, at("sub.fxp") + ": is a folder");
    EXPECT_FALSE(loadToolStream(at("sub").c_str(), error));
    EXPECT_EQ(error, at("sub") + ": is a folder");
    EXPECT_FALSE(assembleFile(at("sub.fxp"), bytes, error));
    EXPECT_EQ(error, at("sub.fxp") + ": is a folder");
    EXPECT_FALSE(assembleFile(at("p.fxp"), bytes, error));
    EXPECT_EQ(error, at("p.fxp") + ":2:17: cannot read file '" + at("sub") + "': is a folder");
}

#ifndef _WIN32

namespace {
// The shipped stream: a good input for either reader.
std::string shippedStream() {
    std::ifstream f(FX_STREAM_PATH, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
}  // namespace

// Each kind of file that is not a plain one, refused by the player's reader
// before anything could wait on it; the guard lets a reader waiting on a
// FIFO go, and its firing is the failure. (A socket cannot be opened and a
// terminal opened without waiting: nothing of theirs needs a guard, and
// nothing is ever written to the terminal.)
TEST_F(InputFileTest, ThePlayerRefusesWhatIsNotAPlainFileWithoutWaiting) {
    ASSERT_TRUE(makeFifo(at("fifo")));
    ASSERT_TRUE(makeFifo(at("fifo.fxp")));
    ASSERT_TRUE(makeFifo(at("part.hlsl")));
    write("p.fxp", "BlockBegin\n  Shader source=\"// own\\n\" + @part.hlsl\n");
    int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = at("socket");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int master = -1, slave = -1;
    char terminal[256] = {};
    ASSERT_EQ(openpty(&master, &slave, terminal, nullptr, nullptr), 0);

    const struct {
        std::string path;
        const char* why;
    } kinds[] = {
        {at("fifo"), "is a FIFO, not a file"},
        {at("socket"), "is a socket, not a file"},
        {terminal, "is a character device, not a file"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.path);
        std::optional<FifoGuard> guard;
        if (k.path == at("fifo")) guard.emplace(k.path, std::chrono::seconds(5));
        std::string text, why;
        EXPECT_EQ(readInputFile(k.path.c_str(), InputMode::PlainFileOnly, 100, text, why), InputRead::Refused);
        EXPECT_EQ(why, k.why);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(readPlayerInput(k.path.c_str(), bytes, error));
        EXPECT_EQ(error, k.path + ": " + k.why);
        EXPECT_FALSE(guard && guard->fired);
    }
    {
        // A project text that is a FIFO, and one whose @file is.
        FifoGuard guardText(at("fifo.fxp"), std::chrono::seconds(5));
        FifoGuard guardPart(at("part.hlsl"), std::chrono::seconds(5));
        std::vector<uint8_t> bytes;
        std::string error;
        AssemblySources sources;
        EXPECT_FALSE(readPlayerInput(at("fifo.fxp").c_str(), bytes, error));
        EXPECT_EQ(error, at("fifo.fxp") + ": is a FIFO, not a file");
        EXPECT_FALSE(readPlayerInput(at("p.fxp").c_str(), bytes, error, &sources));
        EXPECT_EQ(error, at("p.fxp") + ":2:30: cannot read file '" + at("part.hlsl") + "': is a FIFO, not a file");
        // Still followed: a save that makes it a file again is seen.
        EXPECT_EQ(sources.files, (std::vector<std::string>{at("p.fxp"), at("part.hlsl")}));
        EXPECT_FALSE(guardText.fired);
        EXPECT_FALSE(guardPart.fired);
    }
    EXPECT_EQ(inputKind(at("fifo").c_str()), "a FIFO");
    EXPECT_EQ(inputKind(at("p.fxp").c_str()), "");
    close(socketFd);
    close(slave);
    close(master);
}

// As Unix tools do, the tools read a FIFO or a pipe to its end: a stream, a
// project text and its @file, each given through a FIFO.
TEST_F(InputFileTest, TheToolsReadFifosToTheirEnd) {
    const std::string stream = shippedStream();
    ASSERT_GT(stream.size(), size_t(1) << 20);  // many times a pipe's buffer
    ASSERT_TRUE(makeFifo(at("s.stream")));
    {
        FifoWriter writer(at("s.stream"), stream);
        std::string error;
        ASSERT_TRUE(loadToolStream(at("s.stream").c_str(), error)) << error;
        EXPECT_EQ(streamSize(), stream.size());
        EXPECT_EQ(std::memcmp(streamBase(), stream.data(), stream.size()), 0);
    }
    ASSERT_TRUE(makeFifo(at("t.fxp")));
    ASSERT_TRUE(makeFifo(at("part.hlsl")));
    {
        FifoWriter text(at("t.fxp"), "BlockBegin\n  Shader source=@part.hlsl\n");
        FifoWriter part(at("part.hlsl"), "float4 PS() : SV_TARGET { return 1; }\n");
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(assembleFile(at("t.fxp"), bytes, error)) << error;
        StreamBuilder b;
        b.add(op::BlockBegin);
        b.add(op::Shader).text(ShaderRec::source, "float4 PS() : SV_TARGET { return 1; }\n");
        b.bytes.push_back(0);
        EXPECT_TRUE(bytes == b.bytes);
    }
}

// A pipe without end stops at the limit with the stream's own "too long"
// error, and an @file's limit is its field's.
TEST_F(InputFileTest, AnEndlessPipeEndsAtTheLimit) {
    ASSERT_TRUE(makeFifo(at("endless")));
    {
        FifoWriter writer(at("endless"), std::string(1 << 16, '\1'), true);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(readStreamFile(at("endless").c_str(), bytes, error, InputMode::AnyReadable));
        EXPECT_EQ(error, at("endless") + ": the stream is 25000000 bytes or more; at most 24999999 fit");
        EXPECT_EQ(bytes.size(), StreamCapacity);  // not one chunk more
    }
    write("p.fxp", "BlockBegin\n  Shader source=@endless\n");
    {
        FifoWriter writer(at("endless"), std::string(1000, 'x'), true);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(assembleFile(at("p.fxp"), bytes, error));
        EXPECT_NE(error.find(":2:17: file '" + at("endless") + "' holds more than 63999 characters"),
                  std::string::npos)
            << error;
    }
}

#endif
