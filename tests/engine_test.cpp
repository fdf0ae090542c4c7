// The engine as a value: two engines in one process, each with its own
// stream, run side by side on two threads and each gives exactly the bytes
// it gives alone; a thread that binds none works on its own.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/audio_capture.h"
#include "music/audio_output.h"
#include "timeline/engine.h"
#include "timeline/stream.h"
#include "text/asm.h"

namespace {

constexpr int32_t kBlocks = 600;

// Two songs that use every kind of state an engine carries: noise (the
// random generator), envelopes and a Modulator (the slots), unit memories
// in the stream (Filter, Delay, Chorus), and the phases.
const char* kSongA = R"(ProjectHeader
  LoopStart
  SongNode
    Channel name="a" volume=200
      Pattern steps=8 repeats=40 tempo=140
        Steps 40 . 43 . 47 255 . 45
      Oscillator volume=255 waveform=1 shape=255
        Envelope trigger=1 combine=2 rangeMax=255 relative=1
          Points 5:255 900:40 4000:0
      Filter type=1 frequency=1800
        Modulator mode=2 source=0 target=1 combine=4 amount=-200 offset=0
      Delay delayTime=700 feedback=40 jitter=80 spread=30
    Mixer
TimelineEnd
)";
const char* kSongB = R"(ProjectHeader
  LoopStart
  SongNode
    Channel name="b" volume=180 pan=20
      Pattern steps=4 repeats=60 tempo=100 swing=10
        Steps 50 . 55 .
      Oscillator volume=255 waveform=3 shape=5 vibratoDepth=30 vibratoRate=40
      Chorus voices=4 spread=400 gain=20
      Drive preGain=40 outputLevel=180 blend=200
    Mixer
      Shaper curve=2 gain=16 outputLevel=200
TimelineEnd
)";

std::vector<uint8_t> assemble(const char* text) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(assembleText(text, "song.fxp", bytes, error)) << error;
    return bytes;
}

// The music of `stream` rendered by `e` on the calling thread.
std::vector<int16_t> render(Engine& e, const std::vector<uint8_t>& stream) {
    BindEngine bound(e);
    std::string error;
    if (!loadProjectStream(stream.data(), stream.size(), &error)) {
        ADD_FAILURE() << error;
        return {};
    }
    captureAudio(kBlocks);
    const int16_t* p = audioOutput().playbackBuffer;
    return std::vector<int16_t>(p, p + size_t(kBlocks) * kBlockFrames * 2);
}

TEST(EngineTest, TwoEnginesSideBySideGiveWhatEachGivesAlone) {
    const std::vector<uint8_t> a = assemble(kSongA), b = assemble(kSongB);
    std::vector<int16_t> aloneA, aloneB;
    {
        Engine e;
        aloneA = render(e, a);
    }
    {
        Engine e;
        aloneB = render(e, b);
    }
    ASSERT_NE(aloneA, aloneB);
    size_t sounding = 0;
    for (int16_t v : aloneA) sounding += v != 0;
    ASSERT_GT(sounding, aloneA.size() / 4);

    for (int trial = 0; trial < 3; ++trial) {
        Engine ea, eb;
        std::vector<int16_t> gotA, gotB;
        std::thread ta([&] { gotA = render(ea, a); });
        std::thread tb([&] { gotB = render(eb, b); });
        ta.join();
        tb.join();
        EXPECT_TRUE(gotA == aloneA) << "trial " << trial << ": the first engine's bytes changed beside the second";
        EXPECT_TRUE(gotB == aloneB) << "trial " << trial << ": the second engine's bytes changed beside the first";
    }

    // The thread's own engine (the test's) is untouched by all of it, and a
    // thread that binds nothing gets a fresh engine of its own.
    Engine* mine = &engine();
    Engine* other = nullptr;
    std::thread([&] { other = &engine(); }).join();
    EXPECT_NE(mine, other);
    EXPECT_EQ(&engine(), mine);
}

}  // namespace
