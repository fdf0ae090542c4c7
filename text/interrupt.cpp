/*
 * Keeps fixed tables of temporary paths and child processes, and on a stop signal or console event
 * clears them away and ends the process. Ordinary code claims and releases table entries through
 * atomics, without locks, and the handler reads the same tables. Signals, console events and
 * exitAsInterrupted all lead to finish, which kills the children, removes the paths, writes the
 * line to stderr and exits.
 */
#include "text/interrupt.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

constexpr int kSlots = 64;
constexpr size_t kPathBytes = 4096;

// A slot goes from Free to Filling to Armed and back to Free. Filling reserves it for one thread
// while the path is copied; removeAll acts on Armed slots only, so a stop that lands halfway
// through the copy never works on a partial path.
enum SlotState : int { Free = 0, Filling = 1, Armed = 2 };

struct Slot {
    std::atomic<int> state{Free};
    bool folder = false;
    char path[kPathBytes];
};

Slot slots[kSlots];
constexpr int kProcessSlots = 16;
std::atomic<int> processes[kProcessSlots];  // 0: free
const char* programName = nullptr;
// Zero until the first caller of finish swaps in 1. It is not set back, since that caller ends the
// process.
std::atomic<int> stopping{0};
std::atomic<bool> lineOpen{false};

// Writes straight to stderr without stdio, whose locks the interrupted thread may be holding. A
// null string writes nothing.
void say(const char* s) {
    if (!s) return;
#ifdef _WIN32
    DWORD n = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), s, DWORD(std::strlen(s)), &n, nullptr);
#else
    size_t left = std::strlen(s);
    while (left > 0) {
        ssize_t n = write(2, s, left);
        // A write may take only part of the text, and the loop then goes on from there; an error
        // drops the rest.
        if (n <= 0) break;
        s += n;
        left -= size_t(n);
    }
#endif
}

#ifndef _WIN32
// A folder's files and the folder, with system calls alone.
void removeFolder(const char* path) {
    // O_NOFOLLOW makes the open fail when the path itself is a symbolic link, so the files of the
    // folder it points to are left alone.
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        alignas(8) char buffer[8192];
        for (;;) {
#ifdef __EMSCRIPTEN__
            // The page's file system has no such call (and no signals).
            long n = 0;
#else
            long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
#endif
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                // Mirrors the records getdents64 writes: the name starts at byte 19 (8 + 8 + 2 +
                // 1) and runs on past the one declared char to its zero. reclen is the step to the
                // next record.
                struct Entry {
                    unsigned long long ino;
                    long long off;
                    unsigned short reclen;
                    unsigned char type;
                    char name[1];
                };
                const Entry* e = reinterpret_cast<const Entry*>(buffer + at);
                // Flag 0 removes files but not folders: a subfolder stays, and the rmdir below
                // then fails and leaves the folder in place.
                if (std::strcmp(e->name, ".") != 0 && std::strcmp(e->name, "..") != 0) unlinkat(fd, e->name, 0);
                at += e->reclen;
            }
        }
        close(fd);
    }
    rmdir(path);
}
#endif

