// fxtool asm: project text to stream bytes.
#include <cstdio>
#include <string>
#include <vector>

#include "text/write_file.h"
#include "tools/support/command.h"
#include "text/asm.h"

namespace {

// Both rows are required, and cmdAsm relies on that: it uses the two texts without testing them
// for null.
const ArgRow kArgs[] = {
    {.name = "source", .kind = ArgKind::Path, .value = "SOURCE", .help = "the project text", .required = true},
    {.name = "-o", .kind = ArgKind::Path, .value = "STREAM", .help = "the stream file to write", .required = true},
};

// The whole text is assembled in memory before the output is touched, so a source with errors
// leaves an existing STREAM as it was. Either failure prints its message without a tool prefix and
// returns 1.
int cmdAsm(const Args& args) {
    const char* source = args["source"].text;
    const char* output = args["-o"].text;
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

// The constructor of this static object registers the command, so nothing here has to call cmdAsm.
RegisterToolCommand reg({"asm", nullptr,
                         "Assembles a project text into stream bytes. Shader files named with\n"
                         "@path are read relative to SOURCE. Errors name file:line:column.\n",
                         kArgs, cmdAsm});

}  // namespace
