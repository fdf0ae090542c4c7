// fxtool video: the capture schedule on a headless device, one PNG per
// video frame, optionally the music of those frames and an MP4 of both;
// the range rendered by several processes side by side with --jobs.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/capture.h"
#include "app/clock.h"
#include "app/usable_cpus.h"
#include "app/audio_capture.h"
#include "music/music.h"
#include "platform/window.h"
#include "render/renderer.h"
#include "timeline/interpreter.h"
#include "tools/support/capture_device.h"
#include "tools/support/command.h"
#include "tools/support/png.h"
#include "tools/support/progress.h"
#include "text/tool_stream.h"
#include "text/write_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include "tools/support/ffmpeg.h"
#include "tools/support/part_runner.h"
#endif

namespace {

// Pass k writes audio block k + 3 into a playback buffer of 36,000 blocks.
constexpr long kMaxFrames = 36000 - 3;
constexpr int kMaxJobs = 256;
// What --size reads at all; what can be drawn is the device's to say.
constexpr long kMaxSizeText = 65536;

struct VideoOptions {
    const char* stream = nullptr;
    long first = 0, end = 8100;
    int width = 1280, height = 720;
    bool exact = false;
    const char* wav = nullptr;
    const char* mp4 = nullptr;
    const char* outDir = nullptr;
    const char* sizeText = nullptr;
    int jobs = 0;  // 0: the default
    // The MP4's encoder: -1 and nullptr for x264's CRF 23 at veryfast.
    int crf = -1;
    const char* preset = nullptr;
    bool joining = false;
    std::vector<std::string> joinParts;
    // Set by a parallel run for the processes it starts.
    int partFd = -1;
    const char* videoPart = nullptr;
    bool quietShaders = false;
    const char* device = nullptr;  // hidden --device: the capture device by name
};

// x264's presets, fastest first.
const char* const kX264Presets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium",
                                    "slow",      "slower",    "veryslow", "placebo",  nullptr};

// About half the processors this process may use (its affinity mask and
// cgroup quota): the other half is left to llvmpipe's threads, the encoders
// and whatever else the machine does.
int defaultJobs() {
#ifdef _WIN32
    return 1;
#else
    int n = usableCpus();
    return n >= 4 ? n / 2 : 1;
#endif
}

gfx::Device* gDevice = nullptr;
bool gVerbose = false;

// Slot, name, what failed and the compiler's first line; --verbose adds
// every message line and, for failed creations, the device's own log.
void printShaderFailure(const ShaderFailure& f) {
    std::string message = f.message ? f.message : "";
    if (!gVerbose) message = message.substr(0, message.find('\n'));
    endProgressLine();
    std::fprintf(stderr, "shader %d \"%s\": %s: %s\n", f.slot, f.name, f.what, message.c_str());
    if (!gVerbose) return;
    std::string log = gfx::captureDeviceLog(gDevice);
    if (!log.empty() && std::strcmp(f.what, "vs compile") != 0 && std::strcmp(f.what, "ps compile") != 0)
        std::fprintf(stderr, "%s\n", log.c_str());
}

bool stopped(const char* what, std::string& error) {
    if (!timeline().passAborted) return false;
    error = std::string(what) + " stopped after " + std::to_string(timeline().dispatchLimit) +
            " dispatches; the stream does not end its pass";
    return true;
}

// An error, on a line of its own below any progress bar.
int failed(const std::string& error) {
    endProgressLine();
    std::fprintf(stderr, "fxtool video: %s\n", error.c_str());
    return 1;
}

