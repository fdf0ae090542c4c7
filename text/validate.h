// Checks a stream read from a file before anything runs it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Every problem found, one message each, each naming the byte offset;
// empty when the stream is safe to run. The op table must be filled.
std::vector<std::string> validateStream(const uint8_t* data, size_t size);
