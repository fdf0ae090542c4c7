// The shader texts of the assembled project stream, whole, as the Shader
// records hold them (the project text may build a text from several files;
// only the stream has it in one piece).
#pragma once
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "timeline/optable.h"
#include "timeline/records.h"

// (name, text) of every Shader record of the stream file at `path`, in
// stream order; empty when the file cannot be read.
inline std::vector<std::pair<std::string, std::string>> streamShaderTexts(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::pair<std::string, std::string>> texts;
    for (size_t at = 0; at < bytes.size() && bytes[at] != 0;) {
        int32_t size = OpTable[bytes[at]].recordSize;
        if (size <= 0 || at + size_t(size) > bytes.size()) break;
        const char* r = reinterpret_cast<const char*>(bytes.data() + at);
        if (bytes[at] == op::Shader)
            texts.emplace_back(std::string(r + ShaderRec::name, strnlen(r + ShaderRec::name, ShaderRec::nameSize)),
                               std::string(r + ShaderRec::source, strnlen(r + ShaderRec::source, ShaderRec::sourceSize)));
        at += size_t(size);
    }
    return texts;
}