// Renders frames o.first .. o.end - 1 in this process: PNG files into
// o.outDir when given, the video into o.videoPart when given, and the
// music of the frames into `wav` when asked for. As a part of a parallel
// run it reports each frame through o.partFd instead of drawing a bar, and
// ends earlier when the run moves its end.
int renderFrames(const VideoOptions& o, std::vector<uint8_t>* wav) {
    std::string error;
    // From the start: its total time is the whole render's, set-up and seek too.
    Progress progress("frames", o.end - o.first);
    std::unique_ptr<gfx::Device> device(gfx::createCaptureDevice(o.width, o.height, &error));
    if (!device) return failed(std::string("no ") + gfx::kCaptureDeviceName + ": " + error);
    gDevice = device.get();
    platform::HeadlessWindow window;
    window.width = o.width;
    window.height = o.height;
    window.onMessageBox = [](const char* text, const char* caption) {
        endProgressLine();
        std::fprintf(stderr, "%s: %s\n", caption && *caption ? caption : "message", text);
    };
    platform::mainWindow = &window;
    resetRenderer();
    engine().shaderFailureHook = o.quietShaders ? nullptr : printShaderFailure;
    if (setupDevice(&window, device.get()) != 0) return failed("graphics set-up failed");

#ifndef _WIN32
    PartLink link;
    link.fd = o.partFd;
    VideoPartEncoder encoder;
    EncoderSettings settings;
    settings.crf = o.crf;
    if (o.preset) settings.preset = o.preset;
    if (o.videoPart && !startVideoPart(encoder, o.videoPart, o.width, o.height, settings, error))
        return failed(error);
    // Any error below ends the encoder too (its output is then not used).
    struct Finish {
        VideoPartEncoder& e;
        ~Finish() {
            std::string ignored;
            finishVideoPart(e, ignored);
        }
    } finishOnError{encoder};
#endif

    resetForCapture();

    // Passes before the first kept frame only advance the state.
    engine().renderSuppressDrawing = o.first > 0 && !o.exact;
    captureStartup();
    if (stopped("the start-up passes", error)) return failed(error);
    captureOriginPass();
    if (stopped("the origin pass", error)) return failed(error);

    std::vector<uint8_t> pixels(size_t(o.width) * size_t(o.height) * 4);
    long end = o.end;
    long total = end - o.first;
    for (long k = 0; k < end; ++k) {
#ifndef _WIN32
        if (k >= o.first && link.fd >= 0) end = link.endBefore(k, end);
        if (k >= end) break;
#endif
        engine().renderSuppressDrawing = k < o.first && !o.exact;
        captureSteadyPass(int(k));
        if (stopped(("frame " + std::to_string(k)).c_str(), error)) return failed(error);
        if (k < o.first) continue;
        if (!device->readBackBuffer(pixels.data(), o.width, o.height))
            return failed("frame " + std::to_string(k) + ": the back buffer could not be read");
        if (o.outDir) {
            char name[32];
            std::snprintf(name, sizeof name, "frame_%05ld.png", k);
            std::string path = (std::filesystem::path(o.outDir) / name).string();
            if (!writePng(path.c_str(), pixels.data(), o.width, o.height, error)) return failed(error);
        }
#ifndef _WIN32
        if (encoder.running() && !encodeFrame(encoder, pixels.data(), error))
            return failed("frame " + std::to_string(k) + ": " + error);
        if (link.fd >= 0) {
            link.frameDone(k);
            continue;
        }
#endif
        progress.update(k + 1 - o.first);
    }
    engine().renderSuppressDrawing = false;
    engine().shaderFailureHook = nullptr;
#ifndef _WIN32
    if (!finishVideoPart(encoder, error)) return failed(error);
#endif
    // The music heard while frames first..end-1 show is blocks first..end-1.
    if (wav) *wav = playbackWav(int32_t(o.first), int32_t(total));
    return 0;
}

// The WAV outputs of a capture: --wav, and audio.wav in the frame folder
// when an MP4 was asked for without --wav (as it always was).
bool writeWavs(const VideoOptions& o, const std::vector<uint8_t>& wav, std::string& error) {
    if (o.wav && !writeFileReplacing(o.wav, wav.data(), wav.size(), &error)) return false;
    if (o.mp4 && o.outDir && !o.wav) {
        std::string path = (std::filesystem::path(o.outDir) / "audio.wav").string();
        if (!writeFileReplacing(path, wav.data(), wav.size(), &error)) return false;
    }
    return true;
}

