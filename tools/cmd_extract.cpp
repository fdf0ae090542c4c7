// fxtool extract: the embedded stream's bytes, as the build made them.
#include <cstdio>
#include <string>

#include "platform/embedded/embedded_stream.h"
#include "timeline/stream.h"
#include "text/write_file.h"
#include "tools/support/command.h"

namespace {

const ArgRow kArgs[] = {
    {.name = "-o", .kind = ArgKind::Path, .value = "FILE", .help = "the file to write", .required = true},
};

// Hands the bytes from the program itself straight to the writer: they do not pass through the
// engine's buffer, and no record is parsed or zero byte added. The data is only borrowed, so
// nothing is freed here.
int cmdExtract(const Args& args) {
    const char* output = args["-o"].text;
    EmbeddedStream s = embeddedStream();
    std::string error;
    if (!writeFileReplacing(output, s.data, s.size, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

RegisterToolCommand reg({"extract", nullptr, "Writes the bytes of the embedded stream to FILE.\n", kArgs,
                         cmdExtract});

}  // namespace
