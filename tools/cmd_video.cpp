// fxtool video: the capture schedule on a headless device, one PNG per
// video frame, optionally the music of those frames and an MP4 of both.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/capture.h"
#include "app/clock.h"
#include "app/audio_capture.h"
#include "music/music.h"
#include "platform/window.h"
#include "render/renderer.h"
#include "timeline/interpreter.h"
#include "tools/support/capture_device.h"
#include "tools/support/command.h"
#include "tools/support/png.h"
#include "tools/text/tool_stream.h"
#include "tools/text/write_file.h"

namespace {

// Pass k writes audio block k + 3 into a playback buffer of 36,000 blocks.
constexpr long kMaxFrames = 36000 - 3;

struct VideoOptions {
    const char* stream = nullptr;
    long first = 0, end = 8100;
    int width = 1280, height = 720;
    bool exact = false;
    const char* wav = nullptr;
    const char* mp4 = nullptr;
    const char* outDir = nullptr;
};

bool parseRange(const char* s, long& a, long& b) {
    char* end = nullptr;
    a = std::strtol(s, &end, 10);
    if (end == s || *end != ':') return false;
    const char* second = end + 1;
    b = std::strtol(second, &end, 10);
    return end != second && *end == 0 && a >= 0 && b > a && b <= kMaxFrames;
}

bool parseSize(const char* s, int& w, int& h) {
    char* end = nullptr;
    long a = std::strtol(s, &end, 10);
    if (end == s || (*end != 'x' && *end != 'X')) return false;
    const char* second = end + 1;
    long b = std::strtol(second, &end, 10);
    if (end == second || *end != 0 || a < 1 || b < 1 || a > 8192 || b > 8192) return false;
    w = int(a);
    h = int(b);
    return true;
}

gfx::Device* gDevice = nullptr;
bool gVerbose = false;

// Slot, name, what failed and the compiler's first line; --verbose adds
// every message line and, for failed creations, the device's own log.
void printShaderFailure(const ShaderFailure& f) {
    std::string message = f.message ? f.message : "";
    if (!gVerbose) message = message.substr(0, message.find('\n'));
    std::fprintf(stderr, "\nshader %d \"%s\": %s: %s\n", f.slot, f.name, f.what, message.c_str());
    if (!gVerbose) return;
    std::string log = gfx::captureDeviceLog(gDevice);
    if (!log.empty() && std::strcmp(f.what, "vs compile") != 0 && std::strcmp(f.what, "ps compile") != 0)
        std::fprintf(stderr, "%s\n", log.c_str());
}

void showProgress(long done, long total) {
    const int width = 40;
    int filled = total > 0 ? int(done * width / total) : width;
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = 0;
    std::fprintf(stderr, "\r[%s] %ld/%ld frames", bar, done, total);
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

bool stopped(const char* what, std::string& error) {
    if (!timeline.passAborted) return false;
    error = std::string(what) + " stopped after " + std::to_string(timeline.dispatchLimit) +
            " dispatches; the stream does not end its pass";
    return true;
}

int capture(const VideoOptions& o) {
    std::string error;
    if (!loadToolStream(o.stream, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(o.outDir, ec);
    if (ec) {
        std::fprintf(stderr, "fxtool video: %s: %s\n", o.outDir, ec.message().c_str());
        return 1;
    }

    std::unique_ptr<gfx::Device> device(gfx::createCaptureDevice(o.width, o.height, &error));
    if (!device) {
        std::fprintf(stderr, "fxtool video: no %s: %s\n", gfx::kCaptureDeviceName, error.c_str());
        return 1;
    }
    gDevice = device.get();
    platform::HeadlessWindow window;
    window.width = o.width;
    window.height = o.height;
    window.onMessageBox = [](const char* text, const char* caption) {
        std::fprintf(stderr, "%s: %s\n", caption && *caption ? caption : "message", text);
    };
    platform::mainWindow = &window;
    resetRenderer();
    shaderFailureHook = printShaderFailure;
    if (setupDevice(&window, device.get()) != 0) {
        std::fprintf(stderr, "fxtool video: graphics set-up failed\n");
        return 1;
    }

    resetForCapture();

    // Passes before the first kept frame only advance the state.
    renderSuppressDrawing = o.first > 0 && !o.exact;
    captureStartup();
    if (stopped("the start-up passes", error)) {
        std::fprintf(stderr, "fxtool video: %s\n", error.c_str());
        return 1;
    }
    captureOriginPass();
    if (stopped("the origin pass", error)) {
        std::fprintf(stderr, "fxtool video: %s\n", error.c_str());
        return 1;
    }

    std::vector<uint8_t> pixels(size_t(o.width) * size_t(o.height) * 4);
    long total = o.end - o.first;
    for (long k = 0; k < o.end; ++k) {
        renderSuppressDrawing = k < o.first && !o.exact;
        captureSteadyPass(int(k));
        if (stopped(("frame " + std::to_string(k)).c_str(), error)) {
            std::fprintf(stderr, "\nfxtool video: %s\n", error.c_str());
            return 1;
        }
        if (k < o.first) continue;
        if (!device->readBackBuffer(pixels.data(), o.width, o.height)) {
            std::fprintf(stderr, "\nfxtool video: frame %ld: the back buffer could not be read\n", k);
            return 1;
        }
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05ld.png", k);
        std::string path = (std::filesystem::path(o.outDir) / name).string();
        if (!writePng(path.c_str(), pixels.data(), o.width, o.height, error)) {
            std::fprintf(stderr, "\nfxtool video: %s\n", error.c_str());
            return 1;
        }
        showProgress(k + 1 - o.first, total);
    }
    renderSuppressDrawing = false;
    shaderFailureHook = nullptr;

    // The music heard while frames first..end-1 show is blocks first..end-1.
    std::string wavPath = o.wav ? o.wav : "";
    if (!o.wav && o.mp4) wavPath = (std::filesystem::path(o.outDir) / "audio.wav").string();
    std::vector<uint8_t> wav = wavPath.empty() ? std::vector<uint8_t>() : playbackWav(int32_t(o.first), int32_t(total));
    if (!wavPath.empty() && !writeFileReplacing(wavPath, wav.data(), wav.size(), &error)) {
        std::fprintf(stderr, "fxtool video: %s\n", error.c_str());
        return 1;
    }

    if (o.mp4) {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
            std::fprintf(stderr, "fxtool video: ffmpeg is not installed; the frames are in %s, no MP4 written\n",
                         o.outDir);
            return 1;
        }
        std::string frames = (std::filesystem::path(o.outDir) / "frame_%05d.png").string();
        std::string cmd = "ffmpeg -loglevel error -y -framerate 60 -start_number " + std::to_string(o.first) +
                          " -i " + shellQuoted(frames) + " -i " + shellQuoted(wavPath) +
                          " -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest " + shellQuoted(o.mp4);
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "fxtool video: ffmpeg failed: %s\n", cmd.c_str());
            return 1;
        }
    }
    return 0;
}

int cmdVideo(int argc, char** argv) {
    VideoOptions o;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        bool hasValue = i + 1 < argc;
        if (std::strcmp(a, "--stream") == 0 && hasValue) {
            o.stream = argv[++i];
        } else if (std::strcmp(a, "--frames") == 0 && hasValue) {
            if (!parseRange(argv[++i], o.first, o.end)) {
                std::fprintf(stderr, "fxtool video: --frames needs A:B with 0 <= A < B <= %ld, not '%s'\n",
                             kMaxFrames, argv[i]);
                return 2;
            }
        } else if (std::strcmp(a, "--size") == 0 && hasValue) {
            if (!parseSize(argv[++i], o.width, o.height)) {
                std::fprintf(stderr, "fxtool video: --size needs WxH, each 1 to 8192, not '%s'\n", argv[i]);
                return 2;
            }
        } else if (std::strcmp(a, "--exact") == 0) {
            o.exact = true;
        } else if (std::strcmp(a, "--verbose") == 0) {
            gVerbose = true;
        } else if (std::strcmp(a, "--wav") == 0 && hasValue) {
            o.wav = argv[++i];
        } else if (std::strcmp(a, "--mp4") == 0 && hasValue) {
            o.mp4 = argv[++i];
        } else if (std::strcmp(a, "-o") == 0 && hasValue) {
            o.outDir = argv[++i];
        } else {
            std::fprintf(stderr, "fxtool video: unexpected argument '%s'\n", a);
            return 2;
        }
    }
    if (!o.outDir) {
        std::fprintf(stderr, "usage: fxtool video [--stream STREAM] [--frames A:B] [--size WxH] [--exact] "
                             "[--wav FILE] [--mp4 FILE] [--verbose] -o DIR\n");
        return 2;
    }
    return capture(o);
}

RegisterToolCommand reg({"video",
                         "video [--stream STREAM] [--frames A:B] [--size WxH] [--exact] [--wav FILE] "
                         "[--mp4 FILE] [--verbose] -o DIR",
                         "Runs the capture schedule on a headless device (OpenGL; Direct3D 11 on\n"
                         "Windows) and writes the back buffer after steady pass k as\n"
                         "DIR/frame_KKKKK.png for every video frame k from A to B - 1 (default\n"
                         "0:8100; --size default 1280x720). Passes before A\n"
                         "run with drawing suppressed (all other state advances); --exact draws\n"
                         "them too. --wav writes the music heard while those frames show (blocks A\n"
                         "to B - 1) as a 44.1 kHz 16-bit stereo WAV; --mp4 muxes frames and music\n"
                         "with ffmpeg when it is installed. Shader failures go to stderr with the\n"
                         "compiler's first line; --verbose prints all of its messages.\n",
                         cmdVideo});

}  // namespace