#ifndef _WIN32

// The music of frames first .. end - 1 exactly as a capture of them has it:
// the same passes, with nothing drawn (and no device).
bool musicOfFrames(long first, long end, std::vector<uint8_t>& wav, std::string& error,
                   const std::atomic<bool>& cancel) {
    resetRenderer();
    resetForCapture();
    engine().renderSuppressDrawing = true;
    captureStartup();
    bool ok = !stopped("the start-up passes", error);
    if (ok) {
        captureOriginPass();
        ok = !stopped("the origin pass", error);
    }
    for (long k = 0; ok && k < end && !cancel; ++k) {
        captureSteadyPass(int(k));
        ok = !stopped(("frame " + std::to_string(k)).c_str(), error);
    }
    engine().renderSuppressDrawing = false;
    if (ok && !cancel) wav = playbackWav(int32_t(first), int32_t(end - first));
    return ok && !cancel;
}

// The music, encoded once, under the joined video parts.
bool finishMp4(const VideoOptions& o, const std::vector<VideoPart>& parts, const std::vector<uint8_t>& wav,
               const std::string& work, std::string& error) {
    std::string wavPath = work + "/music.wav";
    if (!writeFileReplacing(wavPath, wav.data(), wav.size(), &error)) return false;
    return joinMp4(parts, wavPath, work, o.mp4, error);
}

// The arguments a part's process gets from this run's options.
PartRun partRun(const VideoOptions& o, const std::string& work) {
    PartRun run;
    run.first = o.first;
    run.end = o.end;
    run.jobs = o.jobs;
    if (o.stream) run.args.insert(run.args.end(), {"--stream", o.stream});
    if (o.sizeText) run.args.insert(run.args.end(), {"--size", o.sizeText});
    if (o.exact) run.args.push_back("--exact");
    if (o.crf >= 0) run.args.insert(run.args.end(), {"--crf", std::to_string(o.crf)});
    if (o.preset) run.args.insert(run.args.end(), {"--preset", o.preset});
    if (o.device) run.args.insert(run.args.end(), {"--device", o.device});
    run.resplit = !o.exact;
    if (gVerbose) run.args.push_back("--verbose");
    run.report = gVerbose;
    if (o.outDir) run.args.insert(run.args.end(), {"-o", o.outDir});
    run.quietArgs = {"--quiet-shaders"};
    if (!work.empty()) run.videoPartPattern = work + "/part_%05ld.mp4";
    // llvmpipe starts a thread per core in every process. Its vertex stage
    // runs in one of them, so the processes are what fill the cores; a
    // share of them each (one with a process per core) costs a little time
    // in a process alone and saves a tenth of the processor time in all.
    if (!std::getenv("LP_NUM_THREADS")) {
        unsigned cores = unsigned(usableCpus());
        unsigned share = cores > unsigned(o.jobs) ? (cores + unsigned(o.jobs) - 1) / unsigned(o.jobs) : 1;
        run.env.push_back("LP_NUM_THREADS=" + std::to_string(share));
    }
    return run;
}

int captureInParts(const VideoOptions& o, const std::string& work) {
    // This process makes the music while the parts render.
    std::vector<uint8_t> wav;
    std::string musicError;
    std::atomic<bool> cancel{false};
    bool musicOk = false;
    bool wantMusic = o.wav || o.mp4;
    std::thread music;
    // The music thread runs this process's engine: the parts render in
    // processes of their own, and nothing here touches it meanwhile.
    Engine& mine = engine();
    if (wantMusic)
        music = std::thread([&] {
            BindEngine bound(mine);
            musicOk = musicOfFrames(o.first, o.end, wav, musicError, cancel);
        });

    std::vector<FramePart> parts;
    std::string error;
    bool ok = runParts(partRun(o, work), parts, error);
    if (!ok) cancel = true;
    if (music.joinable()) music.join();
    if (!ok) return failed(error);
    if (wantMusic && !musicOk) return failed(musicError);
    if (!writeWavs(o, wav, error)) return failed(error);
    if (o.mp4) {
        std::vector<VideoPart> files;
        char name[32];
        for (const FramePart& p : parts) {
            std::snprintf(name, sizeof name, "/part_%05ld.mp4", p.start);
            files.push_back({work + name, p.end - p.start});
        }
        if (!finishMp4(o, files, wav, work, error)) return failed(error);
    }
    return 0;
}

