// Follows the files a player's input is made from, for --watch. The folders
// are watched, not only the files: an editor that saves by writing a
// temporary file and renaming it over the original replaces the file, and
// that is seen as a change of it. A change counts once the files' sizes and
// times have stayed the same for the settle time, so a save is taken whole.
//
// Linux: inotify on the folders tells when to look; elsewhere (and with
// `polling`) the files are looked at every kPollMs. Either way the decision
// rests on what the files look like (present, size, modification time,
// identity), so a missed or spurious event does no harm.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class FileWatcher {
public:
    static constexpr double kSettleMs = 100;
    static constexpr double kPollMs = 50;

    explicit FileWatcher(double settleMs = kSettleMs, bool polling = false);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // The files to follow (a file that does not exist yet is followed until
    // it appears); what they look like now is the unchanged state.
    void setFiles(const std::vector<std::string>& files);
    // Called often. True once after a change of any file has settled.
    bool poll();
    // A change has been seen that has not settled yet.
    bool settling() const { return pending_; }
    // Milliseconds since the last change seen (large when none was).
    double msSinceChange() const;
    bool usesEvents() const { return fd_ >= 0; }

private:
    struct Look {
        bool exists = false;
        int64_t size = 0, time = 0, identity = 0;
        bool operator==(const Look&) const = default;
    };
    static Look lookAt(const std::string& path);
    bool drainEvents();  // true when an event concerned a followed file
    double now() const;

    double settleMs_;
    bool polling_;
    int fd_ = -1;  // inotify
    std::vector<std::string> files_;
    std::vector<std::string> folders_, names_;  // names_[k]: files_[k]'s name in its folder
    std::vector<int> folderWatches_;
    std::vector<Look> looks_;
    bool pending_ = false;
    double lastChange_ = -1e300, lastLook_ = -1e300;
    std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
};
