#include "tools/support/ffmpeg.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/text/write_file.h"

namespace {

std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// Why a program run through the shell failed, from pclose's or system's status.
std::string exitReason(int status) {
    if (status == -1) return std::strerror(errno);
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

std::string absolute(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.string();
}

}  // namespace

bool haveProgram(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t colon = dirs.find(':', at);
        if (colon == std::string::npos) colon = dirs.size();
        std::string dir = dirs.substr(at, colon - at);
        std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name;
        struct stat st;
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return true;
        at = colon + 1;
    }
    return false;
}

bool startVideoPart(VideoPartEncoder& e, const std::string& path, int width, int height, std::string& error) {
    // The settings every part shares, so that the parts join without encoding
    // them again: H.264 in 4:2:0 at x264's default quality (CRF 23), 60
    // frames a second. No B-frames: with them a part's first decoding time
    // depends on what x264 chose for its first frames, and parts that chose
    // differently do not join into one steady clock. Without them, and at
    // the fastest preset that keeps the file as small, the encoder takes
    // about 0.03 s of one core a 1280x720 frame (0.12 s at the defaults),
    // against 0.5 to 1 s for the frame's rendering: one thread keeps up, and
    // holds a third of the memory x264's own threads would (0.12 GB).
    std::string cmd = "ffmpeg -loglevel error -nostdin -y -f rawvideo -pix_fmt rgba -s " + std::to_string(width) +
                      "x" + std::to_string(height) +
                      " -framerate 60 -i - -an -c:v libx264 -preset veryfast -bf 0 -threads 1 -pix_fmt yuv420p " +
                      shellQuoted(path);
    e.pipe = popen(cmd.c_str(), "w");
    if (!e.pipe) {
        error = "cannot start ffmpeg: " + std::string(std::strerror(errno));
        return false;
    }
    e.path = path;
    e.frameBytes = size_t(width) * size_t(height) * 4;
    return true;
}

bool encodeFrame(VideoPartEncoder& e, const uint8_t* rgba, std::string& error) {
    if (std::fwrite(rgba, 1, e.frameBytes, e.pipe) == e.frameBytes) return true;
    error = "ffmpeg stopped taking frames for " + e.path;
    return false;
}

bool finishVideoPart(VideoPartEncoder& e, std::string& error) {
    if (!e.pipe) return true;
    int status = pclose(e.pipe);
    e.pipe = nullptr;
    if (status == 0) return true;
    error = "ffmpeg failed encoding " + e.path + " (" + exitReason(status) + ")";
    return false;
}

long videoFrameCount(const std::string& path, std::string& error) {
    std::string cmd = "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets "
                      "-of csv=p=0 " + shellQuoted(path) + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        error = "cannot start ffprobe: " + std::string(std::strerror(errno));
        return -1;
    }
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    char* end = nullptr;
    long frames = std::strtol(out.c_str(), &end, 10);
    if (status != 0 || out.empty() || *end != 0) {
        error = path + ": no video stream ffprobe can read" + (out.empty() ? "" : " (" + out + ")");
        return -1;
    }
    return frames;
}

bool copyVideoStream(const std::string& in, const std::string& out, std::string& error) {
    std::string cmd = "ffmpeg -loglevel error -nostdin -y -i " + shellQuoted(in) + " -map 0:v:0 -c copy " +
                      shellQuoted(out);
    int status = std::system(cmd.c_str());
    if (status == 0) return true;
    error = "ffmpeg failed copying the video of " + in + " (" + exitReason(status) + ")";
    return false;
}

bool joinMp4(const std::vector<VideoPart>& parts, const std::string& wav, const std::string& work,
             const std::string& out, std::string& error) {
    // ffmpeg's concat list: one line per part, quoted its way, with the
    // part's length. Left to itself the join takes a part's length from its
    // container, a little longer than its frames, and the frame times
    // stumble at every join. A length in microseconds is the difference of
    // the rounded times of its ends, so the rounding never adds up.
    std::string list;
    long frames = 0;
    for (const VideoPart& part : parts) {
        long long from = (frames * 1000000LL + 30) / 60;
        frames += part.frames;
        long long to = (frames * 1000000LL + 30) / 60;
        char duration[64];
        std::snprintf(duration, sizeof duration, "duration %lld.%06lld\n", (to - from) / 1000000, (to - from) % 1000000);
        list += "file " + shellQuoted(absolute(part.path)) + "\n" + duration;
    }
    std::string listPath = work + "/parts.txt";
    std::string joined = work + "/joined.mp4";
    if (!writeFileReplacing(listPath, list.data(), list.size(), &error)) return false;
    std::string cmd = "ffmpeg -loglevel error -nostdin -y -f concat -safe 0 -i " + shellQuoted(listPath) + " -i " +
                      shellQuoted(wav) + " -map 0:v:0 -map 1:a:0 -c:v copy -c:a aac -shortest " + shellQuoted(joined);
    int status = std::system(cmd.c_str());
    if (status != 0) {
        error = "ffmpeg failed joining the parts (" + exitReason(status) + "): " + cmd;
        return false;
    }
    std::ifstream in(joined, std::ios::binary);
    std::vector<char> bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        error = joined + ": cannot read what ffmpeg wrote";
        return false;
    }
    return writeFileReplacing(out, bytes.data(), bytes.size(), &error);
}

std::string makeWorkFolder(const std::string& path, std::string& error) {
    std::filesystem::path p(path);
    std::filesystem::path dir = p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path();
    std::string name = ".";
    name += p.filename().string();
    name += ".parts-XXXXXX";
    std::string pattern = (dir / name).string();
    std::vector<char> made(pattern.begin(), pattern.end());
    made.push_back(0);
    if (!mkdtemp(made.data())) {
        error = pattern.substr(0, pattern.size() - 6) + "...: cannot make a work folder: " + std::strerror(errno);
        return std::string();
    }
    return std::string(made.data());
}