// True for a frame rate of "60/1" (or any fraction equal to it).
bool isSixtyPerSecond(const std::string& rate) {
    long num = 0, den = 0;
    char tail = 0;
    return std::sscanf(rate.c_str(), "%ld/%ld%c", &num, &den, &tail) == 2 && den > 0 && num == 60 * den;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// --join: video parts made elsewhere (each a capture of part of the range)
// under the music of the whole range. The parts' streams are copied, not
// encoded again, so each must be what a capture of this command makes: its
// frame size, H.264 in yuv420p at 60 frames a second, and one time base.
int joinMade(const VideoOptions& o) {
    std::string error;
    if (!haveProgram("ffprobe"))
        return failed("--join needs ffprobe (Debian's ffmpeg package; scripts/install-deps.sh installs it)");
    struct stat output;
    bool outputExists = stat(o.mp4, &output) == 0;
    std::vector<struct stat> files;
    VideoStreamInfo first;
    long frames = 0;
    std::vector<VideoPart> parts;
    for (size_t i = 0; i < o.joinParts.size(); ++i) {
        const std::string& part = o.joinParts[i];
        struct stat file;
        if (stat(part.c_str(), &file) != 0) return failed("--join " + part + ": " + std::strerror(errno));
        for (size_t j = 0; j < i; ++j)
            if (sameFile(files[j], file))
                return failed("--join " + part + ": " +
                              (part == o.joinParts[j] ? "named twice" : "the same file as " + o.joinParts[j]) +
                              "; each part is joined once");
        if (outputExists && sameFile(output, file))
            return failed("--join " + part + ": the same file as --mp4 " + o.mp4 + ", which the join would replace");
        files.push_back(file);
        VideoStreamInfo info;
        if (!probeVideo(part, info, error)) return failed(error);
        std::vector<std::string> differs;
        if (info.width != o.width || info.height != o.height)
            differs.push_back("frames of " + std::to_string(info.width) + "x" + std::to_string(info.height) +
                              ", not " + std::to_string(o.width) + "x" + std::to_string(o.height) +
                              (o.sizeText ? " (--size)" : " (the default --size)"));
        if (info.codec != "h264") differs.push_back("codec " + info.codec + ", not h264");
        if (info.pixelFormat != "yuv420p") differs.push_back("pixel format " + info.pixelFormat + ", not yuv420p");
        if (!isSixtyPerSecond(info.frameRate)) differs.push_back("frame rate " + info.frameRate + ", not 60/1");
        if (i > 0 && info.timeBase != first.timeBase)
            differs.push_back("time base " + info.timeBase + ", not " + first.timeBase + " as " + o.joinParts[0] +
                              " has");
        if (!differs.empty()) {
            std::string what;
            for (const std::string& d : differs) what += (what.empty() ? "" : "; ") + d;
            return failed("--join " + part + ": " + what + " (parts are joined without encoding them again)");
        }
        if (i == 0) first = info;
        parts.push_back({part, info.frames});
        frames += info.frames;
    }
    long want = o.end - o.first;
    if (frames != want)
        return failed("the parts hold " + std::to_string(frames) + " frames; --frames " + std::to_string(o.first) +
                      ":" + std::to_string(o.end) + " needs " + std::to_string(want));
    WorkFolder work;
    if (!work.make(o.mp4, error)) return failed(error);
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string video = work.path() + "/video_" + std::to_string(i) + ".mp4";
        if (!copyVideoStream(parts[i].path, video, error)) return failed(error);
        parts[i].path = video;
    }
    std::vector<uint8_t> wav;
    std::atomic<bool> cancel{false};
    if (!musicOfFrames(o.first, o.end, wav, error, cancel)) return failed(error);
    if (o.wav && !writeFileReplacing(o.wav, wav.data(), wav.size(), &error)) return failed(error);
    if (!finishMp4(o, parts, wav, work.path(), error)) return failed(error);
    return 0;
}

