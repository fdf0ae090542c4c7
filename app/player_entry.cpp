/*
 * Turns the command line into a run: runPlayer fills the platform's options, then its input, and
 * hands both to fxStartup, whose result becomes the exit code unless help or an error ended things
 * sooner.
 */
#include "app/player_entry.h"

#include <cstdio>

#include "platform/embedded/embedded_stream.h"
#include "text/tool_stream.h"
#include "timeline/printable.h"

EmbeddedStream PlayerPlatform::projectStream() {
    if (options.input) return {input.data(), input.size()};
    return embeddedStream();
}

void PlayerPlatform::beginWatch() { watchBegin(options.input, input, sources, &readPlayerInput); }

void PlayerPlatform::tellUsageError(const std::string& text) { std::fputs(text.c_str(), stderr); }

int PlayerPlatform::showHelp() {
    // Asked for: standard output, and an exit code that tells whether it
    // got there.
    std::fputs(kPlayerUsage, stdout);
    // Output is buffered, so a full disk may show only at the flush; ferror catches a write that
    // failed before it.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "fx: the help could not be written to standard output\n");
        return 1;
    }
    return 0;
}

int runPlayer(PlayerPlatform& platform, int argc, char** argv) {
    std::string error;
    if (!parsePlayerOptions(argc, argv, platform.options, error)) {
        platform.tellUsageError("fx: " + printable(error) + "\n" + kPlayerUsage);
        return 2;
    }
    // Tested before the input is read, so help works even beside an unreadable input path.
    if (platform.options.help) return platform.showHelp();
    if (platform.options.input && !readPlayerInput(platform.options.input, platform.input, error, &platform.sources)) {
        platform.tellError(printable(error, true));
        return 1;
    }
    // With no arguments argc is 1 and fxStartup gets null instead of default options.
    return fxStartup(platform, argc > 1 ? &platform.options : nullptr);
}
