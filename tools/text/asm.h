// The project text format: assembler (text to stream bytes).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Assembles the project text in `path` (shader files are found relative to
// it). On error returns false with "file:line:column: message" in `error`.
bool assembleFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);

// Assembles text held in memory; `fileName` names it in messages and its
// folder is where @paths are looked up.
bool assembleText(const std::string& text, const std::string& fileName, std::vector<uint8_t>& out,
                  std::string& error);
