// The project stream: one zero-filled buffer holding the loaded records.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t StreamCapacity = 25000000;

// First byte of the stream buffer; records are addressed by plain pointers into it.
extern uint8_t* streamBase;
// Bytes the last load copied there (0 when it failed).
extern size_t streamSize;

// The stream the build embeds (empty in programs that embed none).
struct EmbeddedStream {
    const uint8_t* data;
    size_t size;
};
EmbeddedStream embeddedStream();

// Allocates (once) and zero-fills the buffer and copies `size` bytes to its
// start. Fails, leaving the buffer empty, when the bytes do not fit with at
// least one zero byte behind them, or when there are none.
bool loadProjectStream(const uint8_t* bytes, size_t size, std::string* error);

// The stream from a file, for the tools.
bool loadProjectStreamFile(const char* path, std::string* error);

// Size of the record at `rec` (0 for opcodes outside the catalogue).
int32_t recordSizeAt(const uint8_t* rec);
