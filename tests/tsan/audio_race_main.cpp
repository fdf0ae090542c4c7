// The SDL audio device playing a buffer while this thread keeps writing
// blocks into it, as the engine does during the presentation. Built with
// ThreadSanitizer by tests/tsan_audio.sh, which expects no report; with
// --plain-stores the writes bypass storeSample, and the script expects
// ThreadSanitizer to see the race (so the check is known to work).
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "music/samples.h"
#include "platform/sdl/sdl_audio_device.h"

int main(int argc, char** argv) {
    bool plainStores = argc > 1 && std::strcmp(argv[1], "--plain-stores") == 0;
    auto device = platform::SdlAudioDevice::open();
    if (!device) {
        std::fprintf(stderr, "audio_race: no audio device: %s\n", SDL_GetError());
        return 2;
    }
    std::printf("audio_race: driver %s, %d frames per callback\n", SDL_GetCurrentAudioDriver(),
                device->callbackFrames());

    const uint32_t blocks = 600;  // 10 s
    std::vector<int16_t> buffer(size_t(blocks) * kBlockFrames * 2, 0);
    platform::SubmitBuffer b;
    b.audioData = reinterpret_cast<const uint8_t*>(buffer.data());
    b.audioBytes = uint32_t(buffer.size() * 2);
    b.endOfStream = true;
    device->submitSourceBuffer(b);
    device->stop();

    // The music start: stop, flush, submit with the loop, start.
    device->stop();
    b.loopLength = b.audioBytes / 4;
    b.loopCount = 1;
    device->flushSourceBuffers();
    device->submitSourceBuffer(b);
    device->start();

    // Rewrite the block being played and the three after it until the voice
    // has played a second, so writes meet reads of the same samples.
    const platform::SourceVoice& voice = device->voice();
    uint32_t start = SDL_GetTicks();
    int16_t value = 1;
    while (voice.framesPlayed() < 44100 && SDL_GetTicks() - start < 10000) {
        uint32_t block = voice.position() / kBlockFrames;
        for (uint32_t k = block; k < block + 4 && k < blocks; ++k) {
            int16_t* p = buffer.data() + size_t(k) * kBlockFrames * 2;
            for (int i = 0; i < kBlockFrames * 2; ++i) {
                if (plainStores)
                    p[i] = value;
                else
                    storeSample(p + i, value);
            }
        }
        ++value;
    }
    uint64_t played = voice.framesPlayed();
    device->stop();
    std::printf("audio_race: %llu frames played\n", (unsigned long long)played);
    return played >= 44100 ? 0 : 1;
}
