// Stems: each mixed channel's share of the mix, taken from the same render.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/clock.h"
#include "app/audio_capture.h"
#include "music/music.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "timeline/stream.h"
#include "text/asm.h"
#include "tools/support/stems.h"

namespace {

constexpr int32_t kBlocks = 24;

struct StemsTest : ::testing::Test {
    std::vector<int16_t> mix;
    std::vector<const Stem*> stems;
    std::unique_ptr<StemRecorder> recorder;

    // Assembles `song`, renders kBlocks blocks with a recorder attached.
    void render(const std::string& song) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(assembleText(song, "song.fxp", bytes, error)) << error;
        ASSERT_TRUE(loadProjectStream(bytes.data(), bytes.size(), &error)) << error;
        resetTimeline();
        recorder = std::make_unique<StemRecorder>(kBlocks);
        ASSERT_EQ(captureAudio(kBlocks), -1);
        std::vector<uint8_t> wav = playbackWav(kBlocks);
        mix.resize((wav.size() - 44) / 2);
        std::memcpy(mix.data(), wav.data() + 44, wav.size() - 44);
        stems = recorder->stems();
    }
    static bool silent(const std::vector<int16_t>& v, int side) {  // side 0 left, 1 right, 2 both
        for (size_t i = 0; i < v.size(); ++i)
            if ((side == 2 || int(i & 1) == side) && v[i] != 0) return false;
        return true;
    }
    const Stem* stem(int index) const {
        for (const Stem* s : stems)
            if (s->index == index) return s;
        return nullptr;
    }
};

// A tone that starts in block 1 and whose pattern ends inside block 16
// (two cycles of 5,512.5 frames from frame 735).
const char* kTone = R"(
      Pattern start=735 steps=4 repeats=2 tempo=480
        Steps 58 . 61 .
      Oscillator volume=255 waveform=1
)";

std::string song(const std::string& channels, const std::string& afterMixer = "") {
    return "ProjectHeader\n  LoopStart\n  SongNode\n" + channels + "    Mixer gain=20\n" + afterMixer + "TimelineEnd\n";
}

std::string channel(const std::string& attributes) { return "    Channel " + attributes + "\n" + kTone; }

}  // namespace

TEST_F(StemsTest, OneChannelWithoutMasterUnitsIsTheMix) {
    // Volume, pan, master gain and the pattern's end all in the stem.
    render(song(channel("name=\"lead\" volume=180 pan=-40")));
    ASSERT_EQ(stems.size(), 1u);
    EXPECT_EQ(stems[0]->label, "0-lead");
    EXPECT_EQ(stems[0]->samples, mix);
    EXPECT_FALSE(silent(mix, 2));
    // The pattern ended: the last blocks are silent.
    EXPECT_TRUE(silent(std::vector<int16_t>(mix.end() - 4 * 1470, mix.end()), 2));
}

TEST_F(StemsTest, SilentChannelsGiveSilentStems) {
    // Channel 1 sounds; channel 0 is silenced in each of these ways. The mix
    // is then channel 1's stem alone.
    const struct { const char* how; std::string first, second; } rows[] = {
        {"muted", channel("name=\"quiet\" volume=255 mute=1"), channel("name=\"loud\" volume=255")},
        {"volume 0", channel("name=\"quiet\" volume=0"), channel("name=\"loud\" volume=255")},
        {"another soloed", channel("name=\"quiet\" volume=255"), channel("name=\"loud\" volume=255 solo=1")},
        {"not sounding",
         "    Channel name=\"quiet\" volume=255\n      Pattern start=500000 steps=4 repeats=1 tempo=120\n"
         "        Steps 58 . . .\n      Oscillator volume=255 waveform=1\n",
         channel("name=\"loud\" volume=255")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.how);
        const std::string& first = r.first;
        const std::string& second = r.second;
        render(song(first + second));
        ASSERT_EQ(stems.size(), 2u);
        EXPECT_TRUE(silent(stems[0]->samples, 2));
        EXPECT_FALSE(silent(stems[1]->samples, 2));
        EXPECT_EQ(stems[1]->samples, mix);
    }
}

TEST_F(StemsTest, OppositePansAreSilentOnOppositeSides) {
    render(song(channel("name=\"left\" volume=255 pan=-128") + channel("name=\"right\" volume=255 pan=127")));
    ASSERT_EQ(stems.size(), 2u);
    EXPECT_TRUE(silent(stems[0]->samples, 1));
    EXPECT_FALSE(silent(stems[0]->samples, 0));
    EXPECT_TRUE(silent(stems[1]->samples, 0));
    EXPECT_FALSE(silent(stems[1]->samples, 1));
}