#endif

int capture(const VideoOptions& o) {
    std::string error;
    if (!loadToolStream(o.stream, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
#ifndef _WIN32
    if (o.joining) return joinMade(o);
    if (o.partFd >= 0) return renderFrames(o, nullptr);
#endif
    if (o.outDir) {
        std::error_code ec;
        std::filesystem::create_directories(o.outDir, ec);
        if (ec) return failed(std::string(o.outDir) + ": " + ec.message());
    }
#ifdef _WIN32
    std::vector<uint8_t> wav;
    int rc = renderFrames(o, o.wav ? &wav : nullptr);
    if (rc != 0) return rc;
    if (!writeWavs(o, wav, error)) return failed(error);
    return 0;
#else
    WorkFolder work;
    if (o.mp4) {
        std::filesystem::path folder = std::filesystem::path(o.mp4).parent_path();
        std::error_code ec;
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
        if (ec) return failed(folder.string() + ": " + ec.message());
        if (!work.make(o.mp4, error)) return failed(error);
    }
    if (equalParts(o.first, o.end, o.jobs).size() > 1) return captureInParts(o, work.path());

    VideoOptions one = o;
    std::string part = work.path().empty() ? "" : work.path() + "/part.mp4";
    if (o.mp4) one.videoPart = part.c_str();
    std::vector<uint8_t> wav;
    int rc = renderFrames(one, o.wav || o.mp4 ? &wav : nullptr);
    if (rc != 0) return rc;
    if (!writeWavs(o, wav, error)) return failed(error);
    if (o.mp4 && !finishMp4(o, {{part, o.end - o.first}}, wav, work.path(), error)) return failed(error);
    return 0;
#endif
}

const char* const kUsage =
    "video [--stream STREAM] [--frames A:B] [--size WxH] [--exact] [--jobs N] [--wav FILE] "
    "[--mp4 FILE [--crf N] [--preset NAME]] [--verbose] [-o DIR]\n"
    "  fxtool video [--stream STREAM] [--frames A:B] [--wav FILE] --mp4 FILE --join PART.mp4...";

// Why PATH cannot take an output file ("" when it can: a plain file, or a
// name not taken), found before the first frame rather than after the last.
std::string outputProblem(const char* path) {
    std::error_code ec;
    std::filesystem::file_status st = std::filesystem::status(path, ec);
    switch (st.type()) {
    case std::filesystem::file_type::not_found:
    case std::filesystem::file_type::regular:
        return std::string();
    case std::filesystem::file_type::directory:
        return "a folder has that name";
    case std::filesystem::file_type::none:
    case std::filesystem::file_type::unknown:
        return ec ? ec.message() : "not a plain file";
    default:
        return "not a plain file (a device, a pipe or a socket has that name)";
    }
}

// The memory one rendering process needs beside its frame: the program,
// the streams and llvmpipe's threads; then per pixel of the frame its
// targets and copies (20.6 bytes measured at 3840x2160, 16.3 at 8192x8192)
// and, for an MP4, the encoder's frames (x264's look-ahead in 4:2:0).
constexpr double kProcessBytes = 512.0 * 1024 * 1024;
constexpr double kFrameBytesPerPixel = 24, kEncoderBytesPerPixel = 16;

// Bytes of memory available to new processes (MemAvailable); 0 if unknown.
double availableMemory() {
#ifdef _WIN32
    return 0;
#else
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "MemAvailable: %lf kB", &kb) == 1) break;
    std::fclose(f);
    return kb * 1024;
#endif
}

