// FIFOs for the tests of what reads inputs (POSIX only): one made in a
// test's folder, and a guard that frees a reader stuck on one.
#pragma once
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

inline bool makeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

// While it lives, a reader that waits on the FIFO for longer than the time
// limit is let go: the guard opens the FIFO for writing and closes it, so an
// open that waits for a writer returns and its read ends. `fired` tells that
// it had to.
class FifoGuard {
public:
    FifoGuard(std::string path, std::chrono::milliseconds limit) : path_(std::move(path)) {
        thread_ = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(m_);
            if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
            fired = true;
            // Until the reader has it open, an open for writing without
            // blocking fails; a few tries cover a reader on its way there.
            for (int k = 0; k < 100 && !done_; ++k) {
                int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    close(fd);
                    break;
                }
                cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; });
            }
        });
    }
    ~FifoGuard() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    std::atomic<bool> fired{false};

private:
    std::string path_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// Writes `bytes` into the FIFO from a thread of its own (opening it waits
// for the reader), then closes it; `repeat` writes them again and again
// until the reader goes. SIGPIPE is blocked in that thread only: a reader
// that stops early ends the writing with EPIPE, not the test program.
class FifoWriter {
public:
    FifoWriter(std::string path, std::string bytes, bool repeat = false)
        : path_(path), thread_([path = std::move(path), bytes = std::move(bytes), repeat] {
              sigset_t pipe;
              sigemptyset(&pipe);
              sigaddset(&pipe, SIGPIPE);
              pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
              int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
              if (fd < 0) return;
              bool failed = false;
              do {
                  for (size_t at = 0; at < bytes.size() && !failed;) {
                      ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
                      if (n < 0) failed = true;
                      else at += size_t(n);
                  }
              } while (repeat && !failed);
              close(fd);
          }) {}
    // A writer still waiting for a reader that never came is let go: a
    // reader that opens and leaves at once.
    ~FifoWriter() {
        int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) close(fd);
        thread_.join();
    }

private:
    std::string path_;
    std::thread thread_;
};
#endif
