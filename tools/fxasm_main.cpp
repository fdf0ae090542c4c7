// fxasm: the host assembler the build uses to make the embedded stream.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/text/write_file.h"
#include "tools/text/asm.h"

int main(int argc, char** argv) {
    // Exactly SOURCE, -o and STREAM must follow the program name, in that order. Bad usage exits
    // with 2, a failed assembly or write with 1.
    if (argc != 4 || std::strcmp(argv[2], "-o") != 0) {
        std::fprintf(stderr, "usage: fxasm SOURCE -o STREAM\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!assembleFile(argv[1], bytes, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Reached only after assembly succeeded, so bad source never replaces the stream.
    if (!writeFileReplacing(argv[3], bytes.data(), bytes.size(), &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
