// fxasm: the host assembler the build uses to make the embedded stream.
#include <cstdio>
#include <string>
#include <vector>

#include "app/args.h"
#include "text/write_file.h"
#include "text/asm.h"

namespace {
// Both rows are required, and main reads the parsed values back by these exact names, so a renamed
// row needs its lookup renamed too.
const ArgRow kArgs[] = {
    {.name = "source", .kind = ArgKind::Path, .value = "SOURCE", .help = "the project text", .required = true},
    {.name = "-o", .kind = ArgKind::Path, .value = "STREAM", .help = "the stream file to write", .required = true},
};
}  // namespace

int main(int argc, char** argv) {
    Args args;
    switch (args.parse(kArgs, argc, argv)) {
    case ArgStatus::Help: {
        std::vector<HelpRow> rows = argHelpRows(kArgs);
        std::printf("usage: fxasm %s\n\n%s", argSynopsis(kArgs).c_str(),
                    formatHelpRows(rows, helpColumn(rows)).c_str());
        // printf may only fill the buffer, so the flush makes a full disk show up here, as exit
        // status 1.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    case ArgStatus::Bad:
    case ArgStatus::Missing:
        std::fprintf(stderr, "fxasm: %s\nusage: fxasm %s\n", args.error().c_str(), argSynopsis(kArgs).c_str());
        // Status 2 means a bad command line; 1 means the work itself failed.
        return 2;
    case ArgStatus::Ok:
        break;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    // The whole stream is built in memory first, so a source that fails to assemble never reaches
    // the write.
    if (!assembleFile(args["source"].text, bytes, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!writeFileReplacing(args["-o"].text, bytes.data(), bytes.size(), &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
