// Subcommands of fxtool register themselves here; each lives in its own
// tools/cmd_NAME.cpp, with the table of the arguments it takes.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "app/args.h"

struct ToolCommand {
    const char* name;   // "asm", "dump", ...
    // The usage after "fxtool ": "asm SOURCE -o STREAM"; nullptr: the name
    // and the table's synopsis. Lines after the first start with "  fxtool ".
    const char* usage;
    const char* help;   // what --help prints below the usage line
    ArgTable args;      // what the command takes; fxtool reads it before `run`
    int (*run)(const Args& args);
};

// The commands, by name (the order the files' static initializers run in
// differs between linkers); as many as there are.
class ToolCommands {
public:
    // False, with nothing added, when a command of that name is there already.
    bool add(const ToolCommand& command);
    const ToolCommand* find(const char* name) const;
    size_t size() const { return commands_.size(); }
    const ToolCommand& at(size_t i) const { return commands_[i]; }

private:
    std::vector<ToolCommand> commands_;
};

// fxtool's commands, filled by RegisterToolCommand before main runs.
ToolCommands& toolCommands();

// Adds the command to toolCommands(); a second command of one name stops
// the program at its start, naming it.
struct RegisterToolCommand {
    explicit RegisterToolCommand(const ToolCommand& command);
};

// "asm SOURCE -o STREAM": the command's usage after "fxtool ".
std::string commandUsage(const ToolCommand& command);
// Prints "usage: fxtool USAGE", the help text and the table's rows to stdout.
void printCommandHelp(const ToolCommand& command);

// A command's text output: written to stdout, the first failure's reason
// kept for the check that ends every command (a failed write or flush ends
// fxtool with 1 and the reason).
void writeStdout(const void* data, size_t size);
// "" when everything written so far has arrived; flushes stdout.
std::string stdoutFailure();
