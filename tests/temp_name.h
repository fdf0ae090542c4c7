// Names for tests' temporary folders: the test's own name and the process,
// so that two builds' tests (or two runs) on one machine never share one.
#pragma once
#include <string>
#ifdef _WIN32
#include <process.h>
#define FX_TEST_PID _getpid()
#else
#include <unistd.h>
#define FX_TEST_PID getpid()
#endif

inline std::string uniqueTempName(const std::string& base) { return base + "_" + std::to_string(FX_TEST_PID); }
