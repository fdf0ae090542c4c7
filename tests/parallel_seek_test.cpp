// Seeks whose music runs on worker threads: the state they leave, and every
// state they keep on the way, is the state the passes leave one after
// another, and every later block is the capture schedule's.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "app/audio_capture.h"
#include "app/clock.h"
#include "app/options.h"
#include "app/parallel_seek.h"
#include "app/player.h"
#include "music/audio_output.h"
#include "music/channels.h"
#include "music/music.h"
#include "music/oscillator_state.h"
#include "music/random.h"
#include "platform/memory_audio_device.h"
#include "player_support.h"
#include "render/renderer.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/stream.h"
#include "text/asm.h"

namespace {

constexpr int kBlockSamples = kBlockBytes / 2;

// A small song that divides into many workers: channel "c" draws noise
// with no Delay after it in its pass, so its generator comes from the
// pass before: from the Delay of "b" while "b" plays (its first 11 s),
// then as the Oscillator of "a" left it, which is as the noise of "c" left
// it unless "a" restarted a note; "b" draws noise after "a" in the same
// pass. "a" has note-relative envelopes on three units, whose note-ons fall
// inside blocks: the first one met moves the note for the later ones. A Filter and a Drive process the mixed block.
const char* kSong = R"(ProjectHeader
  LoopStart
  SongNode
    Channel name="c" volume=120 pan=-40
      Pattern steps=8 repeats=60 tempo=130
        Steps 70 . 72 . 70 255 . 74
      Oscillator volume=255 waveform=1 shape=255
        Envelope trigger=1 combine=2 rangeMax=255 relative=1
          Points 5:255 900:40 4000:0
      Shaper curve=2 gain=20 outputLevel=200
    Channel name="a" volume=200
      Pattern steps=16 repeats=30 tempo=130 swing=-10
        Steps 30 . 32 255 30 . . 34 30 . 32 . 35 . 255 .
      Oscillator volume=255 waveform=3 shape=5 vibratoDepth=30 vibratoRate=40
        Envelope trigger=1 combine=2 rangeMax=255 relative=1
          Points 5:255 2000:120 9000:0
      Filter type=1 frequency=2000
        Envelope initialValue=900 trigger=1 slot=1 combine=2 rangeMin=300 rangeMax=3000 relative=1
          Points 100:3000 3000:500 20000:2500
      Drive preGain=40 outputLevel=180 blend=200
        Envelope initialValue=100 trigger=1 slot=3 combine=2 rangeMin=80 rangeMax=200 relative=1
          Points 50:200 5000:80 30000:190
      Shaper curve=2 gain=16 outputLevel=200
    Channel name="b" volume=180 pan=30
      Pattern steps=8 repeats=12 tempo=130
        Steps 60 . 62 . 60 . 255 .
      Oscillator volume=255 waveform=1 shape=255
        Envelope trigger=1 combine=2 rangeMax=255 relative=1
          Points 5:255 800:0
      Delay delayTime=900 feedback=30 jitter=100 spread=50
      Drive preGain=30 outputLevel=200
    Mixer
      Filter type=1 frequency=9000
      Drive preGain=10 outputLevel=240
TimelineEnd
)";

struct ParallelSeekTest : ::testing::Test {
    platform::ManualCounter counter;
    platform::MemoryAudioDevice device;
    std::vector<uint8_t> stream;
    std::vector<int16_t> reference;  // the capture schedule's blocks

    void SetUp() override {
        parallelSeekMinPasses = 1;
    }
    void TearDown() override {
        parallelSeekWorkers = 0;
        parallelSeekMinPasses = 600;
        parallelSeekFailingWorker = -1;
        engine().renderSuppressDrawing = false;
        player = Player{};
        resetClock(nullptr);
        initAudio(nullptr);
    }
    void useText(const std::string& text) {
        std::string error;
        ASSERT_TRUE(assembleText(text, "song.fxp", stream, error)) << error;
    }
    void useShipped() {
        std::string error;
        ASSERT_TRUE(readStreamFile(FX_STREAM_PATH, stream, error)) << error;
    }
    void load() {
        std::string error;
        ASSERT_TRUE(loadProjectStream(stream.data(), stream.size(), &error)) << error;
        fxSrand(1);
    }
    void render(int32_t blocks) {
        load();
        captureAudio(blocks);
        const int16_t* p = audioOutput().playbackBuffer;
        reference.assign(p, p + size_t(blocks) * kBlockSamples);
    }
    // A fresh player, then a seek to `frame` with `workers` (0: on the
    // player's own thread).
    void seek(int32_t frame, int workers) {
        load();
        ASSERT_TRUE(freshPlayerEngine(counter, &device));
        PlayerOptions o;
        o.input = "song";
        playerBegin(o);
        parallelSeekWorkers = workers;
        parallelSeekMinPasses = workers > 0 ? 1 : INT32_MAX;
        counter.value += 20000;
        playerTick();  // the one-time pass and the seek to 0
        ASSERT_TRUE(player.started);
        playerSeek(frame);
    }

