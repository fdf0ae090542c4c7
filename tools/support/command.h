// Subcommands of fxtool register themselves here; each lives in its own
// tools/cmd_NAME.cpp.
#pragma once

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
