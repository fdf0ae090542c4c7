// The synthesizer's speed in wasm, for scripts/web-speed.sh: renders the
// embedded stream's music through the capture schedule, as fxtool audio
// does, and prints the seconds it took; with -o, writes the WAV too (the
// script compares its bytes with fxtool audio's).
//   node fx-speed-st.js SECONDS [-o OUT.wav]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/audio_capture.h"
#include "app/engine_hooks.h"
#include "text/tool_stream.h"

int main(int argc, char** argv) {
    installEngineHooks();
    int32_t blocks = 0;
    if (argc < 2 || !parseCaptureSeconds(argv[1], blocks)) {
        std::fprintf(stderr, "usage: fx-speed SECONDS [-o OUT.wav]\n");
        return 2;
    }
    std::string error;
    if (!loadToolStream(nullptr, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    auto t0 = std::chrono::steady_clock::now();
    int32_t stopped = captureAudio(blocks);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (stopped >= 0) {
        std::fprintf(stderr, "the pass for audio block %d was stopped\n", stopped);
        return 1;
    }
    std::printf("%.3f\n", s);
    if (argc == 4 && std::strcmp(argv[2], "-o") == 0) {
        std::vector<uint8_t> wav = playbackWav(blocks);
        FILE* f = std::fopen(argv[3], "wb");
        if (!f || std::fwrite(wav.data(), 1, wav.size(), f) != wav.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "cannot write %s\n", argv[3]);
            return 1;
        }
    }
    return 0;
}