// Why frames of --size cannot be drawn here ("" when they can): beyond the
// device's largest target, or more memory for the processes than there is.
std::string sizeProblem(const VideoOptions& o) {
    gfx::CaptureSizeLimit limit;
    std::string error;
    if (!gfx::captureSizeLimit(limit, &error)) return std::string("no ") + gfx::kCaptureDeviceName + ": " + error;
    char text[512];
    if (o.width > limit.width || o.height > limit.height) {
        std::snprintf(text, sizeof text, "--size %dx%d: the %s draws frames up to %dx%d (%s)", o.width, o.height,
                      gfx::kCaptureDeviceName, limit.width, limit.height, limit.what.c_str());
        return text;
    }
    // The MP4's 4:2:0 pictures halve both sides: x264 refuses odd ones.
    if (o.mp4 && (o.width % 2 != 0 || o.height % 2 != 0)) {
        std::snprintf(text, sizeof text, "--size %dx%d: an MP4 (H.264 in 4:2:0) needs an even width and height",
                      o.width, o.height);
        return text;
    }
    // ffmpeg takes no raw picture with (w + 128)(h + 128) of INT_MAX / 8 or more.
    if (o.mp4 && (double(o.width) + 128) * (double(o.height) + 128) >= double(INT32_MAX / 8)) {
        std::snprintf(text, sizeof text,
                      "--size %dx%d: ffmpeg encodes no picture this large for --mp4 ((W + 128) x (H + 128) must "
                      "stay below %d; 16000x16000 fits)",
                      o.width, o.height, INT32_MAX / 8);
        return text;
    }
    double available = availableMemory();
    if (available <= 0) return std::string();
    long processes = std::min<long>(o.jobs, o.end - o.first);
    double pixels = double(o.width) * double(o.height);
    double each = kProcessBytes + pixels * (kFrameBytesPerPixel + (o.mp4 ? kEncoderBytesPerPixel : 0));
    if (each * double(processes) <= available) return std::string();
    const double gb = 1024.0 * 1024 * 1024;
    long fit = long(available / each);
    std::snprintf(text, sizeof text,
                  "--size %dx%d: %ld process%s would need about %.1f GB (%.1f GB each), and %.1f GB of memory "
                  "is available%s",
                  o.width, o.height, processes, processes == 1 ? "" : "es", each * double(processes) / gb, each / gb,
                  available / gb,
                  fit >= 1 ? (" (--jobs " + std::to_string(fit) + " fits)").c_str() : "");
    return text;
}

int usage() {
    std::fprintf(stderr, "usage: fxtool %s\n", kUsage);
    return 2;
}

bool readDevice(const char* text, ArgValue&, std::string& error) {
    return gfx::selectCaptureDevice(text, &error);
}

const ArgRow kArgs[] = {
    {.name = "--stream",
     .kind = ArgKind::Path,
     .value = "STREAM",
     .help = "the stream file (the embedded project without it)"},
    {.name = "--frames",
     .kind = ArgKind::Range,
     .value = "A:B",
     .help = "frames A to B - 1 (default 0:8100)",
     .min = 0,
     .max = kMaxFrames},
    {.name = "--size",
     .kind = ArgKind::Size,
     .value = "WxH",
     .help = "the frames' size in pixels (default 1280x720)",
     .min = 1,
     .max = kMaxSizeText},
    {.name = "--exact", .kind = ArgKind::Flag, .help = "draw the passes before A too"},
    {.name = "--jobs",
     .kind = ArgKind::Int,
     .value = "N",
     .help = "render in N processes side by side (default: half the usable CPUs)",
     .min = 1,
     .max = kMaxJobs,
     .wants = "a number of processes from {min} to {max}"},
    {.name = "--wav", .kind = ArgKind::Path, .value = "FILE", .help = "the music of the frames as a WAV file"},
    {.name = "--mp4", .kind = ArgKind::Path, .value = "FILE", .help = "an MP4 of the frames and their music"},
    {.name = "--crf",
     .kind = ArgKind::Int,
     .value = "N",
     .help = "the MP4's quality, 0 (lossless) to 51 (smallest; default 23)",
     .min = 0,
     .max = 51,
     .wants = "a quality from {min} (lossless) to {max} (smallest)"},
    {.name = "--preset",
     .kind = ArgKind::Choice,
     .value = "NAME",
     .help = "the MP4's x264 preset, ultrafast .. placebo (default veryfast)",
     .wants = "one of x264's presets ({choices})",
     .choices = kX264Presets},
    {.name = "--verbose", .kind = ArgKind::Flag, .help = "every line of a shader's messages"},
    {.name = "-o", .kind = ArgKind::Path, .value = "DIR", .help = "one PNG file per frame in DIR"},
    {.name = "--join",
     .kind = ArgKind::List,
     .value = "PART.mp4...",
     .help = "the MP4 of A:B from video parts made elsewhere (the last option)"},
    // Set by a parallel run for the processes it starts.
    {.name = "--part-fd", .kind = ArgKind::Int, .value = "FD", .min = 0, .max = 1 << 20},
    {.name = "--video-part", .kind = ArgKind::Path, .value = "FILE"},
    {.name = "--quiet-shaders", .kind = ArgKind::Flag},
    // Not in the usage: for comparing devices ("es": the WebGL2 device).
    {.name = "--device", .kind = ArgKind::Custom, .value = "NAME", .read = readDevice},
};

