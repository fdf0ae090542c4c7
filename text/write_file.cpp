#include "text/write_file.h"

#include "timeline/printable.h"
#include "text/interrupt.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#ifndef _WIN32
#include <algorithm>
#include <map>
#include <mutex>
#endif

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

std::string failure(const std::string& path, const std::string& reason) {
    return printable(path) + ": cannot write: " + reason;
}

void setError(std::string* error, const std::string& path, const std::string& reason) {
    if (error) *error = failure(path, reason);
}

// The temporaries' names end ".fxtmp-" and six of these.
constexpr char kTemporaryChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kTemporaryRandom = 6;
constexpr const char kTemporaryMark[] = ".fxtmp-";
// A file name's longest (255 on every system the tools run on): a long
// NAME is cut so that ".NAME.fxtmp-XXXXXX" still fits.
constexpr size_t kNameMax = 255;
constexpr size_t kStemMax = kNameMax - 1 - (sizeof kTemporaryMark - 1) - kTemporaryRandom;

// Six characters no other writer of this moment picks: the process, a
// counter and the clock, mixed. A clash is retried by the caller.
template <class Char>
std::basic_string<Char> randomSuffix(unsigned long long process) {
    static std::atomic<unsigned long long> counter{0};
    unsigned long long x = process * 0x9E3779B97F4A7C15ull ^ counter.fetch_add(1) * 0xBF58476D1CE4E5B9ull ^
                           static_cast<unsigned long long>(
                               std::chrono::steady_clock::now().time_since_epoch().count());
    x ^= x >> 31;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 29;
    std::basic_string<Char> out;
    for (size_t i = 0; i < kTemporaryRandom; ++i, x /= 62) out += Char(kTemporaryChars[x % 62]);
    return out;
}