TEST_F(StemsTest, TakenBeforeTheUnitsAfterTheMixer) {
    const std::string channels = channel("name=\"a\" volume=255");
    render(song(channels));
    std::vector<int16_t> plain = stems.at(0)->samples;
    EXPECT_EQ(plain, mix);
    render(song(channels, "      Shaper curve=2 gain=200 outputLevel=100\n"));
    ASSERT_EQ(stems.size(), 1u);
    EXPECT_EQ(stems[0]->samples, plain);
    EXPECT_NE(mix, plain);
}

TEST_F(StemsTest, ABlockRewrittenWithoutTheChannelIsSilentInItsStem) {
    // Channel "late" is opened only by a call whose window starts at frame
    // 0. Priming writes block 2 with it; the origin pass (frame time
    // -0.015625, outside the window) writes block 2 again without it, and
    // only channel 0 is mixed: the playback buffer keeps the second write,
    // and so must the stem.
    std::string text = "ProjectHeader\n  LoopStart\n  SongNode\n" + channel("name=\"base\" volume=255") +
                       "  CallBlock block=0 windowed=1 windowStart=0 windowLength=1000\n"
                       "  SongNode\n    Mixer\nTimelineEnd\nBlockBegin name=\"late\"\n  SongNode\n" +
                       channel("name=\"late\" volume=255") + "BlockEnd\n";
    // The tone sounds from block 1: make block 2 carry it.
    render(text);
    ASSERT_EQ(stems.size(), 2u);
    const Stem& late = *stem(1);
    EXPECT_EQ(late.label, "1-late");
    auto block = [](const std::vector<int16_t>& v, int k) {
        return std::vector<int16_t>(v.begin() + k * 1470, v.begin() + (k + 1) * 1470);
    };
    EXPECT_TRUE(silent(block(late.samples, 2), 2));
    EXPECT_FALSE(silent(block(late.samples, 3), 2));
    EXPECT_EQ(block(stem(0)->samples, 2), block(mix, 2));
}

TEST(StemNames, IndexAndCleanedName) {
    const struct { int index; const char* name; const char* label; } rows[] = {
        {0, "snare", "0-snare"},
        {6, "guit_r0", "6-guit_r0"},
        {3, "", "3"},
        {12, "../up", "12-___up"},
        {1, "a/b\\c:d e", "1-a_b_c_d_e"},
        {2, "Bass-2", "2-Bass-2"},
        {4, "\xc3\xa9t\xc3\xa9", "4-__t__"},
    };
    for (auto& r : rows) EXPECT_EQ(channelLabel(r.index, r.name), r.label) << r.name;
}

TEST(StemNames, RecordNameStopsAtItsZeroOrItsEnd) {
    uint8_t record[46] = {op::Channel};
    std::memcpy(record + 1, "kick", 4);
    EXPECT_EQ(channelRecordName(record), "kick");
    std::memset(record + 1, 'x', 32);
    record[33] = 'y';  // the volume byte after a full name
    EXPECT_EQ(channelRecordName(record), std::string(32, 'x'));
    EXPECT_EQ(channelRecordName(nullptr), "");
}

TEST(StemFiles, WrittenIntoTheFolderOnly) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("fx_stems_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                                 "_" + std::to_string(reinterpret_cast<uintptr_t>(&root)));
    fs::remove_all(root);
    Stem a, b;
    a.index = 0, a.label = channelLabel(0, "../../a");
    b.index = 1, b.label = channelLabel(1, "");
    a.samples.assign(1470, 7);
    b.samples.assign(1470, -7);
    std::vector<uint8_t> mix = {1, 2, 3};
    std::string error;
    ASSERT_TRUE(writeStems((root / "new" / "dir").string(), mix, {&a, &b}, error)) << error;
    std::vector<std::string> names;
    for (auto& e : fs::recursive_directory_iterator(root)) names.push_back(fs::relative(e.path(), root).generic_string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"new", "new/dir", "new/dir/.fx-stems", "new/dir/.fx-stems.lock",
                                               "new/dir/0-______a.wav", "new/dir/1.wav", "new/dir/mix.wav"}));
    {
        // Closed before the folder goes: Windows refuses to remove an open file.
        std::ifstream in(root / "new" / "dir" / "1.wav", std::ios::binary);
        std::vector<uint8_t> wav((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(wav, blocksWav(b.samples.data(), 1));
    }

    // A file where the folder should be: an error naming it.
    { std::ofstream(root / "file") << "x"; }
    EXPECT_FALSE(writeStems((root / "file").string(), mix, {&a}, error));
    EXPECT_NE(error.find("file"), std::string::npos) << error;
    fs::remove_all(root);
}
