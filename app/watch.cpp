/*
 * Turns snapshots of file attributes into one signal that a change is complete. setFiles stores a
 * snapshot per path as the baseline; poll compares fresh snapshots with it and reports once no
 * further difference has been seen for the settle time. Folder events or elapsed time merely
 * choose when poll looks. files_, names_ and looks_ share one index and are rebuilt together by
 * setFiles, which has to run before poll can report anything. The work happens inside the caller's
 * calls, without a thread.
 */
#include "app/watch.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/inotify.h>
#endif

namespace {

// The folder of a path ("." for a bare name) and the name in it.
void splitPath(const std::string& path, std::string& folder, std::string& name) {
#ifdef _WIN32
    size_t slash = path.find_last_of("/\\");
#else
    size_t slash = path.find_last_of('/');
#endif
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        // Keeps the slash of a file in the root: "/a.txt" gives "/" and "a.txt", where cutting at
        // the slash would leave an empty folder.
        folder = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

}  // namespace

FileWatcher::FileWatcher(double settleMs, bool polling) : settleMs_(settleMs), polling_(polling) {
#ifdef __linux__
    // IN_NONBLOCK lets drainEvents stop at an empty queue instead of blocking the caller's loop.
    // If this fails, fd_ is negative and poll goes by the interval.
    if (!polling_) fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
#endif
}

FileWatcher::~FileWatcher() {
#ifndef _WIN32
    if (fd_ >= 0) close(fd_);
#endif
}

double FileWatcher::now() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - origin_).count();
}

double FileWatcher::msSinceChange() const { return now() - lastChange_; }

// A missing file gives the default Look, so two looks at it compare equal and its appearance shows
// as a difference.
FileWatcher::Look FileWatcher::lookAt(const std::string& path) {
    Look l;
#ifdef _WIN32
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 1), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &a)) {
        l.exists = true;
        l.size = int64_t((uint64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow);
        l.time = int64_t((uint64_t(a.ftLastWriteTime.dwHighDateTime) << 32) | a.ftLastWriteTime.dwLowDateTime);
        l.identity = int64_t((uint64_t(a.ftCreationTime.dwHighDateTime) << 32) | a.ftCreationTime.dwLowDateTime);
    }
#else
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        l.exists = true;
        l.size = int64_t(st.st_size);
        l.time = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        // The inode and status-change time reveal a file renamed over this one even when size and
        // modification time match.
        l.identity = int64_t(st.st_ino) ^ (int64_t(st.st_ctim.tv_sec) << 20) ^ st.st_ctim.tv_nsec;
    }
#endif
    return l;
}

void FileWatcher::setFiles(const std::vector<std::string>& files) {
    files_ = files;
    names_.clear();
    std::vector<std::string> folders;
    for (const std::string& f : files_) {
        std::string folder, name;
        splitPath(f, folder, name);
        names_.push_back(name);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
#ifdef __linux__
    // Removing a watch queues IN_IGNORED, which drainEvents counts as relevant, so the next poll
    // may take one extra look.
    if (fd_ >= 0) {
        for (int w : folderWatches_) inotify_rm_watch(fd_, w);
        folderWatches_.clear();
        for (const std::string& folder : folders) {
            int w = inotify_add_watch(fd_, folder.c_str(),
                                      IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_TO |
                                          IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF);
            // A folder that cannot be watched (missing, no permission) is
            // looked at on the poll interval instead.
            if (w < 0) polling_ = true;
            folderWatches_.push_back(w);
        }
    }
#endif
    folders_ = folders;
    looks_.clear();
    // The baseline comes after the watches are in place, so a change made after a look still
    // raises an event.
    for (const std::string& f : files_) looks_.push_back(lookAt(f));
    pending_ = false;
    lastLook_ = now();
}

bool FileWatcher::drainEvents() {
    bool relevant = false;
#ifdef __linux__
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (char* p = buffer; p < buffer + n;) {
            auto* e = reinterpret_cast<struct inotify_event*>(p);
            // Any event in a followed folder makes us look: the look decides.
            if (e->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) relevant = true;
            // Names are compared without their folder; a namesake in another watched folder costs
            // just a look.
            if (e->len > 0) {
                std::string name(e->name);
                if (std::find(names_.begin(), names_.end(), name) != names_.end()) relevant = true;
            }
            p += sizeof(struct inotify_event) + e->len;
        }
    }
#endif
    return relevant;
}

bool FileWatcher::poll() {
    double t = now();
    bool look = false;
    if (fd_ >= 0 && drainEvents()) look = true;
    // While a change settles, and without events, the files are looked at
    // on the poll interval.
    if ((pending_ || polling_ || fd_ < 0) && t - lastLook_ >= kPollMs) look = true;
    if (look) {
        lastLook_ = t;
        for (size_t k = 0; k < files_.size(); ++k) {
            Look l = lookAt(files_[k]);
            if (l == looks_[k]) continue;
            looks_[k] = l;
            pending_ = true;
            // Each further difference restarts the wait: with 100 ms to settle, changes seen at 0
            // and 50 are reported at 150 or later.
            lastChange_ = t;
        }
    }
    if (pending_ && t - lastChange_ >= settleMs_) {
        pending_ = false;
        return true;
    }
    return false;
}
