// MP4 files through Debian's ffmpeg, run as a separate program: video parts
// encoded from raw frames on a pipe, then joined without encoding them again
// and given the music, encoded once. POSIX only (fxtool.exe has no MP4).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// True when PATH holds an executable of this name.
bool haveProgram(const char* name);

// One H.264 video part (no sound) encoded as its frames arrive, by an
// ffmpeg that a stop kills before the part is removed.
struct VideoPartEncoder {
    int fd = -1;  // ffmpeg's stdin
    int pid = -1;
    int registered = -1;
    std::string path;
    size_t frameBytes = 0;
    bool running() const { return pid > 0; }
};
// x264's settings for every part of a capture alike (parts that differ
// would still join, but the file would change its quality midway). The
// defaults are what an MP4 has always been made with.
struct EncoderSettings {
    int crf = -1;        // 0 .. 51; -1: x264's default (23)
    std::string preset;  // one of x264's (ultrafast .. placebo); "": veryfast
};
bool startVideoPart(VideoPartEncoder& e, const std::string& path, int width, int height,
                    const EncoderSettings& settings, std::string& error);
// rgba: width x height pixels, top row first.
bool encodeFrame(VideoPartEncoder& e, const uint8_t* rgba, std::string& error);
// Waits for ffmpeg to write the whole part.
bool finishVideoPart(VideoPartEncoder& e, std::string& error);

// What ffprobe says of a file's first video stream; its frames are counted
// from its packets (nothing is decoded).
struct VideoStreamInfo {
    std::string codec;        // "h264"
    std::string pixelFormat;  // "yuv420p"
    std::string frameRate;    // "60/1"
    std::string timeBase;     // "1/15360"
    int width = 0, height = 0;
    long frames = 0;
};
// One ffprobe run; false with the reason when it finds no video stream.
bool probeVideo(const std::string& path, VideoStreamInfo& info, std::string& error);

// A finished video part: its file and how many frames it holds.
struct VideoPart {
    std::string path;
    long frames;
};

// The video stream of `in` alone, copied into `out` (a part made elsewhere
// may carry sound, whose own start would shift the join).
bool copyVideoStream(const std::string& in, const std::string& out, std::string& error);

// The parts' video streams one after the other, copied, with the WAV under
// them as AAC. ffmpeg writes into `work`, a folder beside `out` (the work
// folder below), and the finished file is renamed onto `out`: it appears
// whole or not at all.
bool joinMp4(const std::vector<VideoPart>& parts, const std::string& wav, const std::string& work,
             const std::string& out, std::string& error);

// A flat folder beside an output for its parts and ffmpeg's own files,
// hidden and named after the output (".NAME.parts-XXXXXX"), removed with
// its files when this ends or a stop (SIGINT, SIGTERM, SIGHUP) ends the
// process. Its owner holds an exclusive flock on it for the run's life
// (the descriptor is left open to child processes, which keep the lock
// while they still write there), so a folder whose lock can be taken is a
// leftover of a run that was killed: making a new one removes those first.
class WorkFolder {
public:
    WorkFolder() = default;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder() { remove(); }

    // Sweeps the leftovers of OUTPUT's earlier runs, then makes and locks a
    // new folder; false with the reason.
    bool make(const std::string& output, std::string& error);
    // Its files and itself; the lock is then let go.
    void remove();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    int registered_ = -1;
};

// The leftover work folders of OUTPUT (".NAME.parts-XXXXXX" beside it)
// whose owners have ended, removed; the count removed.
int sweepWorkFolders(const std::string& output);
