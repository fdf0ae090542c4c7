// The project text format: dump (stream bytes to text that assembles back
// to the identical bytes).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DumpOptions {
    // Empty: shader sources inline. Otherwise each source goes to a file
    // DIR/NAME.hlsl and the text refers to it as @DIR/NAME.hlsl.
    std::string shaderDir;
};

struct DumpFile {
    std::string path;  // as the text names it (relative to the text's folder)
    std::string content;
};

// On error (not a stream: unknown opcode, a record cut off by the end of
// the bytes, too long) returns false with a message naming the byte offset.
bool dumpStream(const uint8_t* data, size_t size, const DumpOptions& options, std::string& text,
                std::vector<DumpFile>& files, std::string& error);