int cmdVideo(const Args& args) {
    VideoOptions o;
    o.stream = args["--stream"].text;
    if (args.has("--frames")) {
        o.first = long(args["--frames"].number);
        o.end = long(args["--frames"].second);
    }
    if (args.has("--size")) {
        o.width = int(args["--size"].number);
        o.height = int(args["--size"].second);
        o.sizeText = args["--size"].text;
    }
    o.exact = args.has("--exact");
    gVerbose = args.has("--verbose");
    if (args.has("--jobs")) o.jobs = int(args["--jobs"].number);
    if (args.has("--crf")) o.crf = int(args["--crf"].number);
    o.preset = args["--preset"].text;
    o.wav = args["--wav"].text;
    o.mp4 = args["--mp4"].text;
    o.outDir = args["-o"].text;
    o.joining = args.has("--join");
    o.joinParts.assign(args["--join"].list.begin(), args["--join"].list.end());
    if (args.has("--part-fd")) o.partFd = int(args["--part-fd"].number);
    o.videoPart = args["--video-part"].text;
    o.quietShaders = args.has("--quiet-shaders");
    if (args.has("--device")) o.device = args["--device"].text;
#ifdef _WIN32
    // fxtool.exe renders in its one process and writes PNG frames and WAVs;
    // parts of a range can still run side by side as separate commands.
    if (o.jobs > 1) {
        std::fprintf(stderr, "fxtool video: --jobs above 1 is not available in fxtool.exe (it renders in one "
                             "process); run parts of the range as separate commands with --frames A:B\n");
        return 2;
    }
    if (o.mp4 || o.joining || o.partFd >= 0 || o.videoPart || o.crf >= 0 || o.preset) {
        std::fprintf(stderr, "fxtool video: %s is not available in fxtool.exe; write PNG frames with -o DIR and "
                             "--wav FILE, and make the MP4 with the Linux fxtool or ffmpeg\n",
                     o.joining ? "--join" : o.mp4 ? "--mp4" : o.crf >= 0 ? "--crf" : o.preset ? "--preset"
                                                                                        : "the part protocol");
        return 2;
    }
#else
    signal(SIGPIPE, SIG_IGN);  // a dead ffmpeg is an error to report, not the end of this process
    if (o.partFd >= 0) {
        if (fcntl(o.partFd, F_SETFD, FD_CLOEXEC) != 0) {
            std::fprintf(stderr, "fxtool video: --part-fd %d is not an open file\n", o.partFd);
            return 2;
        }
        if (o.jobs > 1 || o.mp4 || o.wav || o.joining) {
            std::fprintf(stderr, "fxtool video: a part (--part-fd) takes no --jobs, --mp4, --wav or --join\n");
            return 2;
        }
    }
    if (o.joining) {
        if (!o.mp4 || o.joinParts.empty()) {
            std::fprintf(stderr, "fxtool video: --join needs --mp4 FILE and at least one part file after it\n");
            return 2;
        }
        if (o.outDir || o.exact || o.jobs > 0 || o.videoPart) {
            std::fprintf(stderr, "fxtool video: --join renders nothing: it takes no -o, --exact or --jobs\n");
            return 2;
        }
        if (o.crf >= 0 || o.preset) {
            std::fprintf(stderr, "fxtool video: --join copies the parts' video without encoding it again, so it "
                                 "takes no --crf or --preset: give them to the captures that make the parts\n");
            return 2;
        }
    } else if ((o.crf >= 0 || o.preset) && !o.mp4 && !o.videoPart) {
        std::fprintf(stderr, "fxtool video: --crf and --preset set the MP4's encoder: they need --mp4 FILE\n");
        return 2;
    }
    if ((o.mp4 || o.videoPart) && !haveProgram("ffmpeg")) {
        std::fprintf(stderr, "fxtool video: --mp4 needs ffmpeg, which is not installed (Debian's ffmpeg "
                             "package; scripts/install-deps.sh installs it); nothing rendered\n");
        return 1;
    }
#endif
    if (!o.outDir && !o.mp4 && !o.joining && !o.videoPart) return usage();
    for (const auto& [option, path] : {std::pair{"--mp4", o.mp4}, std::pair{"--wav", o.wav}}) {
        std::string problem = path ? outputProblem(path) : "";
        if (problem.empty()) continue;
        std::fprintf(stderr, "fxtool video: %s %s: %s; nothing rendered\n", option, path, problem.c_str());
        return 1;
    }
    if (o.jobs == 0) o.jobs = defaultJobs();
    // Checked once, by the run that starts any parts, before anything renders.
    if (!o.joining && o.partFd < 0 && o.sizeText) {
        std::string problem = sizeProblem(o);
        if (!problem.empty()) {
            std::fprintf(stderr, "fxtool video: %s; nothing rendered\n", problem.c_str());
            return 2;
        }
    }
    return capture(o);
}

