// fxtool asm: project text to stream bytes.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/text/write_file.h"
#include "tools/support/command.h"
#include "tools/text/asm.h"

namespace {

// Turns the command line into one source path and one output path, assembles the source into a
// byte vector in memory, and writes the output only once that has succeeded, so a source with
// errors leaves an existing output file as it was. Both steps report through the same error
// string. Bad arguments return 2, a failed assembly or write returns 1.
int cmdAsm(int argc, char** argv) {
    const char* source = nullptr;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        // An -o in last place has no value, fails the bound test and, as it starts with a dash,
        // ends in the error branch.
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else if (!source && argv[i][0] != '-') {
            source = argv[i];
        } else {
            std::fprintf(stderr, "fxtool asm: unexpected argument '%s'\n", argv[i]);
            return 2;
        }
    }
    if (!source || !output) {
        std::fprintf(stderr, "usage: fxtool asm SOURCE -o STREAM\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!assembleFile(source, bytes, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!writeFileReplacing(output, bytes.data(), bytes.size(), &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

RegisterToolCommand reg({"asm", "asm SOURCE -o STREAM",
                         "Assembles a project text into stream bytes. Shader files named with\n"
                         "@path are read relative to SOURCE. Errors name file:line:column.\n",
                         cmdAsm});

}  // namespace
