/*
 * Keeps the table of commands, sorted by name, builds their usage and help text, and tracks
 * whether standard output arrived. Registration fills the table during static initialization, so
 * main can look names up. Write failures are remembered until stdoutFailure reports them.
 */
#include "tools/support/command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
int stdoutErrno = 0;
bool stdoutFailed = false;

void noteStdoutFailure() {
    // The first failure's errno is kept, since later ones may carry a different cause.
    if (!stdoutFailed) stdoutErrno = errno;
    stdoutFailed = true;
}
}  // namespace

bool ToolCommands::add(const ToolCommand& command) {
    auto before = [](const ToolCommand& a, const ToolCommand& b) { return std::strcmp(a.name, b.name) < 0; };
    auto at = std::lower_bound(commands_.begin(), commands_.end(), command, before);
    // lower_bound lands on an equal name if there is one, so this single comparison finds
    // duplicates.
    if (at != commands_.end() && std::strcmp(at->name, command.name) == 0) return false;
    commands_.insert(at, command);
    return true;
}

const ToolCommand* ToolCommands::find(const char* name) const {
    for (const ToolCommand& c : commands_)
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

ToolCommands& toolCommands() {
    // Made on first use: the commands register from other files' static
    // initializers, in an order no one sets.
    static ToolCommands commands;
    return commands;
}

RegisterToolCommand::RegisterToolCommand(const ToolCommand& command) {
    if (toolCommands().add(command)) return;
    std::fprintf(stderr, "fxtool: two commands are named '%s'\n", command.name);
    std::abort();
}

std::string commandUsage(const ToolCommand& command) {
    // A command's own usage text replaces the synopsis derived from its arguments.
    if (command.usage) return command.usage;
    std::string synopsis = argSynopsis(command.args);
    return std::string(command.name) + (synopsis.empty() ? "" : " ") + synopsis;
}

void printCommandHelp(const ToolCommand& command) {
    std::string rows = formatHelpRows(argHelpRows(command.args), helpColumn(argHelpRows(command.args)));
    std::printf("usage: fxtool %s\n\n%s%s%s", commandUsage(command).c_str(), command.help,
                rows.empty() ? "" : "\narguments:\n", rows.c_str());
}

void writeStdout(const void* data, size_t size) {
    // Cleared so that a failure which sets no errno isn't blamed on an older error.
    errno = 0;
    if (size && std::fwrite(data, 1, size, stdout) != size) noteStdoutFailure();
}

std::string stdoutFailure() {
    errno = 0;
    // The flush forces out buffered text, and ferror catches earlier printf failures that nobody
    // noted.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) noteStdoutFailure();
    if (!stdoutFailed) return "";
    return stdoutErrno ? std::strerror(stdoutErrno) : "write error";
}
