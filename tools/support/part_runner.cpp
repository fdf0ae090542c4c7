#include "tools/support/part_runner.h"
#include "tools/support/progress.h"
#include "text/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

// Multiplying before dividing makes each part end exactly where the next begins: 0 to 10 in three
// parts gives 0:3, 3:6 and 6:10. There are never more parts than frames, and an empty range still
// gives one empty part.
std::vector<FramePart> equalParts(long first, long end, int count) {
    long total = end - first;
    if (count > total) count = int(total);
    if (count < 1) count = 1;
    std::vector<FramePart> parts;
    for (int i = 0; i < count; ++i)
        parts.push_back({first + total * i / count, first + total * (i + 1) / count});
    return parts;
}

long balancedSplit(long next, long end, double secondsPerFrame, double startSeconds, double minGainSeconds) {
    // Returning end means "do not split". Written this way, the test also catches a NaN.
    if (!(secondsPerFrame > 0)) return end;
    // The part keeps next .. m - 1, the new process takes m .. end - 1 after
    // its start: equal when (m - next) r = start + (end - m) r.
    double m = 0.5 * double(next + end) + 0.5 * startSeconds / secondsPerFrame;
    // For next 100, end 400, 0.5 s a frame and 3.48 s to start, m is 253.48, so the new process
    // would begin at 254.
    long split = long(std::ceil(m));
    // Two frames of margin: the part may be in its next frame already.
    if (split < next + 2) split = next + 2;
    // The gain is the rendering time of the frames moved: at 0.5 s a frame and a minimum of 10 s,
    // at least 20 must move.
    if (split >= end || double(end - split) * secondsPerFrame < minGainSeconds) return end;
    return split;
}

// Takes in whatever requests have arrived without waiting, and returns the end to render up to. An
// incomplete line stays in pending until the next call.
long PartLink::endBefore(long next, long end) {
    char buf[256];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) pending.append(buf, size_t(n));
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        long asked = 0;
        if (std::sscanf(line.c_str(), "end %ld", &asked) == 1) {
            // The end only moves down, and not below next: with next 50 and end 100, a request for
            // 40 gives 50.
            if (asked < end) end = asked < next ? next : asked;
            // The reply carries the end really adopted, even when unchanged, because the runner
            // waits for it before it asks again.
            std::string reply = "end " + std::to_string(end) + "\n";
            send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }
    return end;
}

// Frames must be reported in order without gaps, since the runner ignores a number other than the
// one it expects.
void PartLink::frameDone(long k) {
    std::string line = "frame " + std::to_string(k) + "\n";
    send(fd, line.data(), line.size(), MSG_NOSIGNAL);
}

