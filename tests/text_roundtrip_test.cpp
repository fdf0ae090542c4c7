// dump -> asm must give back the identical bytes for every stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <fstream>
#include <limits>
#include <random>

#include "tests/temp_name.h"
#include "stream_builder.h"
#include "text/asm.h"
#include "text/dump.h"
#include "text/tool_stream.h"

namespace {

// Dumps, assembles the dump and compares; with `shaderDir` the sources go to
// files that the assembler reads back.
void expectRoundTrip(const std::vector<uint8_t>& bytes, const char* shaderDir = nullptr) {
    DumpOptions options;
    std::string text, error;
    std::vector<DumpFile> files;
    // The folder part of the name given to the assembler, from which it resolves the @file paths
    // in the dump.
    std::string base = "/nonexistent/";
    // Declared out here so that the folder outlives the if block: the assembler reads the files
    // later, and the folder goes when the function returns, also on a failed ASSERT.
    std::optional<TempFolder> folder;
    if (shaderDir) {
        options.shaderDir = "shaders";
        // The argument only names the temporary folder; inside it the sources go to shaders
        // whatever was passed.
        folder.emplace("fx_text_" + std::string(shaderDir));
        base = folder->path().string() + "/";
    }
    // A failed ASSERT returns from this helper alone, so a caller with several round trips still
    // runs the later ones.
    ASSERT_TRUE(dumpStream(bytes.data(), bytes.size(), options, text, files, error)) << error;
    for (const DumpFile& f : files) {
        // An ofstream creates no folders, so the one in the file's path has to be made before the
        // write.
        std::filesystem::create_directories(std::filesystem::path(base + f.path).parent_path());
        std::ofstream(base + f.path, std::ios::binary) << f.content;
    }
    std::vector<uint8_t> back;
    ASSERT_TRUE(assembleText(text, base + "dump.fxp", back, error)) << error << "\n" << text.substr(0, 2000);
    // Checked before the loop, which indexes both vectors by the length of the original.
    ASSERT_EQ(back.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(back[i], bytes[i]) << "first difference at offset " << i << "\n" << text.substr(0, 2000);
}

// Works on a copy, so the builder's own bytes stay without an end marker; the first test needs
// them that way for its unterminated stream.
std::vector<uint8_t> terminated(StreamBuilder& b) {
    std::vector<uint8_t> v = b.bytes;
    v.push_back(0);
    return v;
}

}  // namespace

TEST(TextRoundTrip, EveryFieldKindStateTrailerAndRawBytes) {
    StreamBuilder b;
    b.add(op::ProjectHeader).set<uint8_t>(5, 7).set<uint8_t>(31, 1);
    b.callBlock(0, true, -20, 300).set<int16_t>(CallBlockRec::unused, -1);
    b.add(op::LoopStart).set<uint8_t>(9 - 8 + 4, 1);  // trailer byte 4
    b.add(op::SongNode).set<int16_t>(SongNodeRec::unused, 120);
    b.add(op::Channel).text(ChannelRec::name, "guit_r0").set<uint8_t>(ChannelRec::volume, 255).set<int8_t>(ChannelRec::pan, -128);
    b.add(op::Pattern).set<int32_t>(PatternRec::start, 4228087).set<int16_t>(PatternRec::steps, 47)
        .set<int16_t>(PatternRec::repeats, -1).set<uint8_t>(PatternRec::reserved, 212)
        .set<int16_t>(PatternRec::tempo, 120).set<int8_t>(PatternRec::swing, -14);
    // Pairs of note and slide. They include an empty step, the highest note and a slide without a
    // note, {0, 3}.
    const uint8_t notes[][2] = {{49, 0}, {0, 0}, {255, 0}, {50, 40}, {0, 3}, {1, 0}};
    for (auto& n : notes) b.add(op::Step).set<uint8_t>(StepRec::note, n[0]).set<uint8_t>(StepRec::slide, n[1]);
    // The trailer of a Step starts at offset 3, so this sets its sixth byte, which a plain
    // NOTE/SLIDE entry has no room for.
    b.add(op::Step).set<uint8_t>(StepRec::note, 60).set<uint8_t>(3 + 5, 1);  // a step with a trailer
    b.add(op::Envelope).set<int16_t>(EnvelopeRec::initialValue, -300).set<uint8_t>(EnvelopeRec::slot, 33)
        .set<int16_t>(EnvelopeRec::rangeMin, -32768).set<int16_t>(EnvelopeRec::rangeMax, 32767);
    // Written as a difference because 2147483648 does not fit an int, so the lowest value cannot
    // be written as one int literal.
    b.add(op::EnvelopePoint).set<int32_t>(EnvelopePointRec::time, -2147483647 - 1).set<int16_t>(EnvelopePointRec::value, 5);
    b.add(op::EnvelopePoint).set<int16_t>(EnvelopePointRec::value, -32768);
    b.add(op::EnvelopePoint).set<int32_t>(EnvelopePointRec::time, 9).set<uint8_t>(7, 1);  // with a trailer
    for (int i = 0; i < 10; ++i) b.add(op::EnvelopePoint).set<int32_t>(EnvelopePointRec::time, i * 5512);
    b.add(op::Step).set<uint8_t>(StepRec::note, 3);  // a step right after points
    b.add(op::Oscillator).set<uint8_t>(OscillatorRec::waveform, 4).set<int16_t>(OscillatorRec::unused, -60);
    // The float values are ones that careless printing would lose: a negative zero, an infinity,
    // 1e-42, which is below the smallest normal float, and 0.1, which has no exact binary form.
    b.add(op::Filter).set<int16_t>(FilterRec::frequency, 1200).set<int16_t>(FilterRec::outL2, -7)
        .set<uint8_t>(16, 0xaa).set<uint8_t>(23, 0x01)  // bytes no field names
        .set<float>(FilterRec::inL1, -0.0f).set<float>(FilterRec::inL2, std::numeric_limits<float>::infinity())
        .set<float>(FilterRec::inL3, 1e-42f).set<uint32_t>(FilterRec::inR1, 0x7fc01234u)  // NaN payload
        .set<float>(FilterRec::inR2, 0.1f).set<float>(FilterRec::inR3, -3.4028235e38f);
    // The offset is in bytes: entry 734 of a 16-bit array lies 2 * 734 bytes after its start.
    b.add(op::Chorus).set<uint8_t>(ChorusRec::voices, 3).set<int16_t>(ChorusRec::historyL + 2 * 734, -1)
        .set<int16_t>(ChorusRec::historyR, 9);
    // Values far into the large arrays, and 0xff in the record's very last byte, so a dump that
    // left out the tail would fail.
    b.add(op::Delay).set<float>(DelayRec::lineL + 4 * 100, 0.5f).set<float>(DelayRec::lineR + 4 * 44099, -1.0f)
        .set<int32_t>(DelayRec::writePos, 44099).set<double>(DelayRec::blockCount, 12345.0)
        .set<uint8_t>(352835 - 1, 0xff);
    b.add(op::Delay).set<uint64_t>(DelayRec::blockCount, 0x7ff2000000000000u);  // a NaN payload in 64 bits
    b.add(op::Mixer).set<int8_t>(MixerRec::gain, -1);
    b.add(op::EmptyNode);
    // The explicit length of 9 keeps the zero bytes, which would otherwise cut the string short.
    b.add(op::SequenceNode).text(SequenceNodeRec::unused, std::string("\x00\xc5\xae\x13\x00\xb0\xd9\x01\x00", 9));
    b.add(op::CameraKey).set<int16_t>(CameraKeyRec::time, 7438).set<int16_t>(CameraKeyRec::angleX, -30)
        .set<int16_t>(CameraKeyRec::translateZ, 140);
    b.add(op::TimelineEnd);
    // Texts: garbage after the terminator, a name without one, every kind of character.
    b.add(op::BlockBegin).text(BlockBeginRec::name, std::string("precalc\0junk", 12));
    b.add(op::CreateTarget).text(CreateTargetRec::name, std::string(32, 'x')).set<uint8_t>(CreateTargetRec::format, 2);
    // Holds what the quoted form has to escape, quotes and backslashes, along with both kinds of
    // line end, a tab and bytes above 0x7f that are not valid UTF-8.
    std::string src = "// \"quoted\" \\ back\r\n\tfloat4 PS() : SV_TARGET { return 1; }\n\x7f\x80\xff end";
    b.add(op::Shader).text(ShaderRec::name, "te st/\"x").set<uint8_t>(ShaderRec::unused, 9).text(ShaderRec::source, src);
    b.add(op::Shader).text(ShaderRec::source, std::string(63999, 'a'));  // full, no name
    b.add(op::DrawQuad).set<uint8_t>(DrawQuadRec::shader, 0).set<uint8_t>(DrawQuadRec::unused + 61, 4);
    b.add(op::BlockEnd);
    // Opcodes without a layout or handler.
    for (uint8_t opc : {18, 21, 32, 35, 36, 37, 38}) b.add(opc).set<uint8_t>(opc % 7 + 1, opc);
    // No BlockBegin is open here, so the round trip has to work on streams whose blocks do not
    // pair up.
    b.add(op::BlockEnd);
    std::vector<uint8_t> bytes = terminated(b);
    expectRoundTrip(bytes);
    expectRoundTrip(bytes, "fields");

    // Bytes after the end marker, and a stream with no zero byte of its own.
    std::vector<uint8_t> after = bytes;
    // The multiplier spreads the values over the byte range, wrapping at 256: i = 7 gives 259,
    // stored as 3. The first is 0, so a second zero follows the end marker.
    for (int i = 0; i < 70; ++i) after.push_back(uint8_t(i * 37));
    expectRoundTrip(after);
    // The builder's bytes without the marker that terminated() adds, so the dump has to say that
    // it is absent or the assembler would add one.
    std::vector<uint8_t> unterminated = b.bytes;
    expectRoundTrip(unterminated);
    expectRoundTrip({0});
    expectRoundTrip({0, 0, 0});
    // No records and no end marker, which has to stay apart from {0}, where the marker is there.
    expectRoundTrip({});
}

TEST(TextRoundTrip, RandomRecordsOfEveryOpcode) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int opc = 1; opc <= 39; ++opc) {
        SCOPED_TRACE(opc);
        for (int rep = 0; rep < 3; ++rep) {
            // The record has the full size from the table; random bytes in a shorter one would not
            // test its last fields and trailer.
            std::vector<uint8_t> bytes(size_t(OpTable[opc].recordSize), 0);
            bytes[0] = uint8_t(opc);
            // Sparse random bytes (texts get zeros in odd places) or dense ones.
            for (size_t i = 1; i < bytes.size(); ++i)
                if (rep == 2 || rng() % 4 == 0) bytes[i] = uint8_t(rng());
            // The end marker, added after the random fill so that it stays zero.
            bytes.push_back(0);
            expectRoundTrip(bytes);
        }
    }
}

