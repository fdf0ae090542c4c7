#include "app/audio_capture.h"

#include <cmath>
#include <cstdlib>

#include <cstring>

#include "app/capture.h"
#include "app/clock.h"
#include "music/audio_output.h"
#include "music/music.h"
#include "timeline/interpreter.h"

void resetForCapture() {
    // The runner starts over at the stream start; its dispatch guard stays.
    int64_t limit = timeline().dispatchLimit;
    resetTimeline();
    timeline().dispatchLimit = limit;
    resetClock(nullptr);
    resetMusic();
    captureBegin();
}

int32_t captureAudio(int32_t blocks, void (*progress)(int32_t, int32_t, void*), void* user) {
    resetForCapture();
    int32_t stopped = -1;
    auto check = [&] {
        if (timeline().passAborted && stopped < 0) stopped = passTime().audioFrame;
    };
    // (The start-up tick runs five passes; a stop in any of them is seen
    // here, after the last.)
    captureStartup();
    check();
    captureOriginPass();
    check();
    int32_t steady = blocks - 3;
    for (int32_t k = 0; k < steady; ++k) {
        captureSteadyPass(k);
        check();
        if (progress) progress(k + 1, steady, user);
    }
    return stopped;
}

namespace {
void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
// Byte by byte, as the numbers are: gcc 12 takes the range insert into the
// reserved vector for a write past a 4-byte allocation (-Wstringop-overflow).
void putTag(std::vector<uint8_t>& v, const char* tag) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(tag[i]));
}
}  // namespace

std::vector<uint8_t> playbackWav(int32_t blocks) { return playbackWav(0, blocks); }

std::vector<uint8_t> playbackWav(int32_t first, int32_t blocks) {
    return blocksWav(audioOutput().playbackBuffer + size_t(first) * (kBlockBytes / 2), blocks);
}

std::vector<uint8_t> blocksWav(const int16_t* p, int32_t blocks) {
    uint32_t dataBytes = uint32_t(blocks) * kBlockBytes;
    std::vector<uint8_t> v;
    v.reserve(44 + dataBytes);
    putTag(v, "RIFF");
    // The RIFF size leaves out its own tag and size field: 44 header bytes - 8 = 36.
    put32(v, 36 + dataBytes);
    putTag(v, "WAVE");
    putTag(v, "fmt ");
    put32(v, 16);
    put16(v, 1);       // PCM
    put16(v, 2);       // stereo
    put32(v, 44100);
    put32(v, 176400);  // bytes per second
    put16(v, 4);       // bytes per frame
    put16(v, 16);      // bits per sample
    putTag(v, "data");
    put32(v, dataBytes);
    for (uint32_t i = 0; i < dataBytes / 2; ++i) put16(v, uint16_t(loadSample(p + i)));
    return v;
}

bool parseCaptureSeconds(const char* text, int32_t& blocks) {
    char* end = nullptr;
    double s = std::strtod(text, &end);
    // The negated comparisons also reject NaN, and *end rejects trailing text; blocks is written
    // only on success.
    if (!*text || *end || !(s > 0) || !(s <= kMaxCaptureBlocks / 60.0)) return false;
    blocks = int32_t(std::ceil(s * 60.0));
    return true;
}
