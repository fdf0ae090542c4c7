// fxtool: command-line tools for project streams.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/engine_hooks.h"
#include "timeline/printable.h"
#include "tools/support/command.h"
#include "text/interrupt.h"

namespace {
// What went to standard output must have arrived (a full disk, a closed
// pipe's reader): a lost dump is a failure, not a success.
int checkedOutput(int rc, const char* program) {
    std::string reason = stdoutFailure();
    if (reason.empty()) return rc;
    std::fprintf(stderr, "%s: standard output: %s\n", program, reason.c_str());
    return 1;
}

// On stdout when asked for, on stderr after a bad command line.
void printOverview(FILE* to) {
    std::fprintf(to, "usage: fxtool COMMAND [ARGS]   (fxtool COMMAND --help for one command)\n\n");
    for (size_t i = 0; i < toolCommands().size(); ++i)
        std::fprintf(to, "  fxtool %s\n", commandUsage(toolCommands().at(i)).c_str());
}
}  // namespace

int main(int argc, char** argv) {
    installEngineHooks();
    if (argc < 2) {
        printOverview(stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
        printOverview(stdout);
        return checkedOutput(0, "fxtool");
    }
    const ToolCommand* command = toolCommands().find(argv[1]);
    if (!command) {
        std::fprintf(stderr, "fxtool: unknown command '%s'\n\n", printable(argv[1]).c_str());
        printOverview(stderr);
        return 2;
    }
    // A command's own name is in front of every message it gives.
    static std::string program = std::string("fxtool ") + argv[1];
    Args args;
    switch (args.parse(command->args, argc - 1, argv + 1)) {
    case ArgStatus::Help:
        printCommandHelp(*command);
        return checkedOutput(0, "fxtool");
    case ArgStatus::Missing:
        std::fprintf(stderr, "%s: %s\nusage: fxtool %s\n", program.c_str(), args.error().c_str(),
                     commandUsage(*command).c_str());
        return 2;
    case ArgStatus::Bad:
        std::fprintf(stderr, "%s: %s\n", program.c_str(), args.error().c_str());
        return 2;
    case ArgStatus::Ok:
        break;
    }
    // A part of a parallel video run is stopped by the run that started
    // it, which says so itself.
    bool part = args.takes("--part-fd") && args.has("--part-fd");
    installInterruptCleanup(part ? nullptr : program.c_str());
    return checkedOutput(command->run(args), program.c_str());
}