// The dump names the slot an Envelope or Modulator fills after the unit it
// belongs to, in a comment; slots the unit does not name, pattern slots and
// records without a unit get none.
TEST(TextRoundTrip, SlotNamesAsComments) {
    StreamBuilder b;
    b.add(op::Channel);
    // A Channel is no unit, so target 4 has nothing to be named after and gets no comment.
    b.add(op::Modulator).set<uint8_t>(ModulatorRec::target, 4);  // no unit above it
    b.add(op::Pattern);
    b.add(op::Envelope).set<uint8_t>(EnvelopeRec::slot, 32);
    b.add(op::Step);
    b.add(op::Oscillator);
    // A field at zero is left out of the dump, yet the comment still names slot 0, volume.
    b.add(op::Envelope).set<int16_t>(EnvelopeRec::initialValue, 3);  // slot 0, not written
    b.add(op::EnvelopePoint).set<int32_t>(EnvelopePointRec::time, 5);
    b.add(op::Modulator).set<uint8_t>(ModulatorRec::target, 7).set<uint8_t>(ModulatorRec::mode, 2);
    b.add(op::Drive);
    // Under a Drive, slot 4 is blend and target 1 is bias, while slot 9 has no name and so gets no
    // comment.
    b.add(op::Envelope).set<uint8_t>(EnvelopeRec::slot, 4).set<uint8_t>(EnvelopeRec::combine, 2);
    b.add(op::Envelope).set<uint8_t>(EnvelopeRec::slot, 9);
    b.add(op::Modulator).set<uint8_t>(ModulatorRec::target, 1);
    b.bytes.back() = 0;
    // The last record ends in an 8-byte trailer. One byte that is not zero makes the dump write
    // the whole trailer, ahead of the slot comment.
    b.bytes[b.bytes.size() - 8] = 1;  // the trailer's first byte
    std::vector<uint8_t> bytes = terminated(b);
    std::string text, error;
    std::vector<DumpFile> files;
    ASSERT_TRUE(dumpStream(bytes.data(), bytes.size(), {}, text, files, error)) << error;
    // An exact match, so a change in spacing, field order or which fields are left out shows here.
    EXPECT_EQ(text,
              "    Channel\n"
              "        Modulator target=4\n"
              "      Pattern\n"
              "        Envelope slot=32\n"
              "        Steps .\n"
              "      Oscillator\n"
              "        Envelope initialValue=3  # slot volume\n"
              "          Points 5:0\n"
              "        Modulator mode=2 target=7  # target frequency\n"
              "      Drive\n"
              "        Envelope slot=4 combine=2  # slot blend\n"
              "        Envelope slot=9\n"
              "        Modulator target=1 trailer=0100000000000000  # target bias\n");
    // The slot comments must not change what the assembler reads.
    expectRoundTrip(bytes);
}

TEST(TextRoundTrip, ProjectText) {
    std::vector<uint8_t> assembled, built;
    std::string error;
    ASSERT_TRUE(assembleFile(std::string(FX_SOURCE_DIR) + "/project/fx.fxp", assembled, error)) << error;
    ASSERT_TRUE(readStreamFile(FX_STREAM_PATH, built, error)) << error;
    // Fails when the stream file no longer matches the project text, so the stream has to be built
    // again after the text is changed.
    EXPECT_EQ(assembled, built);
    expectRoundTrip(assembled);
    expectRoundTrip(assembled, "placeholder");
}
