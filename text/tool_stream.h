// How the tools load a stream: a file is checked before anything runs it;
// without a path, the embedded stream is used.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "timeline/stream.h"  // readStreamFile

// Dispatches one pass of a tool may make before it is stopped.
constexpr int64_t kToolDispatchLimit = 20000000;

// Fills the op table, loads the stream (file when `path` is non-null, else the
// embedded one), validates a file stream, resets the runner and arms the
// dispatch guard. A file is read as the tools read (InputMode::AnyReadable):
// a pipe or a FIFO to its end. On failure returns false with every problem
// in `error`, one per line, each naming the byte offset.
bool loadToolStream(const char* path, std::string& error);

// The player's input: a project text (a name ending in ".fxp"), assembled in
// memory as `fxtool asm` assembles it, or a stream file; either is checked as
// loadToolStream checks a file. Only plain files are read, and nothing
// waits (InputMode::PlainFileOnly): a FIFO, a device or a folder, as the
// input or as an @file, is refused with its kind named, and so is an input
// without a record (an empty or comment-only text). On failure returns
// false with the assembler's "file:line:column: message" or every problem
// of the check.
// `sources`, when given, names the files the input was made from (the
// stream file, or the project text and its @files) and where each text came
// from, as far as the assembly got.
struct AssemblySources;
bool readPlayerInput(const char* path, std::vector<uint8_t>& bytes, std::string& error,
                     AssemblySources* sources = nullptr);

// The bytes of the stream a tool is given: the file when `path` is
// non-null (readStreamFile), else the embedded stream. Nothing is checked.
bool readToolStream(const char* path, std::vector<uint8_t>& bytes, std::string& error);
