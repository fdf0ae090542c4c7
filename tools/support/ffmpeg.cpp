#include "tools/support/ffmpeg.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "text/interrupt.h"
#include "text/write_file.h"

namespace {

// A name quoted for ffmpeg's concat list (as a shell would quote it).
std::string concatQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// Why a program failed, from its wait status (-1: errno's reason).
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

// The executable NAME on PATH, or "".
std::string findProgram(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::string();
    std::string dirs = path;
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t colon = dirs.find(':', at);
        if (colon == std::string::npos) colon = dirs.size();
        std::string dir = dirs.substr(at, colon - at);
        std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name;
        struct stat st;
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return file;
        at = colon + 1;
    }
    return std::string();
}

// A program this process started and waits for.
struct Program {
    pid_t pid = -1;
    int registered = -1;  // with the stop's cleanup, which kills it first
};

// Starts args[0] (found on PATH) with these arguments, its stdin from `in`
// and its stdout and stderr to `out` (-1: this process's own); false with
// errno. Not through the shell, and not as system() does it, which ignores
// SIGINT while it waits: a stop reaches this process as it would without
// the program, and kills the program first (its output is the stop's to
// remove). The program is killed too when this process ends before it (a
// SIGKILL), so no ffmpeg outlives its run.
bool startProgram(const std::vector<std::string>& args, int in, int out, Program& p) {
    std::string program = findProgram(args[0].c_str());
    if (program.empty()) {
        errno = ENOENT;
        return false;
    }
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    // No signal between fork and exec runs this process's handlers in the
    // child (they would remove this process's files), and none comes before
    // the child is registered.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            struct sigaction now;
            if (sigaction(sig, nullptr, &now) == 0 && (sig == SIGPIPE || now.sa_handler != SIG_IGN))
                sigaction(sig, &byDefault, nullptr);
        }
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        if (in >= 0 && dup2(in, 0) < 0) _exit(127);
        if (out >= 0 && (dup2(out, 1) < 0 || dup2(out, 2) < 0)) _exit(127);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int forkError = errno;
    if (pid > 0) {
        p.pid = pid;
        p.registered = rememberProcessForInterrupt(pid);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = forkError;
    return pid > 0;
}

