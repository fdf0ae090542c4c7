// Every output file the tools write goes through here.
//
// A plain file (or a missing one) is replaced: the bytes go to a new hidden
// temporary beside it, ".NAME.fxtmp-XXXXXX", which then takes the target's
// place in one step. Concurrent writers to one name leave one whole file; a
// failed or interrupted write (a full disk, a stop) leaves the old file as
// it was, never a half-written one under the final name. The replacement
// keeps the old file's mode (and its owner, where the process may set it);
// other hard links of the old file keep the old contents.
//
// What is not a plain file gets what a command-line user expects:
//  - a character device or a FIFO (a terminal, a pipe; NUL, CON, COM1 or
//    \\.\... on Windows) is opened and written in place, never replaced;
//  - a symbolic link is followed and its final target replaced (a dangling
//    link: the file it names is made); the temporary goes beside that target;
//  - a folder, a socket or a block device is refused before anything is
//    written: "PATH: cannot write: is a folder".
//
// While a temporary is written its writer holds an exclusive lock on it.
// One that a killed writer left (SIGKILL, a power cut) is never visible
// under the final name, and a later write to that name removes it once its
// lock can be taken, that is once its owner has ended: the first write of
// the next run at the latest (a process lists a folder again only now and
// then, so that writing many files into one folder stays cheap).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One output whose bytes are ready but not yet in place: the temporary is
// written, locked and registered for removal on a stop (for a device or a
// FIFO: the bytes kept for commit). Destroying one that was not committed
// discards it. Move-only.
class PreparedFile {
public:
    PreparedFile() = default;
    PreparedFile(PreparedFile&& other) noexcept;
    PreparedFile& operator=(PreparedFile&& other) noexcept;
    PreparedFile(const PreparedFile&) = delete;
    PreparedFile& operator=(const PreparedFile&) = delete;
    ~PreparedFile();

    // Prepared and neither committed nor discarded.
    bool pending() const { return kind_ != Kind::None; }
    explicit operator bool() const { return pending(); }
    // The path as given.
    const std::string& path() const { return path_; }

private:
    friend PreparedFile prepareFileReplacing(const std::string&, const void*, size_t, std::string*);
    friend bool commitPrepared(PreparedFile&, std::string*);
    friend void discardPrepared(PreparedFile&);

    enum class Kind { None, Replace, InPlace };
    Kind kind_ = Kind::None;
    std::string path_;       // as given, for messages
#ifdef _WIN32
    std::wstring target_;     // the file that takes the bytes (links followed)
    std::wstring temporary_;  // Replace: the written temporary beside target_
#else
    std::string target_;
    std::string temporary_;
#endif
    std::vector<char> bytes_;  // InPlace: written at commit
    intptr_t handle_ = -1;   // Replace: the open, locked temporary (a descriptor or a HANDLE)
    int registered_ = -1;    // the temporary's slot in the stop's cleanup
};

// Writes `size` bytes for PATH without touching PATH yet. On failure the
// result is not pending, nothing is left behind and `error` (when given)
// reads "PATH: cannot write: REASON".
PreparedFile prepareFileReplacing(const std::string& path, const void* data, size_t size,
                                  std::string* error = nullptr);
// Puts the bytes in place: the temporary takes the target's place, or the
// device or FIFO is opened and written. False (with the message) when that
// fails; the prepared file is spent either way.
bool commitPrepared(PreparedFile& file, std::string* error = nullptr);
// Removes the temporary; PATH stays as it was. Nothing for a spent one.
void discardPrepared(PreparedFile& file);

// prepareFileReplacing, then commitPrepared.
bool writeFileReplacing(const std::string& path, const void* data, size_t size, std::string* error = nullptr);

// An exclusive lock on a lock file (made when missing, kept afterwards:
// removing it would let two writers lock two files of one name), held until
// release or destruction. For writers of a set of files that must not mix.
class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { release(); }

    // Waits for the lock. `waiting` (when given) is called once, before the
    // wait, when another holder has it. False with "PATH: cannot lock:
    // REASON" when the file cannot be made or locked.
    bool acquire(const std::string& path, std::string* error = nullptr, void (*waiting)(const std::string&) = nullptr);
    void release();
    bool held() const { return handle_ != -1; }

private:
    intptr_t handle_ = -1;
};