template <class Char>
bool isTemporaryChar(Char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Whether NAME is ".STEM.fxtmp-" and six temporary characters.
template <class Char>
bool isTemporaryOf(const std::basic_string<Char>& name, const std::basic_string<Char>& prefix) {
    if (name.size() != prefix.size() + kTemporaryRandom || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (!isTemporaryChar(name[i])) return false;
    return true;
}

// ".STEM.fxtmp-" for a target named BASE.
template <class Char>
std::basic_string<Char> temporaryPrefix(const std::basic_string<Char>& base) {
    std::basic_string<Char> prefix(1, Char('.'));
    prefix += base.substr(0, kStemMax);
    for (const char* m = kTemporaryMark; *m; ++m) prefix += Char(*m);
    return prefix;
}

}  // namespace

PreparedFile::PreparedFile(PreparedFile&& other) noexcept { *this = std::move(other); }

PreparedFile& PreparedFile::operator=(PreparedFile&& other) noexcept {
    if (this != &other) {
        discardPrepared(*this);
        kind_ = std::exchange(other.kind_, Kind::None);
        path_ = std::move(other.path_);
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        bytes_ = std::move(other.bytes_);
        handle_ = std::exchange(other.handle_, -1);
        registered_ = std::exchange(other.registered_, -1);
    }
    return *this;
}

PreparedFile::~PreparedFile() { discardPrepared(*this); }

bool writeFileReplacing(const std::string& path, const void* data, size_t size, std::string* error) {
    PreparedFile file = prepareFileReplacing(path, data, size, error);
    return file && commitPrepared(file, error);
}

#ifdef _WIN32

namespace {

// Paths arrive as the C runtime gives them (the ANSI code page), as fopen
// takes them elsewhere in the tools.
std::wstring widened(const std::string& s) {
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

std::string systemReason(DWORD code) {
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = n && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason + " (error " + std::to_string(code) + ")";
}

bool isSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

// Where the folder part of PATH ends (0: no folder part).
size_t folderEnd(const std::wstring& path) {
    size_t end = path.size();
    while (end > 0 && !isSlash(path[end - 1]) && !(end == 2 && path[1] == L':')) --end;
    return end;
}

wchar_t lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; }

// A name Windows gives to a device in every folder (NUL, CON, COM1, ...,
// with any extension), or a path into the device namespace (\\.\...).
bool isDeviceName(const std::wstring& path) {
    if (path.size() >= 4 && isSlash(path[0]) && isSlash(path[1]) && path[2] == L'.' && isSlash(path[3])) return true;
    std::wstring name = path.substr(folderEnd(path));
    size_t end = 0;
    while (end < name.size() && name[end] != L'.' && name[end] != L':') ++end;
    while (end > 0 && name[end - 1] == L' ') --end;
    name.resize(end);
    for (wchar_t& c : name) c = lower(c);
    if (name == L"nul" || name == L"con" || name == L"prn" || name == L"aux" || name == L"conin$" ||
        name == L"conout$")
        return true;
    return name.size() == 4 && (name.compare(0, 3, L"com") == 0 || name.compare(0, 3, L"lpt") == 0) &&
           name[3] >= L'1' && name[3] <= L'9';
}

// What a symbolic link (or a junction) names, read from its reparse data;
// false when it is another kind of reparse point.
bool readLinkTarget(const std::wstring& link, std::wstring& to) {
    HANDLE h = CreateFileW(link.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    alignas(8) unsigned char buffer[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
    DWORD got = 0;
    BOOL ok = DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(h);
    if (!ok || got < 20) return false;
    // The reparse data's layout (REPARSE_DATA_BUFFER, a driver header's):
    // tag, length, reserved, then the substitute and print names' offsets
    // and lengths in bytes, the flags of a symbolic link, the names.
    DWORD tag;
    std::memcpy(&tag, buffer, 4);
    size_t names = 0;
    if (tag == IO_REPARSE_TAG_SYMLINK) names = 20;
    else if (tag == IO_REPARSE_TAG_MOUNT_POINT) names = 16;
    else return false;
    USHORT offset, length;
    std::memcpy(&offset, buffer + 8, 2);
    std::memcpy(&length, buffer + 10, 2);
    if (names + offset + length > got) return false;
    to.assign(reinterpret_cast<const wchar_t*>(buffer + names + offset), length / sizeof(wchar_t));
    ULONG flags = 0;
    if (tag == IO_REPARSE_TAG_SYMLINK) std::memcpy(&flags, buffer + 16, 4);
    if (tag == IO_REPARSE_TAG_SYMLINK && (flags & 1)) {
        // Relative to the link's folder.
        to = link.substr(0, folderEnd(link)) + to;
    } else if (to.compare(0, 4, L"\\??\\") == 0) {
        to = L"\\\\?\\" + to.substr(4);
    }
    return !to.empty();
}

// Follows PATH's symbolic links to the file they end at: `target` is that
// file, `attributes` its attributes (INVALID_FILE_ATTRIBUTES when missing).
bool followLinks(const std::wstring& path, std::wstring& target, DWORD& attributes, DWORD& code) {
    target = path;
    for (int hops = 0;; ++hops) {
        attributes = GetFileAttributesW(target.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            code = GetLastError();
            return code == ERROR_FILE_NOT_FOUND;
        }
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
        if (hops == 40) {
            code = ERROR_CANT_RESOLVE_FILENAME;
            return false;
        }
        // An existing final target: the system's own answer.
        HANDLE h = CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            wchar_t small[MAX_PATH + 1];
            DWORD n = GetFinalPathNameByHandleW(h, small, MAX_PATH + 1, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            std::wstring final;
            if (n > MAX_PATH) {
                final.resize(n);
                n = GetFinalPathNameByHandleW(h, final.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
                final.resize(n);
            } else {
                final.assign(small, n);
            }
            code = GetLastError();
            CloseHandle(h);
            if (n == 0) return false;
            target = final;
            attributes = GetFileAttributesW(target.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                code = GetLastError();
                return false;
            }
            return true;
        }
        // A dangling link: the file it names is made.
        std::wstring to;
        if (!readLinkTarget(target, to)) {
            code = GetLastError();
            if (code == ERROR_SUCCESS) code = ERROR_CANT_RESOLVE_FILENAME;
            return false;
        }
        target = to;
    }
}

void sweepLeftovers(const std::wstring& folder, const std::wstring& prefix) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + prefix + L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        if (!isTemporaryOf(std::wstring(found.cFileName), prefix)) continue;
        // A writer holds its temporary open with no sharing: opening one
        // succeeds only once its owner has ended, and the close removes it.
        HANDLE h = CreateFileW((folder + found.cFileName).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

bool writeAll(HANDLE file, const char* bytes, size_t size) {
    for (size_t done = 0; done < size;) {
        DWORD chunk = size - done > 0x40000000 ? 0x40000000 : DWORD(size - done);
        DWORD written = 0;
        if (!WriteFile(file, bytes + done, chunk, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        done += written;
    }
    return true;
}

// Renames the open temporary over the target through its own handle (it
// is open without sharing, so nothing else may rename it).
bool renameOpen(HANDLE file, const std::wstring& target) {
    size_t bytes = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(bytes, 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(target.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, target.data(), target.size() * sizeof(wchar_t));
    return SetFileInformationByHandle(file, FileRenameInfo, info, DWORD(bytes));
}

std::wstring absolute(const std::wstring& path) {
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    full.resize(n);
    return full;
}

}  // namespace

PreparedFile prepareFileReplacing(const std::string& path, const void* data, size_t size, std::string* error) {
    PreparedFile out;
    const std::wstring given = widened(path);
    const char* bytes = static_cast<const char*>(data);
    if (isDeviceName(given)) {
        out.kind_ = PreparedFile::Kind::InPlace;
        out.path_ = path;
        out.target_ = given;
        out.bytes_.assign(bytes, bytes + size);
        return out;
    }
    std::wstring target;
    DWORD attributes = INVALID_FILE_ATTRIBUTES, code = 0;
    if (!followLinks(given, target, attributes, code)) {
        setError(error, path, systemReason(code));
        return out;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        setError(error, path, "is a folder");
        return out;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && isDeviceName(target)) {
        out.kind_ = PreparedFile::Kind::InPlace;
        out.path_ = path;
        out.target_ = target;
        out.bytes_.assign(bytes, bytes + size);
        return out;
    }
    const size_t cut = folderEnd(target);
    const std::wstring folder = target.substr(0, cut);
    const std::wstring prefix = temporaryPrefix(target.substr(cut));
    sweepLeftovers(folder, prefix);

    std::wstring tmp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        tmp = folder + prefix + randomSuffix<wchar_t>(GetCurrentProcessId());
        // No sharing: while it is open, no sweep can take it.
        file = CreateFileW(tmp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        code = GetLastError();
        if (file == INVALID_HANDLE_VALUE && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        setError(error, path, systemReason(code));
        return out;
    }
    // The cleanup on a stop takes ANSI names; a temporary it cannot name is
    // left to the next write's sweep.
    std::string narrow;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, tmp.data(), int(tmp.size()), nullptr, 0, nullptr, nullptr);
    BOOL lossy = FALSE;
    narrow.resize(size_t(n));
    if (n > 0)
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, tmp.data(), int(tmp.size()), narrow.data(), n, nullptr,
                            &lossy);
    out.registered_ = lossy ? -1 : rememberForInterrupt(narrow.c_str(), false);
    out.kind_ = PreparedFile::Kind::Replace;
    out.path_ = path;
    out.target_ = absolute(target);
    out.temporary_ = tmp;
    out.handle_ = reinterpret_cast<intptr_t>(file);
    if (!writeAll(file, bytes, size)) {
        code = GetLastError();
        discardPrepared(out);
        setError(error, path, systemReason(code));
    }
    return out;
}

bool commitPrepared(PreparedFile& file, std::string* error) {
    if (file.kind_ == PreparedFile::Kind::None) {
        setError(error, file.path_, "nothing prepared");
        return false;
    }
    DWORD code = 0;
    bool ok = true;
    if (file.kind_ == PreparedFile::Kind::InPlace) {
        HANDLE h = CreateFileW(file.target_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ok = h != INVALID_HANDLE_VALUE && writeAll(h, file.bytes_.data(), file.bytes_.size());
        if (!ok) code = GetLastError();
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        file.kind_ = PreparedFile::Kind::None;
        file.bytes_.clear();
    } else {
        HANDLE h = reinterpret_cast<HANDLE>(file.handle_);
        ok = renameOpen(h, file.target_);
        if (!ok) {
            code = GetLastError();
            // A file system without renames by handle: by name, once closed.
            if (code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED ||
                code == ERROR_INVALID_FUNCTION) {
                CloseHandle(h);
                file.handle_ = -1;
                ok = MoveFileExW(file.temporary_.c_str(), file.target_.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
                if (!ok) code = GetLastError();
            }
        }
        if (!ok) {
            discardPrepared(file);
        } else {
            if (file.handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(file.handle_));
            file.handle_ = -1;
            forgetForInterrupt(file.registered_);
            file.registered_ = -1;
            file.kind_ = PreparedFile::Kind::None;
        }
    }
    if (!ok) setError(error, file.path_, systemReason(code));
    return ok;
}

void discardPrepared(PreparedFile& file) {
    if (file.kind_ == PreparedFile::Kind::Replace) {
        if (file.handle_ != -1) {
            // Marked for removal while still open: no moment without it.
            FILE_DISPOSITION_INFO gone = {TRUE};
            HANDLE h = reinterpret_cast<HANDLE>(file.handle_);
            bool marked = SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
            CloseHandle(h);
            if (!marked) DeleteFileW(file.temporary_.c_str());
        } else {
            DeleteFileW(file.temporary_.c_str());
        }
        forgetForInterrupt(file.registered_);
    }
    file.kind_ = PreparedFile::Kind::None;
    file.handle_ = -1;
    file.registered_ = -1;
    file.bytes_.clear();
}

bool FileLock::acquire(const std::string& path, std::string* error, void (*waiting)(const std::string&)) {
    release();
    HANDLE h = CreateFileW(widened(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) *error = printable(path) + ": cannot lock: " + systemReason(GetLastError());
        return false;
    }
    OVERLAPPED at = {};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at)) {
        DWORD code = GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
            if (waiting) waiting(path);
            at = {};
            if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at)) code = 0;
            else code = GetLastError();
        }
        if (code != 0) {
            CloseHandle(h);
            if (error) *error = printable(path) + ": cannot lock: " + systemReason(code);
            return false;
        }
    }
    handle_ = reinterpret_cast<intptr_t>(h);
    return true;
}

void FileLock::release() {
    if (handle_ == -1) return;
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

#else

namespace {

// "FOLDER/" of PATH ("" for a name alone) and the name after it.
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows PATH's symbolic links to the file they end at: `target` is that
// file, `exists` whether it is there (then `st` is its status). False, with
// errno, when a link cannot be read or they loop.
bool followLinks(const std::string& path, std::string& target, struct stat& st, bool& exists) {
    target = path;
    for (int hops = 0;; ++hops) {
        if (lstat(target.c_str(), &st) != 0) {
            if (errno != ENOENT) return false;
            exists = false;
            return true;
        }
        exists = true;
        if (!S_ISLNK(st.st_mode)) return true;
        if (hops == 40) {
            errno = ELOOP;
            return false;
        }
        std::string to(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        for (;;) {
            ssize_t n = readlink(target.c_str(), to.data(), to.size());
            if (n < 0) return false;
            if (size_t(n) < to.size()) {
                to.resize(size_t(n));
                break;
            }
            to.resize(to.size() * 2);
        }
        if (to.empty()) {
            errno = ENOENT;
            return false;
        }
        target = to[0] == '/' ? to : folderOf(target) + to;
    }
}

// Whether NAME looks like any target's temporary: ".", a name, ".fxtmp-"
// and six temporary characters.
bool looksTemporary(const std::string& name) {
    const size_t mark = sizeof kTemporaryMark - 1;
    if (name.size() < 2 + mark + kTemporaryRandom || name[0] != '.') return false;
    const size_t at = name.size() - kTemporaryRandom - mark;
    if (name.compare(at, mark, kTemporaryMark) != 0) return false;
    for (size_t i = at + mark; i < name.size(); ++i)
        if (!isTemporaryChar(name[i])) return false;
    return true;
}

// Removes NAME in the folder AT when no writer owns it: a writer holds an
// exclusive lock on its temporary from just after making it until it is
// renamed or removed, so a lock taken here means its writer has ended.
// True when the name is gone.
bool removeIfUnowned(int at, const std::string& name) {
    int fd = openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ENOENT;
    struct stat held {}, named {};
    bool gone = false;
    // The name must still be the file locked here: a writer may have just
    // made a new temporary of that name.
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev)
        gone = unlinkat(at, name.c_str(), 0) == 0;
    close(fd);
    return gone;
}

// The temporaries a folder held when this process last listed it. Listing
// a folder for every write would make N files written into one folder cost
// N x N; it is listed again once this process has written a quarter as
// many files into it as it then held, so the listings cost as much as the
// writes. Each write tries the listed temporaries of its own name; one that
// a writer killed since the last listing leaves goes with a later listing
// or the next run.
struct FolderListing {
    size_t entries = 0;
    size_t writesSince = 0;
    bool listed = false;
    std::vector<std::string> temporaries;
};
std::mutex listingsMutex;
std::map<std::string, FolderListing> listings;

// Removes the leftover temporaries of NAME (".NAME.fxtmp-" is PREFIX) in
// FOLDER whose writers have ended.
void sweepLeftovers(const std::string& folder, const std::string& prefix) {
    const int at = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return;
    // The listing and the tries run outside the lock, as they would in
    // writers of several processes.
    bool relist;
    std::vector<std::string> mine;
    {
        std::lock_guard<std::mutex> hold(listingsMutex);
        FolderListing& f = listings[folder];
        relist = !f.listed || f.writesSince * 4 >= f.entries;
        if (relist) {
            f.listed = true;
            f.writesSince = 0;
        }
        ++f.writesSince;
        if (!relist)
            for (const std::string& name : f.temporaries)
                if (isTemporaryOf(name, prefix)) mine.push_back(name);
    }
    if (relist) {
        size_t entries = 0;
        std::vector<std::string> temporaries;
        if (DIR* dir = fdopendir(dup(at))) {
            while (const dirent* e = readdir(dir)) {
                ++entries;
                if (looksTemporary(e->d_name)) temporaries.push_back(e->d_name);
            }
            closedir(dir);
        }
        for (const std::string& name : temporaries)
            if (isTemporaryOf(name, prefix)) mine.push_back(name);
        std::lock_guard<std::mutex> hold(listingsMutex);
        FolderListing& f = listings[folder];
        f.entries = entries;
        f.temporaries = std::move(temporaries);
    }
    std::vector<std::string> gone;
    for (const std::string& name : mine)
        if (removeIfUnowned(at, name)) gone.push_back(name);
    close(at);
    if (gone.empty()) return;
    std::lock_guard<std::mutex> hold(listingsMutex);
    std::vector<std::string>& left = listings[folder].temporaries;
    for (const std::string& name : gone) {
        auto it = std::find(left.begin(), left.end(), name);
        if (it != left.end()) {
            *it = std::move(left.back());
            left.pop_back();
        }
    }
}

bool writeAll(int fd, const char* bytes, size_t size) {
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Writes to a device or a FIFO with SIGPIPE held back: a reader that has
// gone is an error to report ("Broken pipe"), not the end of the process.
bool writeInPlace(const std::string& target, const std::vector<char>& bytes) {
    sigset_t pipe, before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE);
    int fd;
    do fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    bool ok = fd >= 0;
    if (ok) {
        struct stat st {};
        // What was a device or a FIFO at the check must still be one.
        if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
            ok = false;
            errno = ENODEV;
        }
    }
    ok = ok && writeAll(fd, bytes.data(), bytes.size());
    int reason = errno;
    if (fd >= 0 && close(fd) != 0 && ok && errno != EINTR) {
        ok = false;
        reason = errno;
    }
    if (!wasPending) {
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) {
            const timespec none = {0, 0};
            sigtimedwait(&pipe, nullptr, &none);
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = reason;
    return ok;
}

}  // namespace

PreparedFile prepareFileReplacing(const std::string& path, const void* data, size_t size, std::string* error) {
    PreparedFile out;
    const char* bytes = static_cast<const char*>(data);
    std::string target;
    struct stat st {};
    bool exists = false;
    if (!followLinks(path, target, st, exists)) {
        setError(error, path, std::strerror(errno));
        return out;
    }
    if (exists) {
        const char* refused = S_ISDIR(st.st_mode)    ? "is a folder"
                              : S_ISSOCK(st.st_mode) ? "is a socket"
                              : S_ISBLK(st.st_mode)  ? "is a block device"
                              : S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)
                                  ? nullptr
                                  : "is not a file";
        if (refused) {
            setError(error, path, refused);
            return out;
        }
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            if (access(target.c_str(), W_OK) != 0) {
                setError(error, path, std::strerror(errno));
                return out;
            }
            out.kind_ = PreparedFile::Kind::InPlace;
            out.path_ = path;
            out.target_ = target;
            out.bytes_.assign(bytes, bytes + size);
            return out;
        }
    }
    const std::string folder = folderOf(target);
    const std::string name = nameOf(target);
    if (name.empty() || name == "." || name == "..") {
        setError(error, path, "is a folder");
        return out;
    }
    const std::string prefix = temporaryPrefix(name);
    sweepLeftovers(folder, prefix);

    // The temporary of a file that is there starts private and gets that
    // file's mode once its owner is set; a new one gets a new file's mode
    // (the umask applied by the system).
    const mode_t createMode = exists ? 0600 : 0666;
    int fd = -1, lock = -1, registered = -1;
    std::string tmp;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp = folder + prefix + randomSuffix<char>(static_cast<unsigned long long>(getpid()));
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, createMode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        registered = rememberForInterrupt(tmp.c_str(), false);
        // The lock is held on a descriptor of its own, so the writing one can
        // be closed (and its errors seen) before the rename.
        lock = open(tmp.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        int locked = -1;
        if (lock >= 0)
            while ((locked = flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
            }
        struct stat mine {}, held {};
        // A sweep may have taken the file between its making and the lock:
        // then it has no name any more, and another one is made.
        const bool named = fstat(fd, &mine) == 0 && mine.st_nlink > 0;
        const bool same = lock >= 0 && fstat(lock, &held) == 0 && held.st_ino == mine.st_ino &&
                          held.st_dev == mine.st_dev;
        if (locked == 0 && named && same) break;
        const int reason = errno;
        const bool swept = !named || !same;
        forgetForInterrupt(registered);
        registered = -1;
        if (!swept) unlink(tmp.c_str());
        close(fd);
        fd = -1;
        if (lock >= 0) close(lock);
        lock = -1;
        if (!swept) {
            errno = reason;
            break;
        }
    }
    if (fd < 0) {
        setError(error, path, std::strerror(errno ? errno : EEXIST));
        return out;
    }
    out.kind_ = PreparedFile::Kind::Replace;
    out.path_ = path;
    out.target_ = target;
    out.temporary_ = tmp;
    out.handle_ = lock;
    out.registered_ = registered;

    bool ok = true;
    if (exists) {
        // The owner where this process may keep it (root, or a group it is
        // in); the mode's special bits only with the owner kept.
        bool owned = fchown(fd, st.st_uid, st.st_gid) == 0;
        if (!owned) fchown(fd, uid_t(-1), st.st_gid);
        ok = fchmod(fd, owned ? st.st_mode & 07777 : st.st_mode & 0777) == 0;
    }
    ok = ok && writeAll(fd, bytes, size);
    int reason = ok ? 0 : errno;
    if (close(fd) != 0 && ok && errno != EINTR) {
        ok = false;
        reason = errno;
    }
    if (!ok) {
        discardPrepared(out);
        setError(error, path, std::strerror(reason));
    }
    return out;
}

bool commitPrepared(PreparedFile& file, std::string* error) {
    if (file.kind_ == PreparedFile::Kind::None) {
        setError(error, file.path_, "nothing prepared");
        return false;
    }
    bool ok;
    int reason = 0;
    if (file.kind_ == PreparedFile::Kind::InPlace) {
        ok = writeInPlace(file.target_, file.bytes_);
        reason = errno;
        file.kind_ = PreparedFile::Kind::None;
        file.bytes_.clear();
    } else {
        ok = std::rename(file.temporary_.c_str(), file.target_.c_str()) == 0;
        reason = errno;
        if (ok) {
            forgetForInterrupt(file.registered_);
            file.registered_ = -1;
            close(int(file.handle_));
            file.handle_ = -1;
            file.kind_ = PreparedFile::Kind::None;
        } else {
            discardPrepared(file);
        }
    }
    if (!ok) setError(error, file.path_, std::strerror(reason));
    return ok;
}

void discardPrepared(PreparedFile& file) {
    if (file.kind_ == PreparedFile::Kind::Replace) {
        // Removed while still locked, so no sweep sees it unowned.
        unlink(file.temporary_.c_str());
        forgetForInterrupt(file.registered_);
        if (file.handle_ >= 0) close(int(file.handle_));
    }
    file.kind_ = PreparedFile::Kind::None;
    file.handle_ = -1;
    file.registered_ = -1;
    file.bytes_.clear();
}

bool FileLock::acquire(const std::string& path, std::string* error, void (*waiting)(const std::string&)) {
    release();
    auto failed = [&](int reason) {
        if (error) *error = printable(path) + ": cannot lock: " + std::strerror(reason);
        return false;
    };
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return failed(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int reason = errno;
        close(fd);
        if (!S_ISREG(st.st_mode)) {
            if (error) *error = printable(path) + ": cannot lock: is not a plain file";
            return false;
        }
        return failed(reason);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            int reason = errno;
            close(fd);
            return failed(reason);
        }
        if (waiting) waiting(path);
        int locked;
        while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            int reason = errno;
            close(fd);
            return failed(reason);
        }
    }
    handle_ = fd;
    return true;
}

void FileLock::release() {
    if (handle_ == -1) return;
    close(int(handle_));
    handle_ = -1;
}

#endif
