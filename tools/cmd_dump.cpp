// fxtool dump: the text form of a stream, which asm turns back into the
// identical bytes.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "timeline/printable.h"
#include "timeline/stream.h"
#include "tools/support/command.h"
#include "text/dump.h"
#include "text/tool_stream.h"
#include "text/write_file.h"

namespace {

// Makes the missing parent folders, then replaces the file. The error code of the first step is
// not looked at: a folder that could not be made is reported through the write that follows.
bool writeFile(const std::string& path, const std::string& content, std::string& error) {
    std::error_code ec;
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    return writeFileReplacing(path, content.data(), content.size(), &error);
}

const ArgRow kArgs[] = {
    {.name = "stream",
     .kind = ArgKind::Path,
     .value = "STREAM",
     .help = "the stream file (the embedded stream without one)"},
    {.name = "-o",
     .kind = ArgKind::Path,
     .value = "FILE",
     .help = "the text file to write (standard output without it)"},
    {.name = "--shader-dir",
     .kind = ArgKind::Path,
     .value = "DIR",
     .help = "shader sources to DIR/NAME.hlsl, DIR relative to FILE's folder"},
};

int cmdDump(const Args& args) {
    const char* stream = args["stream"].text;
    const char* output = args["-o"].text;
    DumpOptions options;
    // The loop below cuts trailing slashes, so "fx//" becomes "fx", but it stops at one character
    // so that "/" remains the root folder.
    if (args.has("--shader-dir")) options.shaderDir = args["--shader-dir"].text;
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
    // The text and the shader files are all built in memory first, so a stream that cannot be
    // dumped leaves every output file untouched.
    if (!dumpStream(bytes.data(), bytes.size(), options, text, files, error)) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
        return 1;
    }
    // Shader files sit next to the text: the paths in it are relative to its folder.
    std::string base;
    // With -o out/song.txt the base is "out/", and a shader path fx/A.hlsl is written to
    // out/fx/A.hlsl. With -o song.txt, or without -o, the base stays empty and the path is taken
    // from the current folder.
    if (output) {
        std::filesystem::path parent = std::filesystem::path(output).parent_path();
        if (!parent.empty()) base = parent.string() + "/";
    }
    // Shader files go first, so the text is written only once all the files it refers to are
    // there. A failure partway leaves the ones already written.
    for (const DumpFile& f : files) {
        // An absolute path is used as it stands; putting the base before it would move it below
        // the text's folder.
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

RegisterToolCommand reg({"dump", nullptr,
                         "Prints the project text of STREAM (the embedded stream without one);\n"
                         "fxtool asm turns it back into the identical bytes. Shader sources are\n"
                         "written inline, or with --shader-dir to DIR/NAME.hlsl files, DIR taken\n"
                         "relative to the folder of FILE (or the current folder).\n",
                         kArgs, cmdDump});

}  // namespace
