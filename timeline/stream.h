// The project stream: one zero-filled buffer holding the loaded records.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "timeline/engine.h"
#include "timeline/input_file.h"
#include "timeline/optable.h"

constexpr size_t StreamCapacity = 25000000;

// First byte of the engine's stream buffer; records are addressed by plain
// pointers into it.
inline uint8_t*& streamBase() { return engine().streamBase; }
// Bytes the last load copied there (0 when it failed).
inline size_t& streamSize() { return engine().streamSize; }

// A stream the program carries: the one the build embeds
// (platform/embedded/embedded_stream.h), empty in programs that embed none.
struct EmbeddedStream {
    const uint8_t* data;
    size_t size;
};

// Allocates (once per engine) and zero-fills the buffer and copies `size` bytes to its
// start. Fails, leaving the buffer empty, when the bytes do not fit with at
// least one zero byte behind them, or when there are none.
bool loadProjectStream(const uint8_t* bytes, size_t size, std::string* error);

// Reads a stream file; a file of StreamCapacity bytes or more (or a pipe
// that gives as many) is refused without reading all of it. Errors name the
// path. The player reads in InputMode::PlainFileOnly, the tools in
// AnyReadable.
bool readStreamFile(const char* path, std::vector<uint8_t>& bytes, std::string& error,
                    InputMode mode = InputMode::AnyReadable);

// The stream from a file (readStreamFile, then loadProjectStream).
bool loadProjectStreamFile(const char* path, std::string* error);

// Size of the record at `rec` (0 for opcodes outside the catalogue): every
// walk over records steps by it.
inline int32_t recordSizeAt(const uint8_t* rec) { return OpTable[rec[0]].recordSize; }

// One step of a walk over stream bytes that need not be well formed (a file
// the tools read): what lies at byte `off` of the `size` bytes at `data`.
struct RecordAt {
    enum Kind {
        Record,         // a record of `size` bytes
        End,            // the zero opcode that ends the stream
        Unterminated,   // no bytes left: the stream has no zero opcode of its own
        UnknownOpcode,  // an opcode without a record size; nothing after it can be found
        CutOff,         // a record of `size` bytes that the end of the bytes cuts off
    } kind;
    int32_t size;
};
inline RecordAt recordAt(const uint8_t* data, size_t size, size_t off) {
    if (off >= size) return {RecordAt::Unterminated, 0};
    if (data[off] == 0) return {RecordAt::End, 0};
    int32_t rs = recordSizeAt(data + off);
    if (rs <= 0) return {RecordAt::UnknownOpcode, 0};
    if (off + size_t(rs) > size) return {RecordAt::CutOff, rs};
    return {RecordAt::Record, rs};
}
