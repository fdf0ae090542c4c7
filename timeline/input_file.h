// Reading a file a user names (a stream, a project text, an @path): the one
// reader the stream loader and the assembler share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class InputMode {
    // The player's: a plain file only, and never a wait. The file is opened
    // without blocking (a FIFO with no writer would otherwise stop the
    // player in open) and whatever is not a plain file is refused, its kind
    // named.
    PlainFileOnly,
    // The tools': anything readable (a pipe, a FIFO, /dev/stdin, a device)
    // is read to its end, as Unix tools read; only a folder is refused.
    AnyReadable,
};

enum class InputRead {
    Read,        // all of it, at most `limit` bytes
    TooLong,     // more than `limit` bytes: reading stopped there
    CannotOpen,  // `why` is the system's reason
    Refused,     // `why` says what it is ("is a folder", "is a FIFO, not a file") or why reading failed
};

// Reads `path` into `bytes`. `why` never names the path: the caller does,
// in its own form.
InputRead readInputFile(const char* path, InputMode mode, size_t limit, std::string& bytes, std::string& why);
InputRead readInputFile(const char* path, InputMode mode, size_t limit, std::vector<uint8_t>& bytes,
                        std::string& why);

// What `path` is when it exists and is not a plain file ("a FIFO", "a
// folder", "a character device", ...); empty otherwise.
std::string inputKind(const char* path);