namespace {

using Clock = std::chrono::steady_clock;

// Ctrl-C or a stop while the parts run: the parts (in process groups of
// their own, so the terminal's signal does not reach them) are stopped, and
// then the process ends as the stop would have ended it (what is registered
// for removal removed, one line, 128 + the signal).
volatile sig_atomic_t gInterrupted = 0;
// Only stores the signal number; the loop in run does the stopping, outside the handler.
void onInterrupt(int sig) { gInterrupted = sig; }

struct Running {
    FramePart part;
    long next;  // the first frame not yet reported
    pid_t pid = -1;
    int fd = -1;
    std::string pending;
    // The process's stderr, passed on line by line, so that a message
    // never lands on the progress bar's line.
    int errFd = -1;
    std::string errPending;
    Clock::time_point started, firstFrame, lastFrame, ended;
    long reported = 0;
    bool exited = false;
    int status = 0;
    long askedEnd = -1;  // an "end" sent and not yet answered
};

// What a process needs before its first frame: its start-up (the shaders)
// and the seek, whose cost is mostly the music of the frames it passes.
double startEstimate(long start) { return 3.0 + 0.0012 * double(start); }

std::string describe(int status) {
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

class Runner {
public:
    explicit Runner(const PartRun& run) : run_(run) {}

    bool run(std::vector<FramePart>& parts, std::string& error) {
        signal(SIGPIPE, SIG_IGN);
        gInterrupted = 0;
        struct Handlers {
            struct sigaction before[3];
            const int signals[3] = {SIGINT, SIGTERM, SIGHUP};
            Handlers() {
                struct sigaction stop = {};
                stop.sa_handler = onInterrupt;
                sigemptyset(&stop.sa_mask);
                // A signal the process was started ignoring stays ignored.
                for (int i = 0; i < 3; ++i)
                    if (sigaction(signals[i], nullptr, &before[i]) == 0 && before[i].sa_handler != SIG_IGN)
                        sigaction(signals[i], &stop, nullptr);
            }
            // A stop that came after the loop last looked is not lost: the
            // handlers go back with the signals held, and then it is acted
            // on here or reaches the handler put back.
            ~Handlers() {
                sigset_t stops, mask;
                sigemptyset(&stops);
                for (int sig : signals) sigaddset(&stops, sig);
                pthread_sigmask(SIG_BLOCK, &stops, &mask);
                for (int i = 0; i < 3; ++i) sigaction(signals[i], &before[i], nullptr);
                if (gInterrupted) exitAsInterrupted(gInterrupted);
                pthread_sigmask(SIG_SETMASK, &mask, nullptr);
            }
        } handlers;
        for (const FramePart& p : equalParts(run_.first, run_.end, run_.jobs))
            if (!spawn(p, error)) return stopAll();
        long total = run_.end - run_.first;
        Progress progress("frames", total);
        progress.update(0);
        while (!allFinished()) {
            std::vector<pollfd> fds;
            for (const Running& r : running_) {
                if (r.fd >= 0) fds.push_back({r.fd, POLLIN, 0});
                if (r.errFd >= 0) fds.push_back({r.errFd, POLLIN, 0});
            }
            poll(fds.data(), nfds_t(fds.size()), 100);
            if (gInterrupted) {
                int sig = gInterrupted;
                stopAll();
                exitAsInterrupted(sig);
            }
            for (Running& r : running_) {
                read(r);
                relay(r, false);
            }
            for (Running& r : running_)
                if (!reap(r, error)) return stopAll();
            if (!steal(error)) return stopAll();
            long done = 0;
            for (const Running& r : running_) done += r.reported;
            if (done < total) progress.update(done);
        }
        progress.update(total);
        if (run_.report) {
            std::vector<const Running*> order;
            for (const Running& r : running_) order.push_back(&r);
            std::sort(order.begin(), order.end(), [](auto a, auto b) { return a->part.start < b->part.start; });
            for (const Running* r : order) {
                double start = std::chrono::duration<double>(r->firstFrame - r->started).count();
                double perFrame = r->reported > 1
                    ? std::chrono::duration<double>(r->lastFrame - r->firstFrame).count() / double(r->reported - 1) : 0;
                double all = std::chrono::duration<double>(r->ended - r->started).count();
                std::fprintf(stderr, "part %ld:%ld: %.1f s to its first frame, %.3f s a frame, %.1f s in all\n",
                             r->part.start, r->part.end, start, perFrame, all);
            }
        }
        parts.clear();
        for (const Running& r : running_) parts.push_back(r.part);
        std::sort(parts.begin(), parts.end(), [](const FramePart& a, const FramePart& b) { return a.start < b.start; });
        return true;
    }

private:
    const PartRun& run_;
    std::vector<Running> running_;

    bool allFinished() const {
        for (const Running& r : running_)
            if (!r.exited) return false;
        return true;
    }

    int busy() const {
        int n = 0;
        for (const Running& r : running_) n += !r.exited;
        return n;
    }

    bool spawn(const FramePart& p, std::string& error) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
            error = std::string("cannot make a socket for a part: ") + std::strerror(errno);
            return false;
        }
        int err[2];
        if (pipe2(err, O_CLOEXEC) != 0) {
            error = std::string("cannot make a pipe for a part: ") + std::strerror(errno);
            close(sv[0]);
            close(sv[1]);
            return false;
        }
        // Everything the child needs is made before fork: after it, only
        // calls that are safe in a copy of a threaded process.
        // The socket keeps its number in the child: a dup2 onto a fixed one
        // could close a descriptor the child is meant to inherit (the work
        // folder's lock).
        const int childFd = sv[1];
        std::vector<std::string> args = {"fxtool", "video"};
        args.insert(args.end(), run_.args.begin(), run_.args.end());
        if (!running_.empty()) args.insert(args.end(), run_.quietArgs.begin(), run_.quietArgs.end());
        args.push_back("--frames");
        args.push_back(std::to_string(p.start) + ":" + std::to_string(p.end));
        args.push_back("--part-fd");
        args.push_back(std::to_string(childFd));
        if (!run_.videoPartPattern.empty()) {
            char name[4096];
            std::snprintf(name, sizeof name, run_.videoPartPattern.c_str(), p.start);
            args.push_back("--video-part");
            args.push_back(name);
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        env.insert(env.end(), run_.env.begin(), run_.env.end());
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t parent = getpid();

        pid_t pid = fork();
        if (pid < 0) {
            error = std::string("cannot start a process: ") + std::strerror(errno);
            close(sv[0]);
            close(sv[1]);
            close(err[0]);
            close(err[1]);
            return false;
        }
        if (pid == 0) {
            // A part outlives no run: it ends with the process that started it.
            // Its own process group, so that stopping it stops its ffmpeg too.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            setpgid(0, 0);
            if (fcntl(childFd, F_SETFD, 0) != 0 || dup2(err[1], 2) < 0) _exit(127);
            signal(SIGPIPE, SIG_DFL);
            execve("/proc/self/exe", argv.data(), envp.data());
            _exit(127);
        }
        close(sv[1]);
        close(err[1]);
        fcntl(err[0], F_SETFL, fcntl(err[0], F_GETFL) | O_NONBLOCK);
        setpgid(pid, pid);  // (also here, so that a stop right after the start reaches the group)
        Running r;
        r.part = p;
        r.next = p.start;
        r.pid = pid;
        r.fd = sv[0];
        r.errFd = err[0];
        r.started = Clock::now();
        running_.push_back(r);
        return true;
    }

    void read(Running& r) {
        if (r.fd < 0) return;
        char buf[4096];
        ssize_t n;
        while ((n = recv(r.fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) r.pending.append(buf, size_t(n));
        // Zero is end of file; a negative result mostly means nothing is waiting. Lines already
        // received are still handled below.
        if (n == 0) {
            close(r.fd);
            r.fd = -1;
        }
        size_t nl;
        while ((nl = r.pending.find('\n')) != std::string::npos) {
            std::string line = r.pending.substr(0, nl);
            r.pending.erase(0, nl + 1);
            long v = 0;
            // Only the expected frame counts, so next stays at the first gap and reap can detect
            // it.
            if (std::sscanf(line.c_str(), "frame %ld", &v) == 1 && v == r.next) {
                r.next = v + 1;
                auto now = Clock::now();
                if (r.reported == 0) r.firstFrame = now;
                r.lastFrame = now;
                ++r.reported;
            } else if (std::sscanf(line.c_str(), "end %ld", &v) == 1 && r.askedEnd >= 0) {
                // The part may have passed the frame asked for. Asked to end 0:400 at 254, it may
                // answer 260: it becomes 0:260 and 260:400 waits for a process.
                long oldEnd = r.part.end;
                r.askedEnd = -1;
                if (v < oldEnd) {
                    r.part.end = v;
                    pendingSplit_ = {v, oldEnd};
                }
            }
        }
    }

    // What the process wrote to stderr, whole lines at a time; `all` also
    // the rest of the last line (the process has ended).
    void relay(Running& r, bool all) {
        if (r.errFd >= 0) {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(r.errFd, buf, sizeof buf)) > 0) r.errPending.append(buf, size_t(n));
            if (n == 0 || all) {
                close(r.errFd);
                r.errFd = -1;
            }
        }
        size_t end = r.errPending.rfind('\n');
        if (end == std::string::npos && !(all && !r.errPending.empty())) return;
        std::string lines = end == std::string::npos ? r.errPending : r.errPending.substr(0, end + 1);
        r.errPending.erase(0, lines.size());
        if (lines.back() != '\n') lines += '\n';
        endProgressLine();
        std::fwrite(lines.data(), 1, lines.size(), stderr);
        std::fflush(stderr);
    }

    // A process that ended: it must have ended well and rendered its part.
    bool reap(Running& r, std::string& error) {
        if (r.exited) return true;
        int status = 0;
        if (waitpid(r.pid, &status, WNOHANG) != r.pid) return true;
        read(r);  // what it said before it ended
        relay(r, true);
        r.exited = true;
        r.ended = Clock::now();
        r.status = status;
        if (r.fd >= 0) {
            close(r.fd);
            r.fd = -1;
        }
        r.askedEnd = -1;
        std::string frames = std::to_string(r.part.start) + ":" + std::to_string(r.part.end);
        if (status != 0) {
            error = "the process rendering frames " + frames + " failed (" + describe(status) + ") after " +
                    std::to_string(r.reported) + " frames";
            return false;
        }
        if (r.next != r.part.end) {
            error = "the process rendering frames " + frames + " ended after frame " + std::to_string(r.next - 1);
            return false;
        }
        return true;
    }

    // When a process slot is free: the split asked for earlier, once its
    // part has answered, else a new split of the part that has most left.
    bool steal(std::string& error) {
        // No slot check is needed: the request was sent while a slot was free, and nothing else
        // has been started since.
        if (pendingSplit_.start < pendingSplit_.end) {
            FramePart p = pendingSplit_;
            pendingSplit_ = {0, 0};
            return spawn(p, error);
        }
        if (!run_.resplit || busy() >= run_.jobs) return true;
        for (const Running& r : running_)
            if (r.askedEnd >= 0 && !r.exited) return true;  // one question at a time
        Running* victim = nullptr;
        double most = 0;
        for (Running& r : running_) {
            // One interval between frames takes two reports.
            if (r.exited || r.reported < 2) continue;
            double perFrame = std::chrono::duration<double>(r.lastFrame - r.firstFrame).count() / double(r.reported - 1);
            double left = perFrame * double(r.part.end - r.next);
            // Time left decides, not frames: 300 frames at 0.5 s (150 s) come before 500 at 0.2 s
            // (100 s).
            if (left > most) {
                most = left;
                victim = &r;
            }
        }
        if (!victim) return true;
        double perFrame =
            std::chrono::duration<double>(victim->lastFrame - victim->firstFrame).count() / double(victim->reported - 1);
        // The split point is not known yet, so the start-up is estimated for the part's end, which
        // is slightly too high.
        long m = balancedSplit(victim->next, victim->part.end, perFrame, startEstimate(victim->part.end), 10.0);
        if (m >= victim->part.end) return true;
        std::string line = "end " + std::to_string(m) + "\n";
        // Only a request sent whole is waited for. The part's end stays as it is until the answer,
        // which may differ from m.
        if (send(victim->fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size())) victim->askedEnd = m;
        return true;
    }

    // Stops every process still running, after passing on what they said
    // before; they stop silently. One that does not end on SIGTERM within a
    // few seconds is killed.
    bool stopAll() {
        for (Running& r : running_) relay(r, true);
        for (Running& r : running_)
            if (!r.exited) kill(-r.pid, SIGTERM);
        auto deadline = Clock::now() + std::chrono::seconds(5);
        for (;;) {
            bool left = false;
            for (Running& r : running_) {
                if (r.exited) continue;
                pid_t w = waitpid(r.pid, &r.status, WNOHANG);
                if (w == r.pid || (w < 0 && errno != EINTR)) {
                    r.exited = true;
                } else if (Clock::now() >= deadline) {
                    kill(-r.pid, SIGKILL);
                    waitpid(r.pid, &r.status, 0);
                    r.exited = true;
                } else {
                    left = true;
                }
            }
            if (!left) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (Running& r : running_) {
            if (r.fd >= 0) close(r.fd);
            r.fd = -1;
        }
        endProgressLine();
        return false;
    }

    // Frames given up by a part and not yet started; an empty range means none. One slot is enough
    // because only one request is open at a time.
    FramePart pendingSplit_ = {0, 0};
};

}  // namespace

// parts is output only: replaced on success, and left untouched on failure, when error holds the
// reason.
bool runParts(const PartRun& run, std::vector<FramePart>& parts, std::string& error) {
    Runner runner(run);
    return runner.run(parts, error);
}
