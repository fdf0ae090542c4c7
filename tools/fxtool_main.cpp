// fxtool: command-line tools for project streams.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/support/command.h"
#include "tools/text/interrupt.h"

namespace {
// What went to standard output must have arrived (a full disk, a closed
// pipe's reader): a lost dump is a failure, not a success.
int checkedOutput(int rc, const char* program) {
    std::string reason = stdoutFailure();
    if (reason.empty()) return rc;
    std::fprintf(stderr, "%s: standard output: %s\n", program, reason.c_str());
    return 1;
}

void printOverview() {
    std::printf("usage: fxtool COMMAND [ARGS]   (fxtool COMMAND --help for one command)\n\n");
    for (int i = 0; i < toolCommandCount(); ++i) std::printf("  fxtool %s\n", toolCommandAt(i).usage);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0 ||
        std::strcmp(argv[1], "help") == 0) {
        printOverview();
        return checkedOutput(argc < 2 ? 2 : 0, "fxtool");
    }
    const ToolCommand* command = findToolCommand(argv[1]);
    if (!command) {
        std::fprintf(stderr, "fxtool: unknown command '%s'\n\n", argv[1]);
        printOverview();
        return 2;
    }
    if (wantsHelp(argc - 1, argv + 1)) {
        printCommandHelp(*command);
        return checkedOutput(0, "fxtool");
    }
    // A part of a parallel video run is stopped by the run that started
    // it, which says so itself.
    static std::string program = std::string("fxtool ") + argv[1];
    bool part = false;
    for (int i = 2; i < argc; ++i) part = part || std::strcmp(argv[i], "--part-fd") == 0;
    installInterruptCleanup(part ? nullptr : program.c_str());
    return checkedOutput(command->run(argc - 1, argv + 1), program.c_str());
}
