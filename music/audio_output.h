// Audio output: the channel blocks, the long playback buffer the device plays
// from, the one submitted buffer description, and the music start.
//
// Block layout everywhere: 735 stereo frames of signed 16-bit samples, left
// then right; frame i of a block is samples 2i (left) and 2i + 1 (right).
// Every read or write of block memory goes through loadSample/storeSample
// (music/samples.h): the device thread reads the playback buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "music/samples.h"
#include "platform/audio_device.h"
#include "timeline/engine.h"

constexpr int kChannelCount = 31;        // channel blocks 0..30
constexpr int kMasterChannel = 31;       // blockBuffers entry of the playback buffer
constexpr int kBlockBufferCount = 32;
constexpr uint32_t kChannelBufferBytes = 176400;
constexpr uint32_t kPlaybackBufferBytes = 105840000;
constexpr uint32_t kPlaybackBufferFrames = kPlaybackBufferBytes / 4;  // 26,460,000
constexpr uint32_t kPlaybackBlocks = kPlaybackBufferBytes / kBlockBytes;  // 36,000
constexpr uint32_t kChannelClearBytes = 88200;
constexpr uint32_t kPlaybackClearBytes = 52920000;

struct AudioOutput {
    // Zeroed memory, released with the engine; the pages of a buffer are
    // only taken as they are written.
    struct FreeSamples {
        void operator()(int16_t* p) const;
    };
    using Samples = std::unique_ptr<int16_t, FreeSamples>;
    static Samples zeroedSamples(size_t count);

    platform::AudioDevice* device = nullptr;  // nullptr: play silently
    int16_t* channelBuffers[kChannelCount] = {};
    int16_t* playbackBuffer = nullptr;
    // Entries 0..30 are the channel buffers, entry 31 the playback buffer.
    int16_t* blockBuffers[kBlockBufferCount] = {};
    platform::SubmitBuffer submitBuffer;

    Samples channelStorage;   // every channel buffer, one after another
    Samples playbackStorage;  // nullptr where the playback buffer is another engine's
};

// The engine's audio output, made the first time it is asked for.
AudioOutput& makeAudioOutput();
inline AudioOutput& audioOutput() {
    Engine& e = engine();
    return e.audio ? *e.audio : makeAudioOutput();
}

// Allocates the buffers once per process (later calls zero them again),
// describes the submit buffer, submits it once and leaves the voice stopped.
void initAudio(platform::AudioDevice* device);

// Byte offset of the block the current music op processes: 0 before the
// Mixer, audioFrame x 2,940 after it.
int32_t blockOffset();

// First sample of the block the current music op processes: entry
// currentChannel of blockBuffers at blockOffset. nullptr when currentChannel
// is outside 0..31 (units test channelSounding first, so never then) and
// when the master block lies beyond the playback buffer.
int16_t* targetBlock();

// Sample `s` (0 .. 2 x 735 - 1) of the block at `byteOffset` of entry `entry`.
inline int16_t* blockSamples(int entry, int32_t byteOffset) {
    return audioOutput().blockBuffers[entry] + byteOffset / 2;
}

// The music start: stop, clear the music state, four priming passes, submit
// and start the voice, ask the clock for a new origin.
void startMusic(int32_t startBlock);

// Describes the whole playback buffer as the submit buffer, played from
// block `fromBlock` and looping once, flushes the voice's queue, submits it
// and, with `start`, starts the voice. The music start ends with it.
void submitPlayback(int32_t fromBlock, bool start);
