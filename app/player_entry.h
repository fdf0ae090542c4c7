// The start-up every player entry shares (fx on SDL, fx.exe on Win32, the
// page's): the options, the input file, the help and what goes wrong
// before the window, then fxStartup. An entry makes its platform, calls
// runPlayer and ends the process its own way.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/reload.h"
#include "app/startup.h"

class PlayerPlatform : public PlatformFactory {
public:
    PlayerOptions options;
    std::vector<uint8_t> input;  // the stream of a project text or stream file
    AssemblySources sources;     // the files it was made from

    // The input's stream when one was given, the embedded one otherwise.
    EmbeddedStream projectStream() override;
    // Errors of a reload go to standard error and into the title with
    // --window.
    void beginWatch() override;

    // A bad command line: `text` is the message and the usage after it
    // (standard error; a program with no console shows it otherwise).
    virtual void tellUsageError(const std::string& text);
    // --help: the usage; returns the exit code (standard output, and 1
    // when it could not be written).
    virtual int showHelp();
};

// Reads the options and the input and runs the player; returns the exit
// code (2 for a bad command line, 1 for an input that cannot be read).
int runPlayer(PlayerPlatform& platform, int argc, char** argv);
