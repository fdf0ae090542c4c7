// fxtool dump: the text form of a stream, which asm turns back into the
// identical bytes.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "timeline/printable.h"
#include "timeline/stream.h"
#include "tools/support/command.h"
#include "tools/text/dump.h"
#include "tools/text/tool_stream.h"
#include "tools/text/write_file.h"

namespace {

bool writeFile(const std::string& path, const std::string& content, std::string& error) {
    std::error_code ec;
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    return writeFileReplacing(path, content.data(), content.size(), &error);
}

int cmdDump(int argc, char** argv) {
    const char* stream = nullptr;
    const char* output = nullptr;
    DumpOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else if (std::strcmp(argv[i], "--shader-dir") == 0 && i + 1 < argc) {
            options.shaderDir = argv[++i];
        } else if (!stream && argv[i][0] != '-') {
            stream = argv[i];
        } else {
            std::fprintf(stderr, "fxtool dump: unexpected argument '%s'\n", argv[i]);
            return 2;
        }
    }
    while (options.shaderDir.size() > 1 && options.shaderDir.back() == '/') options.shaderDir.pop_back();

    std::vector<uint8_t> bytes;
    std::string error;
    const std::string name = stream ? printable(stream) : "embedded stream";
    if (!readToolStream(stream, bytes, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::string text;
    std::vector<DumpFile> files;
    if (!dumpStream(bytes.data(), bytes.size(), options, text, files, error)) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
        return 1;
    }
    // Shader files sit next to the text: the paths in it are relative to its folder.
    std::string base;
    if (output) {
        std::filesystem::path parent = std::filesystem::path(output).parent_path();
        if (!parent.empty()) base = parent.string() + "/";
    }
    for (const DumpFile& f : files) {
        std::string path = (!f.path.empty() && f.path[0] == '/') ? f.path : base + f.path;
        if (!writeFile(path, f.content, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    if (output) {
        if (!writeFile(output, text, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    } else {
        writeStdout(text.data(), text.size());
    }
    return 0;
}

RegisterToolCommand reg({"dump", "dump [STREAM] [-o FILE] [--shader-dir DIR]",
                         "Prints the project text of STREAM (the embedded stream without one);\n"
                         "fxtool asm turns it back into the identical bytes. Shader sources are\n"
                         "written inline, or with --shader-dir to DIR/NAME.hlsl files, DIR taken\n"
                         "relative to the folder of FILE (or the current folder).\n",
                         cmdDump});

}  // namespace
