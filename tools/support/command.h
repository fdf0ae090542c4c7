// Subcommands of fxtool register themselves here; each lives in its own
// tools/cmd_NAME.cpp.
#pragma once
#include <cstddef>
#include <string>

struct ToolCommand {
    const char* name;     // "asm", "dump", ...
    const char* usage;    // one line: "asm SOURCE -o STREAM"
    const char* help;     // what --help prints below the usage line
    int (*run)(int argc, char** argv);  // argv[0] is the command name
};

struct RegisterToolCommand {
    explicit RegisterToolCommand(const ToolCommand& command);
};

const ToolCommand* findToolCommand(const char* name);
int toolCommandCount();
const ToolCommand& toolCommandAt(int i);

// True when argv holds -h or --help.
bool wantsHelp(int argc, char** argv);
// Prints "usage: fxtool USAGE" and the help text to stdout.
void printCommandHelp(const ToolCommand& command);

// A command's text output: written to stdout, the first failure's reason
// kept for the check that ends every command (a failed write or flush ends
// fxtool with 1 and the reason).
void writeStdout(const void* data, size_t size);
// "" when everything written so far has arrived; flushes stdout.
std::string stdoutFailure();
