/*
 * Copies a project stream into the engine's one fixed-size buffer, where records are then read in
 * place. A load from a file first gathers the bytes in a temporary vector and then goes through
 * the in-memory load, so both routes keep the same size limit. The in-memory load clears the
 * buffer before it looks at its input, so a refused stream leaves zeros and a size of 0, not the
 * previous project.
 */
#include "timeline/stream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>
#include <vector>

#include "timeline/optable.h"
#include "timeline/printable.h"

namespace {
uint8_t* allocateBuffer() {
    Engine& e = engine();
    if (!e.streamBuffer) {
        e.streamBuffer.reset(static_cast<uint8_t*>(std::calloc(StreamCapacity, 1)));
        if (!e.streamBuffer) throw std::bad_alloc();
    } else {
        // The allocation is reused, so the whole of it is cleared: otherwise the tail of a longer
        // earlier stream would still lie behind a shorter new one.
        std::memset(e.streamBuffer.get(), 0, StreamCapacity);
    }
    return e.streamBuffer.get();
}
}  // namespace

bool loadProjectStream(const uint8_t* bytes, size_t size, std::string* error) {
    streamBase() = allocateBuffer();
    streamSize() = 0;
    if (size == 0 || bytes == nullptr) {
        if (error) *error = "the project stream is missing";
        return false;
    }
    // The largest size that passes is 24,999,999 bytes. The byte left over stays zero, which is
    // the opcode that ends a walk.
    if (size >= StreamCapacity) {
        if (error)
            *error = "the project stream is " + std::to_string(size) + " bytes; at most " +
                     std::to_string(StreamCapacity - 1) + " fit";
        return false;
    }
    std::memcpy(streamBase(), bytes, size);
    streamSize() = size;
    return true;
}

bool readStreamFile(const char* path, std::vector<uint8_t>& bytes, std::string& error, InputMode mode) {
    std::string why;
    std::string name = printable(path);
    switch (readInputFile(path, mode, StreamCapacity - 1, bytes, why)) {
    case InputRead::Read: return true;
    case InputRead::TooLong:
        error = name + ": the stream is " + std::to_string(StreamCapacity) + " bytes or more; at most " +
                std::to_string(StreamCapacity - 1) + " fit";
        return false;
    case InputRead::CannotOpen: error = name + ": cannot open: " + why; return false;
    case InputRead::Refused: error = name + ": " + why; return false;
    }
    return false;
}

bool loadProjectStreamFile(const char* path, std::string* error) {
    std::vector<uint8_t> bytes;
    std::string e;
    if (!readStreamFile(path, bytes, e)) {
        if (bytes.size() >= StreamCapacity) streamBase() = allocateBuffer();  // too long: loaded as nothing
        if (error) *error = e;
        return false;
    }
    if (!loadProjectStream(bytes.data(), bytes.size(), &e)) {
        // The path is added only here, as the errors of readStreamFile already begin with it.
        if (error) *error = printable(path) + ": " + e;
        return false;
    }
    return true;
}