    struct Facts {
        std::vector<uint8_t> stream;
        uint32_t randState;
        std::vector<double> phases;
        std::vector<int16_t> channelBlocks;
        std::vector<float> note;
        std::vector<int32_t> channels;
    };
    static Facts facts() {
        Facts f;
        f.stream.assign(streamBase(), streamBase() + streamSize());
        f.randState = fxRandState();
        f.phases.assign(oscPhase(), oscPhase() + 32);
        f.phases.insert(f.phases.end(), vibPhase(), vibPhase() + 32);
        for (int ch = 0; ch < kChannelCount; ++ch)
            f.channelBlocks.insert(f.channelBlocks.end(), audioOutput().channelBuffers[ch],
                                   audioOutput().channelBuffers[ch] + kBlockSamples);
        const NoteState& n = sequencer().note;
        f.note = {n.noteStart, float(n.noteGate), n.nextStepStart, float(n.hasRelease), n.noteLength};
        const SequencerState& s = sequencer();
        f.channels = {s.currentChannel, s.mixerDone, int32_t(s.currentPattern - streamBase())};
        for (int ch = 0; ch < 32; ++ch) {
            f.channels.push_back(s.channels.sounding[ch]);
            f.channels.push_back(s.channels.mixVolume[ch]);
            f.channels.push_back(int32_t(s.channels.patternEnd[ch]));
        }
        return f;
    }
    static void expectSame(const Facts& a, const Facts& b) {
        EXPECT_TRUE(a.stream == b.stream) << "unit memories differ";
        EXPECT_EQ(a.randState, b.randState);
        EXPECT_EQ(a.phases, b.phases);
        EXPECT_TRUE(a.channelBlocks == b.channelBlocks) << "channel blocks differ";
        EXPECT_EQ(a.note, b.note);
        EXPECT_EQ(a.channels, b.channels);
    }
    // The blocks the seek's passes mixed, as the capture schedule mixes them.
    void expectSeekBlocksMatch(int32_t frame) {
        const size_t from = size_t(3) * kBlockSamples, to = size_t(frame + 3) * kBlockSamples;
        const int16_t* got = audioOutput().playbackBuffer;
        for (size_t i = from; i < to; i += kBlockSamples)
            ASSERT_EQ(std::memcmp(got + i, reference.data() + i, kBlockBytes), 0) << "block " << i / kBlockSamples;
    }
    // The passes after the seek, as the capture schedule writes them.
    void expectPassesMatch(int32_t frame, int32_t count) {
        for (int32_t k = frame; k < frame + count; ++k) {
            frameClock().virtualTime = true;
            frameClock().startFrame = 0;
            frameClock().virtualFrameTime = double(k);
            engine().renderSuppressDrawing = true;
            runPass();
            const int32_t b = passTime().audioFrame;
            ASSERT_EQ(b, k + 3);
            const int16_t* got = audioOutput().playbackBuffer + size_t(b) * kBlockSamples;
            const int16_t* want = reference.data() + size_t(b) * kBlockSamples;
            ASSERT_EQ(std::memcmp(got, want, kBlockBytes), 0) << "block " << b;
        }
    }
};

}  // namespace

TEST_F(ParallelSeekTest, WorkersLeaveTheStateThePassesLeaveOneAfterAnother) {
    struct Case {
        int32_t frame;
        int workers;
    };
    const Case cases[] = {{600, 3}, {1500, 2}, {1500, 5}, {2300, 13}, {3000, 16}};
    useText(kSong);
    render(3000 + 3 + 90);
    for (const Case& c : cases) {
        SCOPED_TRACE("frame " + std::to_string(c.frame) + ", " + std::to_string(c.workers) + " workers");
        seek(c.frame, 0);
        Facts serial = facts();
        seek(c.frame, c.workers);
        EXPECT_EQ(parallelSeekRefusal(), "");
        expectSame(serial, facts());
        expectSeekBlocksMatch(c.frame);
        expectPassesMatch(c.frame, 90);
    }
}