void killProcesses() {
#ifndef _WIN32
    for (std::atomic<int>& p : processes) {
        int pid = p.load();
        if (pid <= 0) continue;
        kill(pid, SIGKILL);
        // Another thread may reap it first (ECHILD): it is gone either way.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
#endif
}

// Removes every armed path; the count removed.
int removeAll() {
    int removed = 0;
    for (Slot& s : slots) {
        if (s.state.load() != Armed) continue;
#ifdef _WIN32
        if (s.folder) {
            char pattern[kPathBytes + 8];
            size_t n = std::strlen(s.path);
            if (n + 3 < sizeof pattern) {
                std::memcpy(pattern, s.path, n);
                // Three bytes: the backslash, the star and the terminating zero.
                std::memcpy(pattern + n, "\\*", 3);
                WIN32_FIND_DATAA found;
                HANDLE h = FindFirstFileA(pattern, &found);
                if (h != INVALID_HANDLE_VALUE) {
                    do {
                        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                        char file[kPathBytes + MAX_PATH + 2];
                        size_t m = std::strlen(found.cFileName);
                        if (n + 1 + m + 1 > sizeof file) continue;
                        std::memcpy(file, s.path, n);
                        file[n] = '\\';
                        std::memcpy(file + n + 1, found.cFileName, m + 1);
                        DeleteFileA(file);
                    } while (FindNextFileA(h, &found));
                    FindClose(h);
                }
            }
            if (RemoveDirectoryA(s.path)) ++removed;
        } else if (DeleteFileA(s.path)) {
            ++removed;
        }
#else
        if (s.folder) {
            removeFolder(s.path);
            ++removed;
        } else if (unlink(s.path) == 0) {
            ++removed;
        }
#endif
    }
    return removed;
}

const char* signalName(int sig) {
#ifdef _WIN32
    return sig == 2 ? "Ctrl-C" : "a console stop";
#else
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
#endif
}

[[noreturn]] void finish(int sig) {
    // One stop at a time: a second signal while the first is handled waits
    // for the first to end the process.
    if (stopping.exchange(1) != 0) {
        for (;;) {
#ifdef _WIN32
            Sleep(1000);
#else
            pause();
#endif
        }
    }
    killProcesses();
    int removed = removeAll();
    if (programName) {
        if (lineOpen.load()) say("\n");
        say(programName);
        say(": stopped by ");
        say(signalName(sig));
        say(removed ? "; its temporary files were removed\n" : "\n");
    }
#ifdef _WIN32
    ExitProcess(UINT(128 + sig));
#else
    // _exit skips atexit handlers and static destructors, which are not fit to run inside a signal
    // handler. SIGINT (2) gives 130, SIGTERM (15) gives 143.
    _exit(128 + sig);
#endif
}

#ifdef _WIN32
BOOL WINAPI onConsoleStop(DWORD event) {
    // Ctrl-C takes SIGINT's number and the other events SIGTERM's, so the exit codes here are 130
    // and 143.
    finish(event == CTRL_C_EVENT ? 2 : 15);
}
#else
void onSignal(int sig) { finish(sig); }
#endif

}  // namespace

void installInterruptCleanup(const char* program) {
    // Set before the handlers go in, so that an early stop finds it. Only the pointer is kept: the
    // string must live as long as the process.
    programName = program;
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleStop, TRUE);
#else
    struct sigaction stop = {};
    stop.sa_handler = onSignal;
    sigemptyset(&stop.sa_mask);
    // All three signals are blocked while the handler runs. Otherwise a SIGTERM arriving on the
    // thread that is cleaning up after a SIGINT would enter finish again and pause there, with the
    // clean-up never completed.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop.sa_mask, sig);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before;
        // A signal this process was started ignoring (nohup, a background
        // job of a shell without job control) stays ignored.
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(sig, &stop, nullptr);
    }
#endif
}

int rememberForInterrupt(const char* path, bool folder) {
    size_t n = std::strlen(path);
    // The terminating zero needs a byte too, so the longest path taken is 4095 bytes. A longer one
    // gets -1, just as a full table does.
    if (n >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = Free;
        if (!slots[i].state.compare_exchange_strong(expected, Filling)) continue;
        std::memcpy(slots[i].path, path, n + 1);
        slots[i].folder = folder;
        // Stored last: this is what shows the finished path and folder flag to a handler on any
        // thread.
        slots[i].state.store(Armed);
        return i;
    }
    return -1;
}

void forgetForInterrupt(int handle) {
    if (handle >= 0 && handle < kSlots) slots[handle].state.store(Free);
}

int rememberProcessForInterrupt(int pid) {
#ifdef _WIN32
    (void)pid;
#else
    // A pid of 0 or less is never stored: 0 marks a free entry, and kill takes such numbers as
    // process groups.
    for (int i = 0; pid > 0 && i < kProcessSlots; ++i) {
        int expected = 0;
        if (processes[i].compare_exchange_strong(expected, pid)) return i;
    }
#endif
    return -1;
}

void forgetProcessForInterrupt(int handle) {
    if (handle >= 0 && handle < kProcessSlots) processes[handle].store(0);
}

void setInterruptLineOpen(bool open) { lineOpen.store(open); }

void exitAsInterrupted(int sig) {
#ifndef _WIN32
    // A second stop must not run the handler over this one on this thread:
    // it would wait there for this one to end, for ever.
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, s);
    // Blocks the signals for this thread alone; a stop delivered to another thread still enters
    // finish and waits there.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
#endif
    finish(sig);
}
