// fxtool extract: the embedded stream's bytes, as the build made them.
#include <cstdio>
#include <cstring>
#include <string>

#include "timeline/stream.h"
#include "tools/text/write_file.h"
#include "tools/support/command.h"

namespace {

// Copies the bytes of the embedded stream unchanged to the file named by -o, without parsing them
// on the way. A missing or unknown argument returns 2 before the stream is fetched, and a failed
// write returns 1 with its reason on stderr.
int cmdExtract(int argc, char** argv) {
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            // When -o is repeated, the last one counts.
            output = argv[++i];
        } else {
            std::fprintf(stderr, "fxtool extract: unexpected argument '%s'\n", argv[i]);
            return 2;
        }
    }
    if (!output) {
        std::fprintf(stderr, "usage: fxtool extract -o FILE\n");
        return 2;
    }
    EmbeddedStream s = embeddedStream();
    std::string error;
    if (!writeFileReplacing(output, s.data, s.size, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

RegisterToolCommand reg({"extract", "extract -o FILE", "Writes the bytes of the embedded stream to FILE.\n",
                         cmdExtract});

}  // namespace