TEST_F(ParallelSeekTest, TheShippedSongFromTheMiddle) {
    useShipped();
    render(4800 + 3 + 60);
    seek(4800, 0);
    Facts serial = facts();
    seek(4800, 9);
    EXPECT_EQ(parallelSeekRefusal(), "");
    expectSame(serial, facts());
    expectSeekBlocksMatch(4800);
    expectPassesMatch(4800, 60);
}

// The states a seek keeps on its way (one every 10 s), put back, are the
// states the passes on the player's thread keep: the same facts, and the
// same blocks from there on.
TEST_F(ParallelSeekTest, TheStatesKeptOnTheWayAreThoseOfThePassesOneAfterAnother) {
    useText(kSong);
    render(2300 + 3 + 30);
    auto kept = [&](int workers) {
        seek(2300, workers);
        if (workers) {
            EXPECT_EQ(parallelSeekRefusal(), "");
        }
        std::vector<std::pair<int32_t, Facts>> out;
        for (int32_t f : {600, 1200, 1800}) {
            auto it = player.snapshots.find(f);
            if (it == player.snapshots.end()) {
                ADD_FAILURE() << "no snapshot of frame " << f;
                continue;
            }
            restoreSnapshot(*it->second);
            out.push_back({f, facts()});
        }
        return out;
    };
    auto serial = kept(0);
    auto divided = kept(5);
    ASSERT_EQ(serial.size(), divided.size());
    for (size_t k = 0; k < serial.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(serial[k].first));
        expectSame(serial[k].second, divided[k].second);
        restoreSnapshot(*player.snapshots.at(serial[k].first));
        expectPassesMatch(serial[k].first, 30);
    }
}

// Live play that skips frames keeps no states (its passes are not the
// capture schedule's); a seek after it starts from one the first seek kept
// on its way, and ends where the passes one after another do.
TEST_F(ParallelSeekTest, ASeekAfterSkippedFramesStartsFromAStateTheFirstSeekKept) {
    useText(kSong);
    render(2400 + 3 + 30);
    seek(2000, 5);
    const int64_t perFrame = counter.ticksPerSecond / 60;
    for (int i = 0; i < 10; ++i) {
        counter.value += 7 * perFrame;  // one frame drawn in every seven
        playerTick();
    }
    ASSERT_FALSE(player.exact);
    playerSeek(2300);
    EXPECT_EQ(player.lastSeekFrom, 1800);
    expectPassesMatch(2300, 30);
}

// A worker that ends without its results (here halfway, as a crash would):
// the seek runs again on the player's thread, from the same snapshot.
TEST_F(ParallelSeekTest, AFailedWorkerLeavesTheSeekToThePlayersThread) {
    useText(kSong);
    render(1500 + 3 + 30);
    for (int failing : {0, 3, 5}) {
        SCOPED_TRACE("worker " + std::to_string(failing));
        parallelSeekFailingWorker = failing;
        seek(1500, 6);
        EXPECT_EQ(parallelSeekRefusal(), "a worker stopped");
        expectSeekBlocksMatch(1500);
        expectPassesMatch(1500, 30);
    }
}

// Music the workers cannot divide: the seek runs on the player's thread,
// with the same result.
TEST_F(ParallelSeekTest, StreamsThatDoNotDivideRunOnThePlayersThread) {
    struct Case {
        std::string from, to, refusal;
    };
    const Case cases[] = {
        {"      Drive preGain=30 outputLevel=200\n",
         "      Drive preGain=30 outputLevel=200\n        Modulator source=1 target=2 combine=2\n",
         "a modulator reads a channel's block"},
        {"      Shaper curve=2 gain=20 outputLevel=200\n",
         "      Shaper curve=2 gain=20 outputLevel=200\n        Envelope slot=40 combine=2 rangeMax=255\n"
         "          Points 5:255\n",
         "a unit's envelope fills a pattern slot"},
        {"      Shaper curve=2 gain=16 outputLevel=200\n",
         "      Shaper curve=2 gain=16 outputLevel=200\n      Pattern start=88200 steps=4 repeats=10 tempo=130\n"
         "        Steps 40 . . .\n",
         "sequencing after a channel's first unit"},
        {"        Envelope trigger=1 combine=2 rangeMax=255 relative=1\n          Points 5:255 800:0\n",
         "        Envelope trigger=1 combine=2 rangeMax=255 relative=1 loop=1 loopStartIndex=1 loopEndIndex=7\n"
         "          Points 5:255 800:0\n",
         "a looping envelope leaves an end of its loop unset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        std::string text = kSong;
        size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        useText(text);
        render(1200 + 3 + 30);
        seek(1200, 6);
        EXPECT_EQ(parallelSeekRefusal(), c.refusal);
        expectPassesMatch(1200, 30);
    }
}
