#include "tools/support/command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr int kMaxCommands = 32;
ToolCommand commands[kMaxCommands];
int commandCount = 0;
int stdoutErrno = 0;
bool stdoutFailed = false;

void noteStdoutFailure() {
    if (!stdoutFailed) stdoutErrno = errno;
    stdoutFailed = true;
}
}  // namespace

RegisterToolCommand::RegisterToolCommand(const ToolCommand& command) {
    if (commandCount < kMaxCommands) commands[commandCount++] = command;
}

const ToolCommand* findToolCommand(const char* name) {
    for (int i = 0; i < commandCount; ++i)
        if (std::strcmp(commands[i].name, name) == 0) return &commands[i];
    return nullptr;
}

int toolCommandCount() { return commandCount; }
const ToolCommand& toolCommandAt(int i) { return commands[i]; }

bool wantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return true;
    return false;
}

void printCommandHelp(const ToolCommand& command) {
    std::printf("usage: fxtool %s\n\n%s", command.usage, command.help);
}

void writeStdout(const void* data, size_t size) {
    errno = 0;
    if (size && std::fwrite(data, 1, size, stdout) != size) noteStdoutFailure();
}

std::string stdoutFailure() {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) noteStdoutFailure();
    if (!stdoutFailed) return "";
    return stdoutErrno ? std::strerror(stdoutErrno) : "write error";
}
