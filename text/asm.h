// The project text format: assembler (text to stream bytes).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "timeline/input_file.h"
#include "timeline/stream.h"

// Where the texts of an assembly came from, for a player that follows the
// files and maps compiler lines back to them.
struct TextPart {
    std::string file;  // the @file, or the project text for a quoted part
    size_t offset;     // first character of the part in the whole text
    int line;          // line of that character in `file`
};
struct TextSource {
    size_t recordOffset;  // the record holding the text, in the stream
    int fieldOffset;      // the text's field in that record
    std::vector<TextPart> parts;
};
struct AssemblySources {
    std::vector<std::string> files;  // the project text, then every @file named, in order
    std::vector<TextSource> texts;   // every text field, in stream order
};

// The longest project text read: well above the text of the largest stream
// that loads, and a bound on what a pipe without end can make us hold.
constexpr size_t kProjectTextLimit = size_t(4) * StreamCapacity;

// Assembles the project text in `path` (shader files are found relative to
// it). On error returns false with "file:line:column: message" in `error`;
// the bytes of the text and of paths in it are shown printable there.
// `sources`, when given, is filled as far as the assembly got. `mode`: how
// the text and its @files are read (the player reads plain files only).
bool assembleFile(const std::string& path, std::vector<uint8_t>& out, std::string& error,
                  AssemblySources* sources = nullptr, InputMode mode = InputMode::AnyReadable);

// Assembles text held in memory; `fileName` names it in messages and its
// folder is where @paths are looked up.
bool assembleText(const std::string& text, const std::string& fileName, std::vector<uint8_t>& out,
                  std::string& error, AssemblySources* sources = nullptr,
                  InputMode mode = InputMode::AnyReadable);
