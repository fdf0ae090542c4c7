// Names for tests' temporary folders: the test's own name and the process,
// so that two builds' tests (or two runs) on one machine never share one.
#pragma once
#include <filesystem>
#include <string>
#include <system_error>
#ifdef _WIN32
#include <process.h>
#define FX_TEST_PID _getpid()
#else
#include <unistd.h>
#define FX_TEST_PID getpid()
#endif

inline std::string uniqueTempName(const std::string& base) { return base + "_" + std::to_string(FX_TEST_PID); }

// A temporary folder of that name, made empty, and removed with all it
// holds when the value goes: a test leaves nothing behind.
class TempFolder {
public:
    explicit TempFolder(const std::string& base)
        : path_(std::filesystem::temp_directory_path() / uniqueTempName(base)) {
        std::error_code e;
        std::filesystem::remove_all(path_, e);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code e;
        std::filesystem::remove_all(path_, e);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
