// The assembler: what the text forms mean, and where each error is reported.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <fstream>

#include "tests/temp_name.h"
#include "stream_builder.h"
#include "text/asm.h"

namespace {

// Returns whatever bytes came out even after a failure, since EXPECT_TRUE records the error and
// lets the test go on. The default file name lies in a folder that does not exist, so a text with
// a relative @file has to pass a name inside Fixture's folder instead.
std::vector<uint8_t> assemble(const std::string& text, const std::string& file = "/nonexistent/t.fxp") {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(assembleText(text, file, out, error)) << error;
    return out;
}

// One folder per test: the tests run in parallel processes, and one must
// not read a file that another is rewriting.
struct Fixture {
    // current_test_info() is null outside a running test, so a Fixture has to be made inside a
    // test body. This member stands before dir because dir's initializer reads folder.path(), and
    // members are set up in the order they are declared.
    TempFolder folder{std::string("fx_text_asm_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    // Forward slashes: the path goes into a quoted text, where a backslash
    // (as in a Windows temporary directory) starts an escape.
    std::string dir = folder.path().generic_string();
    // Writes the sources that the tests read through @file. TempFolder makes only the top folder
    // and an ofstream makes none, so shaders has to be created first. Each stream is a temporary
    // that closes at the end of its statement, so the files are complete when the constructor
    // returns.
    Fixture() {
        const std::filesystem::path& p = folder.path();
        std::filesystem::create_directories(p / "shaders");
        // Binary mode keeps the mixed line ends as written: the \r has to reach the Shader record,
        // where the first test expects it unchanged.
        std::ofstream(p / "shaders" / "ok.hlsl", std::ios::binary) << "float4 PS() : SV_TARGET\r\n{ return 1; }\n";
        // One character more than a Shader source holds, for the error case; max.hlsl, with 63999,
        // is the longest that still fits.
        std::ofstream(p / "shaders" / "big.hlsl", std::ios::binary) << std::string(64000, 'x');
        std::ofstream(p / "shaders" / "max.hlsl", std::ios::binary) << std::string(63999, 'x');
    }
};

}  // namespace

TEST(Assembler, TextFormsGiveTheirBytes) {
    Fixture fixture;
    const std::string& dir = fixture.dir;
    // The builder below makes the same records by hand. The text is named p.fxp in the fixture's
    // folder so that @shaders/ok.hlsl is found beside it; the third Shader uses the quoted form
    // with a full path.
    std::vector<uint8_t> out = assemble(
        "# header comment\n"
        "ProjectHeader   # trailing comment\n"
        "\n"
        "  CallBlock block=0x1f windowed=1 windowStart=-20 windowLength=+300 trailer=0000000001\n"
        "      Pattern start=-1 tempo=0x7fff swing=-128 @13=06\n"
        "        Steps 49 . 255/7 0/1\n"
        "          Points -2147483648:-32768 0x10:7\n"
        "SequenceNode unused=00c5ae13\n"
        "BlockBegin name=\"a\\\"b\\\\c\\x01\\n\\t\\r\"\n"
        "  Shader name=\"m\" source=\"line 1\n"
        "line 2\" trailer=01\n"
        "  Shader source=@shaders/ok.hlsl\n"
        "  Shader source=@\"" + dir + "/shaders/max.hlsl\"\n"
        "raw 18 data=01020304050607\n"
        "      raw 9\n"
        "after-end 0102\n"
        "after-end 03\n",
        dir + "/p.fxp");
    StreamBuilder b;
    b.add(op::ProjectHeader);
    // 0x1f is 31. The record has 17 bytes and its 8-byte trailer starts at offset 9, so the fifth
    // byte of trailer=0000000001 lands at 17 - 8 + 4 = 13.
    b.callBlock(31, true, -20, 300).set<uint8_t>(17 - 8 + 4, 1);
    b.add(op::Pattern).set<int32_t>(PatternRec::start, -1).set<int16_t>(PatternRec::tempo, 32767)
        .set<int8_t>(PatternRec::swing, -128).set<uint8_t>(13, 6);
    // A Steps line gives one record per entry, four here: 49 sets the note, "." leaves the fields
    // zero, 255/7 sets note and slide, and 0/1 sets a slide without a note.
    b.add(op::Step).set<uint8_t>(StepRec::note, 49);
    b.add(op::Step);
    b.add(op::Step).set<uint8_t>(StepRec::note, 255).set<uint8_t>(StepRec::slide, 7);
    b.add(op::Step).set<uint8_t>(StepRec::slide, 1);
    // A Points line also gives one record per TIME:VALUE pair. The first pair takes both fields to
    // their lowest values; the second shows that 0x10 is read as 16.
    b.add(op::EnvelopePoint).set<int32_t>(EnvelopePointRec::time, INT32_MIN).set<int16_t>(EnvelopePointRec::value, -32768);
    b.add(op::EnvelopePoint).set<int32_t>(EnvelopePointRec::time, 16).set<int16_t>(EnvelopePointRec::value, 7);
    // The length is given because the first byte is zero, which would end a plain C string at
    // once.
    b.add(op::SequenceNode).text(1, std::string("\x00\xc5\xae\x13", 4));
    b.add(op::BlockBegin).text(BlockBeginRec::name, "a\"b\\c\x01\n\t\r");
    // The line break inside the quotes becomes part of the source. trailer=01 gives one byte,
    // which goes to the start of the trailer at offset 64034; the rest stays zero.
    b.add(op::Shader).text(ShaderRec::name, "m").text(ShaderRec::source, "line 1\nline 2").set<uint8_t>(64034, 1);
    b.add(op::Shader).text(ShaderRec::source, "float4 PS() : SV_TARGET\r\n{ return 1; }\n");
    b.add(op::Shader).text(ShaderRec::source, std::string(63999, 'x'));
    b.add(18).text(1, "\x01\x02\x03\x04\x05\x06\x07");
    // "raw 9" names the Pattern opcode by number, so it is indented like a Pattern, and without
    // data its bytes after the opcode stay zero.
    b.add(op::Pattern);
    std::vector<uint8_t> want = b.bytes;
    // The 0 is the end marker the assembler adds after the last record; 1, 2, 3 come from the two
    // after-end lines, joined in order.
    want.insert(want.end(), {0, 1, 2, 3});
    // Has to stop the test on a mismatch, as the loop below would read past the end of a shorter
    // output.
    ASSERT_EQ(out.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(out[i], want[i]) << "offset " << i;

    // CRLF line ends read like LF ones, also inside a text spanning lines.
    EXPECT_EQ(assemble("BlockBegin name=\"a\r\nb\"\r\nBlockEnd\r\n"),
              assemble("BlockBegin name=\"a\nb\"\nBlockEnd\n"));
    // What may follow the closing quote of a text spanning lines.
    EXPECT_EQ(assemble("BlockBegin name=\"a\nb\"# c\nBlockEnd\n"), assemble("BlockBegin name=\"a\nb\"\nBlockEnd\n"));
    // A quoted text that spans lines can still be joined to another part right after its closing
    // quote.
    EXPECT_EQ(assemble("BlockBegin name=\"a\nb\"+\"c\""), assemble("BlockBegin name=\"a\nbc\""));
    // An empty text is a lone end marker; "unterminated" leaves it out.
    EXPECT_EQ(assemble(""), std::vector<uint8_t>{0});
    // TimelineEnd alone takes 9 bytes; with an end marker the size would be 10.
    EXPECT_EQ(assemble("TimelineEnd\nunterminated\n").size(), 9u);
    // Floats: decimal, special values and raw bits.
    std::vector<uint8_t> f = assemble("      Filter inL1=0.1 inL2=-inf inL3=nan inR1=0x7fc01234 inR2=-0\n");
    EXPECT_EQ(rd<float>(f.data(), FilterRec::inL1), 0.1f);
    EXPECT_EQ(rd<float>(f.data(), FilterRec::inL2), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(rd<float>(f.data(), FilterRec::inL3)));
    // Hex in a float field gives the bits, not a number. They are read back as an integer because
    // a NaN compares unequal even to itself.
    EXPECT_EQ(rd<uint32_t>(f.data(), FilterRec::inR1), 0x7fc01234u);
    // As floats, -0 and 0 compare equal; only the bits show that the sign was kept.
    EXPECT_EQ(rd<uint32_t>(f.data(), FilterRec::inR2), 0x80000000u);
    std::vector<uint8_t> d = assemble("      Delay blockCount=0x7ff2000000000001\n");
    // The read below takes 8 bytes from blockCount on, so the output has to reach that far.
    ASSERT_GE(d.size(), size_t(DelayRec::blockCount + 8));
    EXPECT_EQ(rd<uint64_t>(d.data(), DelayRec::blockCount), 0x7ff2000000000001u);
}

TEST(Assembler, ErrorsNameFileLineColumn) {
    Fixture fixture;
    const std::string& dir = fixture.dir;
    // Columns count from 1 and point at the part at fault. In "  CallBlock block=256" the op
    // starts at column 3, the field at 13 and the value at 19, so a value out of range is reported
    // at 19, while an unknown or repeated field is reported where its name starts.
    const struct {
        // A std::string because some cases build their text at run time, such as a name of 32
        // characters, one more than fits.
        std::string text;
        const char* where;  // file:line:column
        const char* what;   // part of the message
    } cases[] = {
        {"Patern\n", "p.fxp:1:1:", "unknown op 'Patern'"},
        {"ProjectHeader\n  CallBlock blok=1\n", "p.fxp:2:13:", "unknown field 'blok' for CallBlock"},
        {"  LoopStart x=1\n", "p.fxp:1:13:", "LoopStart (it has no fields)"},
        {"  CallBlock block=256\n", "p.fxp:1:19:", "CallBlock block needs an unsigned 8-bit"},
        {"  CallBlock windowStart=-32769\n", "p.fxp:1:25:", "signed 16-bit"},
        {"    Mixer gain=-129\n", "p.fxp:1:16:", "signed 8-bit"},
        {"      Pattern start=2147483648\n", "p.fxp:1:21:", "signed 32-bit"},
        {"      Pattern steps=12x\n", "p.fxp:1:21:", "not '12x'"},
        {"      Pattern steps=\n", "p.fxp:1:21:", "expected a value for Pattern steps"},
        {"      Pattern steps=1 steps=2\n", "p.fxp:1:23:", "given twice"},
        {"      Filter inL1=1e39\n", "p.fxp:1:19:", "32-bit float"},
        {"      Filter inL1=0x123456789\n", "p.fxp:1:19:", "32-bit float"},
        {"      Delay blockCount=0x7ff20000000000001\n", "p.fxp:1:24:", "64-bit float"},
        {"    Channel name=\"" + std::string(32, 'n') + "\"\n", "p.fxp:1:18:", "at most 31 fit"},
        {"    Channel name=kick\n", "p.fxp:1:18:", "quoted text or @file"},
        {"    Channel name=\"a\\x00b\"\n", "p.fxp:1:18:", "zero byte"},
        {"    Channel name=\"a\\qb\"\n", "p.fxp:1:20:", "unknown escape \\q"},
        {"    Channel name=\"a\\x4\"\n", "p.fxp:1:20:", "two hex digits"},
        // A missing closing quote, named at the opening one: at the end of
        // the file, or where the text would run on to a later text's
        // opening quote (a text may span lines, so that quote would end it).
        {"\n    Channel name=\"open\nBlockEnd\n", "p.fxp:2:18:", "unterminated quote"},
        {"    Channel name=\"a\\", "p.fxp:1:18:", "unterminated quote"},
        {"    Channel name=\"kick volume=150\n      Pattern steps=1\n    Channel name=\"snare\" volume=1\n",
         "p.fxp:1:18:", "unterminated quote"},
        {"  Shader name=\"a\n  Shader name=\"\"\n", "p.fxp:1:15:", "unterminated quote"},
        {"  Shader source=@\"shaders/ok.hlsl\n  Shader name=\"b\"\n", "p.fxp:1:18:", "unterminated quote"},
        {"  Shader source=@shaders/missing.hlsl\n", "p.fxp:1:17:", "cannot read file"},
        {"  Shader source=@shaders/big.hlsl\n", "p.fxp:1:17:", "holds more than 63999 characters"},
        // a file without end is not read whole
        {"  Shader source=@/dev/zero\n", "p.fxp:1:17:", "'/dev/zero' holds more than 63999 characters"},
        {"Pattern\n", "p.fxp:1:1:", "tree level 3: indent it by 6 spaces, not 0"},
        {"ProjectHeader\n    LoopStart\n", "p.fxp:2:5:", "indent it by 2 spaces, not 4"},
        {"\tLoopStart\n", "p.fxp:1:1:", "tab in indentation"},
        {"        Steps 49 256\n", "p.fxp:1:18:", "expected a step"},
        {"    Steps 49\n", "p.fxp:1:5:", "indent it by 8 spaces"},
        {"          Points 1:2 3\n", "p.fxp:1:22:", "expected a point TIME:VALUE"},
        {"          Points 1:32768\n", "p.fxp:1:18:", "expected a point TIME:VALUE"},
        {"  LoopStart @1=00\n", "p.fxp:1:13:", "does not lie in the parameter bytes"},
        {"  CallBlock @8=0102\n", "p.fxp:1:13:", "does not lie in the parameter bytes"},
        {"  CallBlock @3=0\n", "p.fxp:1:13:", "needs hex bytes"},
        {"  LoopStart trailer=000000000000000000\n", "p.fxp:1:13:", "up to 8 hex bytes"},
        {"  LoopStart trailer\n", "p.fxp:1:13:", "expected field=value"},
        {"raw 40\n", "p.fxp:1:5:", "opcode 40 has no record size"},
        {"raw 18 data=0102030405060708\n", "p.fxp:1:8:", "7 bytes after the opcode, not 8"},
        {"  raw 18\n", "p.fxp:1:7:", "indent it by 0 spaces"},
        {"ProjectHeader unused=0g\n", "p.fxp:1:22:", "hex bytes"},
        {"TimelineEnd\nunterminated\nBlockEnd\n", "p.fxp:3:1:", "no record can follow"},
        {"after-end 00\nunterminated\n", "p.fxp:2:1:", "'unterminated' must come once"},
        {"TimelineEnd junk\n", "p.fxp:1:13:", "expected field=value"},
        // slot names resolve against the parent unit only
        {"      Drive\n        Envelope slot=blnd\n", "p.fxp:2:23:",
         "Envelope slot 'blnd' names no slot of its parent Drive (slots: preGain 0, bias 1"},
        {"      Pattern\n        Envelope slot=blend\n", "p.fxp:2:23:", "parent Pattern (it has no named slots)"},
        {"      Drive\n        Envelope\n      Shaper\n        Modulator target=blend\n", "p.fxp:4:26:",
         "target 'blend' names no slot of its parent Shaper (slots: gain 1, outputLevel 2)"},
        {"        Modulator target=gain\n", "p.fxp:1:26:", "the record has no parent unit"},
        {"      Drive\n        Modulator source=blend\n", "p.fxp:2:26:", "Modulator source needs an unsigned"},
        {"      Drive\n        Modulator target=-1\n", "p.fxp:2:26:", "unsigned 8-bit integer (0 to 255) or a slot name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Filled beforehand, so that the emptiness check below proves a failed call clears the
        // output rather than leaving it alone.
        std::vector<uint8_t> out{1, 2, 3};
        std::string error;
        EXPECT_FALSE(assembleText(c.text, dir + "/p.fxp", out, error));
        EXPECT_TRUE(out.empty());
        // The colon that ends each expected place matters in this substring search: without it,
        // 1:1 would also be found in 1:18.
        EXPECT_NE(error.find(c.where), std::string::npos) << error;
        EXPECT_NE(error.find(c.what), std::string::npos) << error;
    }
}

// A slot named where a number goes is the parent unit's slot of that name;
// the same text with numbers gives the same bytes.
TEST(Assembler, SlotNamesResolveAgainstTheParentUnit) {
    // The same name can give different numbers: frequency is target 7 under the Oscillator and 1
    // under the Filter. The Pattern's slot stays a number, as a Pattern has no named slots.
    const std::string named =
        "    Channel\n"
        "      Pattern\n"
        "        Envelope slot=33\n"
        "      Oscillator\n"
        "        Envelope slot=vibratoRate\n"
        "          Points 1:2\n"
        "        Modulator target=frequency\n"
        "      Filter\n"
        "        Envelope slot=dry\n"
        "        Modulator target=frequency\n"
        "      Delay\n"
        "        Steps 1\n"  // a tag between the unit and its child
        "        Modulator target=feedback\n";
    const std::string numbered =
        "    Channel\n      Pattern\n        Envelope slot=33\n      Oscillator\n        Envelope slot=6\n"
        "          Points 1:2\n        Modulator target=7\n      Filter\n        Envelope slot=7\n"
        "        Modulator target=1\n      Delay\n        Steps 1\n        Modulator target=2\n";
    std::vector<uint8_t> a = assemble(named), b = assemble(numbered);
    EXPECT_EQ(a, b);
    // Built from the slot enums, so the numbers written out in the second text are checked as
    // well, not only that the two texts agree.
    StreamBuilder sb;
    sb.add(op::Channel);
    sb.add(op::Pattern);
    sb.add(op::Envelope).set<uint8_t>(EnvelopeRec::slot, 33);
    sb.add(op::Oscillator);
    sb.add(op::Envelope).set<uint8_t>(EnvelopeRec::slot, uint8_t(OscillatorSlot::vibratoRate));
    sb.add(op::EnvelopePoint).set<int32_t>(EnvelopePointRec::time, 1).set<int16_t>(EnvelopePointRec::value, 2);
    sb.add(op::Modulator).set<uint8_t>(ModulatorRec::target, uint8_t(OscillatorSlot::frequency));
    sb.add(op::Filter);
    sb.add(op::Envelope).set<uint8_t>(EnvelopeRec::slot, uint8_t(FilterSlot::dry));
    sb.add(op::Modulator).set<uint8_t>(ModulatorRec::target, uint8_t(FilterSlot::frequency));
    sb.add(op::Delay);
    sb.add(op::Step).set<uint8_t>(StepRec::note, 1);
    sb.add(op::Modulator).set<uint8_t>(ModulatorRec::target, uint8_t(DelaySlot::feedback));
    sb.bytes.push_back(0);
    EXPECT_EQ(a, sb.bytes);
}

TEST(Assembler, RefusesAStreamTooLongToLoad) {
    // 70 Delay records and a zero byte: 24,698,451 bytes fit; 71 do not.
    std::string text;
    // Delay has the large record that reaches the limit in few lines. With 71 of them and the end
    // marker the stream would take 25,051,286 bytes, past the 24,999,999 allowed.
    for (int i = 0; i < 70; ++i) text += "      Delay\n";
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(assembleText(text, "big.fxp", out, error)) << error;
    EXPECT_EQ(out.size(), 70u * 352835u + 1u);
    text += "      Delay\n";
    EXPECT_FALSE(assembleText(text, "big.fxp", out, error));
    EXPECT_NE(error.find("at most 24999999 fit"), std::string::npos) << error;
}

TEST(Assembler, MissingSourceFile) {
    std::vector<uint8_t> out;
    std::string error;
    // When the source itself cannot be opened there is no place in it to name, so the message has
    // the path without line and column.
    EXPECT_FALSE(assembleFile("/nonexistent/dir/p.fxp", out, error));
    EXPECT_NE(error.find("/nonexistent/dir/p.fxp: cannot open"), std::string::npos) << error;
}

// A text built from parts: "text" and @file pieces joined by " + ", in order;
// the parts' origins are reported for a player that follows the files.
TEST(Assembler, TextFieldsJoinParts) {
    Fixture fixture;
    const std::string& dir = fixture.dir;
    // These lengths fix the offsets checked at the end: head.hlsli has 8 + 12 = 20 characters and
    // mid.hlsli has 24.
    std::ofstream(dir + "/shaders/head.hlsli", std::ios::binary) << "// head\n#define A 1\n";
    std::ofstream(dir + "/shaders/mid.hlsli", std::ios::binary) << "float f() { return A; }\n";
    std::ofstream(dir + "/shaders/a+b.hlsl", std::ios::binary) << "plus";
    const std::string whole = "// head\n#define A 1\nfloat f() { return A; }\n// own\n";
    const struct {
        std::string field;
        std::string text;
    } cases[] = {
        {"@shaders/head.hlsli + @shaders/mid.hlsli + \"// own\\n\"", whole},
        {"@shaders/head.hlsli+ @\"shaders/mid.hlsli\"\t+\t\"// own\n\"", ""},  // '+' glued to a bare path: no join
        {"@\"shaders/head.hlsli\"+@shaders/mid.hlsli   +\"// own\\n\"", whole},
        {"\"x\" + \"y\"", "xy"},
        {"@shaders/a+b.hlsl", "plus"},  // a '+' inside a path is the path's, as before
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        std::vector<uint8_t> out;
        std::string error;
        // The text before the field is 16 characters long, so the field starts at column 17, the
        // place the failing case expects.
        bool ok = assembleText("  Shader source=" + c.field + "\n", dir + "/p.fxp", out, error);
        // An empty expected text marks a case that has to fail. There the + touches a bare path
        // and is taken as part of the file name, so the file is not found.
        if (c.text.empty()) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find("p.fxp:1:17: cannot read file"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(ok) << error;
        StreamBuilder b;
        b.add(op::Shader).text(ShaderRec::source, c.text);
        b.bytes.push_back(0);
        // Compared as a plain bool, so a mismatch says only that the streams differ and does not
        // print their bytes.
        EXPECT_TRUE(out == b.bytes);
    }

    AssemblySources sources;
    std::vector<uint8_t> out;
    std::string error;
    // The last + stands at column 67 with nothing after it, so the error is placed at column 68,
    // where the next part should begin.
    ASSERT_TRUE(assembleText("ProjectHeader\n  Shader name=\"n\" source=@shaders/head.hlsli + @shaders/mid.hlsli +\n",
                             dir + "/p.fxp", out, error, &sources) == false);
    EXPECT_NE(error.find("p.fxp:2:68: expected a quoted text or @file after '+'"), std::string::npos) << error;

    // assembleFile reads its source from disk, so the text has to exist as a file in the folder
    // its @file paths start from.
    std::ofstream(dir + "/p.fxp", std::ios::binary)
        << "ProjectHeader\n  Shader name=\"n\" source=@shaders/head.hlsli + @shaders/mid.hlsli + \"// own\\n\"\n";
    ASSERT_TRUE(assembleFile(dir + "/p.fxp", out, error, &sources)) << error;
    // The source comes first, then the files it pulls in, in the order they are named.
    EXPECT_EQ(sources.files, (std::vector<std::string>{dir + "/p.fxp", dir + "/shaders/head.hlsli",
                                                        dir + "/shaders/mid.hlsli"}));
    ASSERT_EQ(sources.texts.size(), 2u);  // the name, then the source
    const TextSource& t = sources.texts[1];
    // The Shader is the second record, so it starts where the ProjectHeader ends.
    EXPECT_EQ(t.recordOffset, size_t(OpTable[op::ProjectHeader].recordSize));
    ASSERT_EQ(t.parts.size(), 3u);
    EXPECT_EQ(t.parts[0].file, dir + "/shaders/head.hlsli");
    // A part's offset counts from the start of the joined text, here after the 20 characters of
    // head.hlsli; its line counts within the part's own file.
    EXPECT_EQ(t.parts[1].offset, 20u);
    EXPECT_EQ(t.parts[1].line, 1);
    EXPECT_EQ(t.parts[2].file, dir + "/p.fxp");
    EXPECT_EQ(t.parts[2].offset, whole.size() - 7);
    EXPECT_EQ(t.parts[2].line, 2);
}
