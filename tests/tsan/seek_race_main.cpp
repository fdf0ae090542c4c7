// A seek on worker threads, and two engines side by side, for
// ThreadSanitizer (tests/tsan_seek.sh builds it in a build of its own): the
// workers share the player's stream and playback buffer, each unit's record
// and each master block written by one worker alone, and hand their parts
// over through acquire and release. Exits 1 when the seek's result differs
// from the passes one after another.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/audio_capture.h"
#include "app/capture.h"
#include "app/clock.h"
#include "app/engine_hooks.h"
#include "app/parallel_seek.h"
#include "app/snapshot.h"
#include "music/audio_output.h"
#include "timeline/engine.h"
#include "timeline/interpreter.h"
#include "timeline/stream.h"
#include "text/asm.h"

namespace {

// Noise, a Delay's jitter, envelopes on units, a Modulator, and units after
// the Mixer: every hand-over between workers.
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
      Filter type=1 frequency=2000
        Envelope initialValue=900 trigger=1 slot=1 combine=2 rangeMin=300 rangeMax=3000 relative=1
          Points 100:3000 3000:500 20000:2500
        Modulator mode=2 source=0 target=1 combine=4 amount=-200 offset=0
      Drive preGain=40 outputLevel=180 blend=200
    Channel name="b" volume=180 pan=30
      Pattern steps=8 repeats=12 tempo=130
        Steps 60 . 62 . 60 . 255 .
      Oscillator volume=255 waveform=1 shape=255
      Delay delayTime=900 feedback=30 jitter=100 spread=50
      Chorus voices=4 spread=400 gain=20
    Mixer
      Filter type=1 frequency=9000
      Drive preGain=10 outputLevel=240
TimelineEnd
)";

constexpr int32_t kFrames = 1300;
constexpr int kBlockSamples = kBlockBytes / 2;

// The engine on this thread after the start-up and origin passes.
bool start(const std::vector<uint8_t>& stream) {
    std::string error;
    if (!loadProjectStream(stream.data(), stream.size(), &error)) return false;
    resetForCapture();
    captureStartup();
    captureOriginPass();
    snapshotBegin();
    frameClock().virtualTime = true;
    frameClock().startFrame = 0.0;
    return true;
}

std::vector<int16_t> blocks() {
    const int16_t* p = audioOutput().playbackBuffer;
    return std::vector<int16_t>(p, p + size_t(kFrames + 3) * kBlockSamples);
}

}  // namespace

int main() {
    installEngineHooks();
    std::vector<uint8_t> stream;
    std::string error;
    if (!assembleText(kSong, "song.fxp", stream, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The passes one after another.
    std::vector<int16_t> serial;
    {
        Engine e;
        BindEngine bound(e);
        if (!start(stream)) return 1;
        for (int32_t k = 0; k < kFrames; ++k) {
            frameClock().virtualFrameTime = double(k);
            runPass();
        }
        serial = blocks();
    }
    // The same passes on five workers, keeping the state of frame 600.
    Engine e;
    BindEngine bound(e);
    if (!start(stream)) return 1;
    parallelSeekWorkers = 5;
    parallelSeekMinPasses = 1;
    std::vector<std::unique_ptr<EngineSnapshot>> taken;
    if (!parallelSeekPasses(0, kFrames, {600}, &taken)) {
        std::fprintf(stderr, "seek_race: the seek ran on one thread: %s\n", parallelSeekRefusal().c_str());
        return 1;
    }
    if (taken.size() != 1 || blocks() != serial) {
        std::fprintf(stderr, "seek_race: the threaded seek differs from the passes one after another\n");
        return 1;
    }
    std::printf("seek_race: %d passes on %d workers, as one after another\n", kFrames, parallelSeekWorkersUsed());
    return 0;
}
