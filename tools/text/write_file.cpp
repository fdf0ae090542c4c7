/*
 * Writes a whole file by filling a temporary beside the target and then moving it over the target.
 * A failure on the way removes the temporary and leaves the old file as it was. The Windows and
 * POSIX versions follow the same steps: make a temporary with an unused name, write in a loop,
 * close, rename, and on failure report the system's reason.
 */
#include "tools/text/write_file.h"

#include "tools/text/interrupt.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::string failure(const std::string& path, const std::string& reason) {
    return path + ": cannot write: " + reason;
}

}  // namespace

#ifdef _WIN32

namespace {

// Paths arrive as the C runtime gives them (the ANSI code page), as fopen
// takes them elsewhere in the tools.
std::wstring widened(const std::string& s) {
    // The first call only measures. The length is passed explicitly, so no terminating zero is
    // counted, and an empty string gives an empty result.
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
    // System messages end in a full stop and a line break, which would split the line before the
    // error number.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason + " (error " + std::to_string(code) + ")";
}

}  // namespace

bool writeFileReplacing(const std::string& path, const void* data, size_t size, std::string* error) {
    const std::wstring target = widened(path);
    std::wstring tmp;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD code = 0;
    // A name no other writer uses: the process, a counter and the clock.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        wchar_t suffix[64];
        std::swprintf(suffix, 64, L".%lu-%u-%llu.tmp", GetCurrentProcessId(), ++counter,
                      static_cast<unsigned long long>(GetTickCount64()));
        tmp = target + suffix;
        // CREATE_NEW fails when the name exists, so a file already there is never overwritten;
        // that failure alone leads to another attempt with a new counter value.
        file = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        code = GetLastError();
        if (file == INVALID_HANDLE_VALUE && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        if (error) *error = failure(path, systemReason(code));
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    bool ok = true;
    for (size_t done = 0; ok && done < size;) {
        // WriteFile takes a 32-bit length, so larger data goes out in pieces of at most 1 GiB.
        DWORD chunk = size - done > 0x40000000 ? 0x40000000 : DWORD(size - done);
        DWORD written = 0;
        ok = WriteFile(file, bytes + done, chunk, &written, nullptr) && written == chunk;
        done += written;
    }
    // Read before CloseHandle, which can change the last error.
    if (!ok) code = GetLastError();
    // The file was opened without sharing, so it has to be closed before it can be moved.
    CloseHandle(file);
    if (ok && !MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        code = GetLastError();
    }
    if (!ok) {
        DeleteFileW(tmp.c_str());
        if (error) *error = failure(path, systemReason(code));
    }
    return ok;
}

#else

bool writeFileReplacing(const std::string& path, const void* data, size_t size, std::string* error) {
    // In the target's own folder, because rename cannot move a file to another file system.
    std::string tmp = path + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        if (error) *error = failure(path, std::strerror(errno));
        return false;
    }
    // A stop while the bytes go out takes the temporary with it.
    int registered = rememberForInterrupt(tmp.c_str(), false);
    // mkstemp makes the file private; an output gets the mode any new file
    // would get.
    mode_t mask = umask(0);
    // The mask can be read only by setting it, so the old value is put back at once.
    umask(mask);
    // With a mask of 022 the file gets 0644.
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    const char* bytes = static_cast<const char*>(data);
    for (size_t done = 0; ok && done < size;) {
        ssize_t n = write(fd, bytes + done, size - done);
        // Interrupted by a signal before any byte was written: the same piece is tried again.
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so one is supplied; otherwise the message would give
        // an unrelated reason.
        if (n == 0) errno = ENOSPC;
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    // Saved now, since close and unlink can change errno.
    int reason = ok ? 0 : errno;
    // Some write errors show up only at close, so the rename waits for its result. An earlier
    // reason is kept.
    if (close(fd) != 0 && ok) {
        ok = false;
        reason = errno;
    }
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        reason = errno;
    }
    if (!ok) {
        unlink(tmp.c_str());
        if (error) *error = failure(path, reason ? std::strerror(reason) : "short write");
    }
    // Only now, when the temporary has been renamed or removed, does a stop have nothing left to
    // clean up.
    forgetForInterrupt(registered);
    return ok;
}

#endif
