// The body of each fuzz target, shared with the regression test that runs
// every saved finding (tests/fuzz_regressions_test.cpp). Each returns an
// empty string when the input was handled soundly, else what went wrong.
#pragma once
#include <cstdint>
#include <string>

namespace fuzzing {

// Engine: the compact stream (compact_stream.h) after a schedule byte.
// `fresh`: load and clear everything as a tool run does (slow); otherwise
// only what the previous run touched is cleared.
std::string engineRun(const uint8_t* data, size_t size, bool fresh);
// Stream file bytes (or, after a leading 0xff, the sparse form of
// compact_stream.h): validation; the dump of any bytes it takes assembles
// back to them.
std::string streamRun(const uint8_t* data, size_t size);
// Project text: assembly, then dump and assembly back.
std::string asmRun(const uint8_t* data, size_t size);

}  // namespace fuzzing
