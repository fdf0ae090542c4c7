/*
 * Reads a stream for the tools or the player and puts file input through validateStream before it
 * is used. loadToolStream goes on to load the bytes and ready the timeline, while readPlayerInput
 * ends with checked bytes and can also start from project text.
 */
#include "text/tool_stream.h"

#include <cstring>

#include "platform/embedded/embedded_stream.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/printable.h"
#include "timeline/stream.h"
#include "text/asm.h"
#include "text/validate.h"

bool readToolStream(const char* path, std::vector<uint8_t>& bytes, std::string& error) {
    if (path) return readStreamFile(path, bytes, error, InputMode::AnyReadable);
    EmbeddedStream s = embeddedStream();
    bytes.assign(s.data, s.data + s.size);
    return true;
}

namespace {
// Every problem of the check, one a line, each after the file's name.
bool checkStream(const char* path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::vector<std::string> problems = validateStream(bytes.data(), bytes.size());
    if (problems.empty()) return true;
    error.clear();
    std::string name = printable(path);
    for (size_t i = 0; i < problems.size(); ++i) {
        if (i) error += '\n';
        error += name;
        error += ": ";
        error += problems[i];
    }
    return false;
}

bool endsWith(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    // The size test comes first: for a string shorter than the tail, s.size() - n would wrap
    // round.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}
}  // namespace

bool readPlayerInput(const char* path, std::vector<uint8_t>& bytes, std::string& error, AssemblySources* sources) {
    // The path must not be null here, as it becomes a std::string. The match is case-sensitive, so
    // a name ending in ".FXP" is read as a stream.
    bool text = endsWith(path, ".fxp");
    if (text) {
        if (!assembleFile(path, bytes, error, sources, InputMode::PlainFileOnly)) return false;
    } else {
        // Filled in before the read, so the caller has the file's name even when reading fails.
        if (sources) *sources = AssemblySources{{path}, {}};
        if (!readStreamFile(path, bytes, error, InputMode::PlainFileOnly)) return false;
    }
    // Nothing to play would be a black window without a word; an empty
    // file the check names as such.
    if ((text && bytes.empty()) || (!bytes.empty() && bytes[0] == 0)) {
        // A first byte of 0 is the end marker with no record before it. An empty stream file does
        // not get here; checkStream reports it.
        error = printable(path) + (text ? ": the project text holds no records" : ": the stream holds no records");
        return false;
    }
    return checkStream(path, bytes, error);
}

bool loadToolStream(const char* path, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!readToolStream(path, bytes, error)) return false;
    if (path) {
        if (!checkStream(path, bytes, error)) return false;
        std::string e;
        if (!loadProjectStream(bytes.data(), bytes.size(), &e)) {
            error = printable(path) + ": " + e;
            return false;
        }
    } else {
        std::string e;
        if (!loadProjectStream(bytes.data(), bytes.size(), &e)) {
            error = "embedded stream: " + e;
            return false;
        }
    }
    resetTimeline();
    // Set after the reset, so that nothing the reset does to the timeline can undo it.
    timeline().dispatchLimit = kToolDispatchLimit;
    return true;
}
