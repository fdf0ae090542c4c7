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

// One H.264 video part (no sound) encoded as its frames arrive.
struct VideoPartEncoder {
    FILE* pipe = nullptr;
    std::string path;
    size_t frameBytes = 0;
};
bool startVideoPart(VideoPartEncoder& e, const std::string& path, int width, int height, std::string& error);
// rgba: width x height pixels, top row first.
bool encodeFrame(VideoPartEncoder& e, const uint8_t* rgba, std::string& error);
// Waits for ffmpeg to write the whole part.
bool finishVideoPart(VideoPartEncoder& e, std::string& error);

// The number of video frames in a file (its packets: nothing is decoded), or
// -1 with the reason.
long videoFrameCount(const std::string& path, std::string& error);

// A finished video part: its file and how many frames it holds.
struct VideoPart {
    std::string path;
    long frames;
};

// The video stream of `in` alone, copied into `out` (a part made elsewhere
// may carry sound, whose own start would shift the join).
bool copyVideoStream(const std::string& in, const std::string& out, std::string& error);

// The parts' video streams one after the other, copied, with the WAV under
// them as AAC, written to `out` through the tools' replacing write. `work`
// is a folder for ffmpeg's own output before it takes its place.
bool joinMp4(const std::vector<VideoPart>& parts, const std::string& wav, const std::string& work,
             const std::string& out, std::string& error);

// A new empty folder beside `path` (hidden, named after it), or "" with the reason.
std::string makeWorkFolder(const std::string& path, std::string& error);
