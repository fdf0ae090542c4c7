// fxtool: command-line tools for project streams.
#include <cstdio>
#include <cstring>

#include "tools/support/command.h"

namespace {
void printOverview() {
    std::printf("usage: fxtool COMMAND [ARGS]   (fxtool COMMAND --help for one command)\n\n");
    for (int i = 0; i < toolCommandCount(); ++i) std::printf("  fxtool %s\n", toolCommandAt(i).usage);
}
}  // namespace

int main(int argc, char** argv) {
    // The count is tested first because argv[1] is null when no argument was given.
    if (argc < 2 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0 ||
        std::strcmp(argv[1], "help") == 0) {
        printOverview();
        // Printing the overview is a success when asked for, and a usage error when the command is
        // missing.
        return argc < 2 ? 2 : 0;
    }
    const ToolCommand* command = findToolCommand(argv[1]);
    if (!command) {
        std::fprintf(stderr, "fxtool: unknown command '%s'\n\n", argv[1]);
        printOverview();
        return 2;
    }
    // Shifted by one, argv[0] is the command name, which wantsHelp skips. Help anywhere among the
    // arguments wins over running.
    if (wantsHelp(argc - 1, argv + 1)) {
        printCommandHelp(*command);
        return 0;
    }
    return command->run(argc - 1, argv + 1);
}
