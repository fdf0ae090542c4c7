#include "timeline/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr size_t kChunk = size_t(1) << 16;

#ifdef _WIN32
using StatBuf = struct _stat64;
bool statPath(const char* path, StatBuf& st) { return _stat64(path, &st) == 0; }
bool isFolder(const StatBuf& st) { return (st.st_mode & _S_IFMT) == _S_IFDIR; }
bool isPlain(const StatBuf& st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
const char* kindOf(const StatBuf& st) {
    switch (st.st_mode & _S_IFMT) {
    case _S_IFDIR: return "a folder";
    case _S_IFIFO: return "a pipe";
    case _S_IFCHR: return "a device";
    }
    return "not a plain file";
}
#else
using StatBuf = struct stat;
bool statPath(const char* path, StatBuf& st) { return stat(path, &st) == 0; }
bool isFolder(const StatBuf& st) { return S_ISDIR(st.st_mode); }
bool isPlain(const StatBuf& st) { return S_ISREG(st.st_mode); }
const char* kindOf(const StatBuf& st) {
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode)) return "a character device";
    if (S_ISBLK(st.st_mode)) return "a block device";
    return "a special file";
}
#endif

// Why a file of this kind is not read in `mode` (empty: it is read).
std::string refusal(const StatBuf& st, InputMode mode) {
    if (isFolder(st)) return "is a folder";
    if (mode == InputMode::PlainFileOnly && !isPlain(st)) return std::string("is ") + kindOf(st) + ", not a file";
    return "";
}

// Reads up to `limit` + 1 bytes in chunks: one more than the limit tells
// that there were more, without reading an endless input whole.
template <class Bytes, class ReadSome>
InputRead readChunks(Bytes& bytes, size_t limit, size_t expected, ReadSome readSome, std::string& why) {
    bytes.reserve(std::min(expected, limit) + 1);
    while (bytes.size() <= limit) {
        size_t at = bytes.size();
        size_t want = std::min(kChunk, limit + 1 - at);
        bytes.resize(at + want);
        long n = readSome(reinterpret_cast<char*>(bytes.data()) + at, want);
        if (n < 0) {
            bytes.resize(at);
            why = std::string("cannot read: ") + std::strerror(errno);
            return InputRead::Refused;
        }
        bytes.resize(at + size_t(n));
        if (n == 0) break;
    }
    return bytes.size() > limit ? InputRead::TooLong : InputRead::Read;
}

template <class Bytes>
InputRead readInto(const char* path, InputMode mode, size_t limit, Bytes& bytes, std::string& why) {
    bytes.clear();
    why.clear();
    StatBuf st{};
#ifdef _WIN32
    // Looked at first: the C runtime opens no folder, and a device or a
    // pipe is not opened at all in the player's mode.
    bool looked = statPath(path, st);
    if (looked && !(why = refusal(st, mode)).empty()) return InputRead::Refused;
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        why = std::strerror(errno);
        return InputRead::CannotOpen;
    }
    InputRead r = readChunks(
        bytes, limit, looked && isPlain(st) && st.st_size > 0 ? size_t(st.st_size) : kChunk,
        [&](char* to, size_t n) -> long {
            size_t got = std::fread(to, 1, n, f);
            return got == 0 && std::ferror(f) ? -1 : long(got);
        },
        why);
    std::fclose(f);
    return r;
#else
    // O_NONBLOCK: opening a FIFO that has no writer returns at once, and the
    // open file says what it is. A plain file reads the same either way.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (mode == InputMode::PlainFileOnly ? O_NONBLOCK : 0);
    int fd;
    do fd = open(path, flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int e = errno;
        if (e == EISDIR) {
            why = "is a folder";
            return InputRead::Refused;
        }
        // A socket, for one, cannot be opened: the system's reason alone
        // ("No such device or address") would not say why.
        if (statPath(path, st) && !isPlain(st)) {
            why = refusal(st, mode);
            if (!why.empty()) return InputRead::Refused;
            why = std::string(std::strerror(e)) + " (it is " + kindOf(st) + ")";
            return InputRead::CannotOpen;
        }
        why = std::strerror(e);
        return InputRead::CannotOpen;
    }
    if (fstat(fd, &st) != 0) {
        why = std::string("cannot read: ") + std::strerror(errno);
        close(fd);
        return InputRead::Refused;
    }
    if (!(why = refusal(st, mode)).empty()) {
        close(fd);
        return InputRead::Refused;
    }
    InputRead r = readChunks(
        bytes, limit, isPlain(st) && st.st_size > 0 ? size_t(st.st_size) : kChunk,
        [&](char* to, size_t n) -> long {
            for (;;) {
                ssize_t got = read(fd, to, n);
                if (got >= 0 || errno != EINTR) return long(got);
            }
        },
        why);
    close(fd);
    return r;
#endif
}

}  // namespace

InputRead readInputFile(const char* path, InputMode mode, size_t limit, std::string& bytes, std::string& why) {
    return readInto(path, mode, limit, bytes, why);
}

InputRead readInputFile(const char* path, InputMode mode, size_t limit, std::vector<uint8_t>& bytes,
                        std::string& why) {
    return readInto(path, mode, limit, bytes, why);
}

std::string inputKind(const char* path) {
    StatBuf st;
    if (!statPath(path, st) || isPlain(st)) return "";
    return kindOf(st);
}