// Its wait status, or -1 with errno.
int waitProgram(Program& p) {
    if (p.pid <= 0) return -1;
    // Waited for without reaping, so that a stop until then still has the
    // pid of this program (never of another one that got the number).
    siginfo_t info;
    while (waitid(P_PID, id_t(p.pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    forgetProcessForInterrupt(p.registered);
    p.registered = -1;
    int status = 0;
    pid_t pid = p.pid;
    p.pid = -1;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

// Runs a program and waits for it: its wait status, or -1 with errno. What
// it writes to stdout and stderr is collected in `output`.
int runProgram(const std::vector<std::string>& args, std::string& output) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    Program p;
    bool started = startProgram(args, -1, out[1], p);
    int startError = errno;
    close(out[1]);
    if (started) {
        char buf[4096];
        for (;;) {
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            output.append(buf, size_t(n));
        }
    }
    close(out[0]);
    if (!started) {
        errno = startError;
        return -1;
    }
    return waitProgram(p);
}

// The first line of a program's messages, for an error.
std::string firstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

bool haveProgram(const char* name) { return !findProgram(name).empty(); }

bool startVideoPart(VideoPartEncoder& e, const std::string& path, int width, int height,
                    const EncoderSettings& settings, std::string& error) {
    // The settings every part shares, so that the parts join without encoding
    // them again: H.264 in 4:2:0 at x264's default quality (CRF 23) unless
    // --crf, 60 frames a second. No B-frames: with them a part's first decoding time
    // depends on what x264 chose for its first frames, and parts that chose
    // differently do not join into one steady clock. Without them, and at
    // the fastest preset that keeps the file as small, the encoder takes
    // about 0.03 s of one core a 1280x720 frame (0.12 s at the defaults),
    // against 0.5 to 1 s for the frame's rendering: one thread keeps up, and
    // holds a third of the memory x264's own threads would (0.12 GB).
    int frames[2];
    if (pipe2(frames, O_CLOEXEC) != 0) {
        error = "cannot start ffmpeg: " + std::string(std::strerror(errno));
        return false;
    }
    // --crf and --preset change only their own settings: the defaults give
    // the command line (and the bytes) of before.
    std::vector<std::string> args = {"ffmpeg", "-loglevel", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt",
                                     "rgba", "-s", std::to_string(width) + "x" + std::to_string(height),
                                     "-framerate", "60", "-i", "-", "-an", "-c:v", "libx264", "-preset",
                                     settings.preset.empty() ? "veryfast" : settings.preset};
    if (settings.crf >= 0) args.insert(args.end(), {"-crf", std::to_string(settings.crf)});
    args.insert(args.end(), {"-bf", "0", "-threads", "1", "-pix_fmt", "yuv420p", absolute(path)});
    Program p;
    bool started = startProgram(args, frames[0], -1, p);
    int startError = errno;
    close(frames[0]);
    if (!started) {
        close(frames[1]);
        error = "cannot start ffmpeg: " + std::string(std::strerror(startError));
        return false;
    }
    e.fd = frames[1];
    e.pid = p.pid;
    e.registered = p.registered;
    e.path = path;
    e.frameBytes = size_t(width) * size_t(height) * 4;
    return true;
}

bool encodeFrame(VideoPartEncoder& e, const uint8_t* rgba, std::string& error) {
    for (size_t done = 0; done < e.frameBytes;) {
        ssize_t n = write(e.fd, rgba + done, e.frameBytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "ffmpeg stopped taking frames for " + e.path;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool finishVideoPart(VideoPartEncoder& e, std::string& error) {
    if (e.pid <= 0) return true;
    close(e.fd);
    e.fd = -1;
    Program p;
    p.pid = e.pid;
    p.registered = e.registered;
    e.pid = -1;
    e.registered = -1;
    int status = waitProgram(p);
    if (status == 0) return true;
    error = "ffmpeg failed encoding " + e.path + " (" + exitReason(status) + ")";
    return false;
}

bool probeVideo(const std::string& path, VideoStreamInfo& info, std::string& error) {
    std::string out;
    int status = runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                             "stream=codec_name,width,height,pix_fmt,r_frame_rate,time_base,nb_read_packets", "-of",
                             "default=noprint_wrappers=1", "-i", path},
                            out);
    info = VideoStreamInfo();
    bool haveStream = false, haveFrames = false;
    std::string messages;
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        if (nl == std::string::npos) nl = out.size();
        std::string line = out.substr(at, nl - at);
        at = nl + 1;
        size_t eq = line.find('=');
        std::string key = eq == std::string::npos ? "" : line.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
        if (key == "codec_name") {
            info.codec = value;
            haveStream = true;
        } else if (key == "width") {
            info.width = std::atoi(value.c_str());
        } else if (key == "height") {
            info.height = std::atoi(value.c_str());
        } else if (key == "pix_fmt") {
            info.pixelFormat = value;
        } else if (key == "r_frame_rate") {
            info.frameRate = value;
        } else if (key == "time_base") {
            info.timeBase = value;
        } else if (key == "nb_read_packets") {
            char* end = nullptr;
            info.frames = std::strtol(value.c_str(), &end, 10);
            haveFrames = !value.empty() && *end == 0;
        } else if (messages.empty() && !line.empty()) {
            messages = line;
        }
    }
    if (status == 0 && haveStream && haveFrames) return true;
    if (status == -1) error = "cannot run ffprobe: " + std::string(std::strerror(errno));
    else error = path + ": no video stream ffprobe can read" + (messages.empty() ? "" : " (" + messages + ")");
    return false;
}

bool copyVideoStream(const std::string& in, const std::string& out, std::string& error) {
    std::string messages;
    int status = runProgram({"ffmpeg", "-loglevel", "error", "-nostdin", "-y", "-i", in, "-map", "0:v:0", "-c",
                             "copy", absolute(out)},
                            messages);
    if (status == 0) return true;
    error = "ffmpeg failed copying the video of " + in + " (" + exitReason(status) + ")";
    if (!messages.empty()) error += ": " + firstLine(messages);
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
        list += "file " + concatQuoted(absolute(part.path)) + "\n" + duration;
    }
    std::string listPath = absolute(work + "/parts.txt");
    std::string joined = absolute(work + "/joined.mp4");
    if (!writeFileReplacing(listPath, list.data(), list.size(), &error)) return false;
    std::string messages;
    int status = runProgram({"ffmpeg", "-loglevel", "error", "-nostdin", "-y", "-f", "concat", "-safe", "0", "-i",
                             listPath, "-i", wav, "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac",
                             "-shortest", joined},
                            messages);
    if (status != 0) {
        error = "ffmpeg failed joining the parts (" + exitReason(status) + ")";
        if (!messages.empty()) error += ": " + firstLine(messages);
        return false;
    }
    // The work folder is beside `out`, on its file system: one rename.
    if (std::rename(joined.c_str(), out.c_str()) != 0) {
        error = out + ": cannot write: " + std::strerror(errno);
        return false;
    }
    return true;
}

namespace {

// ".NAME.parts-" and mkdtemp's six letters or digits.
bool isWorkFolderName(const char* name, const std::string& prefix) {
    size_t n = std::strlen(name);
    if (n != prefix.size() + 6 || std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
    for (size_t i = prefix.size(); i < n; ++i) {
        char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// The files of the folder open as `fd` (one level: a folder in it stays).
void removeEntries(int fd) {
    int copy = dup(fd);
    if (copy < 0) return;
    DIR* d = fdopendir(copy);
    if (!d) {
        close(copy);
        return;
    }
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        unlinkat(fd, e->d_name, 0);
    }
    closedir(d);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

struct OutputNames {
    std::string dir;     // the output's folder
    std::string prefix;  // ".NAME.parts-"
};

OutputNames outputNames(const std::string& output) {
    std::filesystem::path p(output);
    std::filesystem::path dir = p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path();
    std::string prefix = ".";  // (appended: GCC 12 warns of "." + string falsely)
    prefix += p.filename().string();
    prefix += ".parts-";
    return {absolute(dir.string()), prefix};
}

}  // namespace

int sweepWorkFolders(const std::string& output) {
    OutputNames names = outputNames(output);
    DIR* d = opendir(names.dir.c_str());
    if (!d) return 0;
    int dirFd = dirfd(d);
    int removed = 0;
    while (dirent* e = readdir(d)) {
        if (!isWorkFolderName(e->d_name, names.prefix)) continue;
        int fd = openat(dirFd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // Held: its run (or a process it started) is still going.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat held, named;
            if (fstat(fd, &held) == 0 && fstatat(dirFd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                sameFile(held, named)) {
                removeEntries(fd);
                if (unlinkat(dirFd, e->d_name, AT_REMOVEDIR) == 0) ++removed;
            }
        }
        close(fd);
    }
    closedir(d);
    return removed;
}

bool WorkFolder::make(const std::string& output, std::string& error) {
    remove();
    sweepWorkFolders(output);
    OutputNames names = outputNames(output);
    std::string pattern = names.dir + "/" + names.prefix + "XXXXXX";
    // Another run's sweep may take a new folder between mkdtemp and the
    // lock (it is not locked yet): then it is gone, and a new one is made.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::vector<char> made(pattern.begin(), pattern.end());
        made.push_back(0);
        if (!mkdtemp(made.data())) {
            error = pattern.substr(0, pattern.size() - 6) + "...: cannot make a work folder: " + std::strerror(errno);
            return false;
        }
        // Not O_CLOEXEC: the processes this run starts hold the lock too.
        int fd = open(made.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (fd < 0) {
            if (errno == ENOENT) continue;
            error = std::string(made.data()) + ": cannot open the work folder: " + std::strerror(errno);
            rmdir(made.data());
            return false;
        }
        int locked;
        while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat held, named;
        if (locked == 0 && fstat(fd, &held) == 0 && lstat(made.data(), &named) == 0 && sameFile(held, named)) {
            path_ = made.data();
            fd_ = fd;
            registered_ = rememberForInterrupt(path_.c_str(), true);
            return true;
        }
        int reason = errno;
        close(fd);
        if (locked != 0) {
            error = std::string(made.data()) + ": cannot lock the work folder: " + std::strerror(reason);
            rmdir(made.data());
            return false;
        }
    }
    error = pattern.substr(0, pattern.size() - 6) + "...: cannot make a work folder: each new one was removed at once";
    return false;
}

void WorkFolder::remove() {
    if (path_.empty()) return;
    removeEntries(fd_);
    rmdir(path_.c_str());
    forgetForInterrupt(registered_);
    close(fd_);
    path_.clear();
    fd_ = -1;
    registered_ = -1;
}