RegisterToolCommand reg({"video", kUsage,
                         "Runs the capture schedule on a headless device (OpenGL; Direct3D 11 on\n"
                         "Windows) and writes the back buffer after steady pass k as\n"
                         "DIR/frame_KKKKK.png for every video frame k from A to B - 1 (default\n"
                         "0:8100; --size default 1280x720, refused before the first frame beyond\n"
                         "the device's largest target or the memory there is). Passes before A\n"
                         "run with drawing suppressed (all other state advances); --exact draws\n"
                         "them too. --wav writes the music heard while those frames show (blocks A\n"
                         "to B - 1) as a 44.1 kHz 16-bit stereo WAV; --mp4 writes an MP4 of frames\n"
                         "and music (H.264 and AAC, through ffmpeg, which must be installed; -o is\n"
                         "then optional; --crf N, 0 to 51, default 23, and --preset NAME, one of\n"
                         "x264's ultrafast .. placebo, default veryfast, set its encoder: a higher\n"
                         "CRF makes a smaller file). --jobs N renders the range in N processes\n"
                         "side by side (default: half the usable CPUs; 1 on Windows), each a\n"
                         "contiguous part that seeks to its start as above: the same frames as\n"
                         "one process makes.\n"
                         "--join makes the MP4 of A:B from video parts made elsewhere (each an\n"
                         "--mp4 of its own part of A:B at this --size, given in frame order) and\n"
                         "the music; parts of another size, codec or frame rate are refused.\n"
                         "Shader failures go to stderr with the compiler's first line; --verbose\n"
                         "prints all of its messages. Progress (frames done, the rate, the time\n"
                         "left, the total time at the end) is a bar on a terminal, and a plain line\n"
                         "every 10 s where stderr is a file or a pipe.\n",
                         kArgs, cmdVideo});

}  // namespace
