/*
 * Brings a stream from a file or from the embedded copy into the runner, ready for a tool to run.
 * Only a file goes through validateStream, and a single problem there keeps it from being loaded.
 */
#include "tools/text/tool_stream.h"

#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/stream.h"
#include "tools/text/validate.h"

bool readToolStream(const char* path, std::vector<uint8_t>& bytes, std::string& error) {
    if (path) return readStreamFile(path, bytes, error);
    EmbeddedStream s = embeddedStream();
    bytes.assign(s.data, s.data + s.size);
    return true;
}

bool loadToolStream(const char* path, std::string& error) {
    // Must come first: validateStream reads record sizes and handlers from this table.
    fillOpTable();
    std::vector<uint8_t> bytes;
    if (!readToolStream(path, bytes, error)) return false;
    if (path) {
        std::vector<std::string> problems = validateStream(bytes.data(), bytes.size());
        if (!problems.empty()) {
            error.clear();
            for (size_t i = 0; i < problems.size(); ++i) {
                // The newline goes between problems, so the message does not end in one.
                if (i) error += '\n';
                error += path;
                error += ": ";
                error += problems[i];
            }
            return false;
        }
        std::string e;
        if (!loadProjectStream(bytes.data(), bytes.size(), &e)) {
            error = std::string(path) + ": " + e;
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
    // Set after resetTimeline, so that the reset cannot undo it.
    timeline.dispatchLimit = kToolDispatchLimit;
    return true;
}
