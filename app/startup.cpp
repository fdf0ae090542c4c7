#include "app/startup.h"

#include <cstdio>
#include <string>

#include "app/clock.h"
#include "app/engine_hooks.h"
#include "app/mainloop.h"
#include "app/options.h"
#include "app/overlay.h"
#include "app/overlay_panel.h"
#include "app/player.h"
#include "music/audio_output.h"
#include "render/renderer.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/printable.h"

void PlatformFactory::tellError(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

bool fxStartupBegin(PlatformFactory& platform, const PlayerOptions* options, int& code) {
    installEngineHooks();
    bool authoring = options && options->authoring();
    code = 0;
    platform::Window* window = platform.createWindow();
    if (!window) {
        if (!authoring) return false;
        // SDL's reason may quote the environment (the display's name).
        std::string why = printable(platform.windowError());
        platform.tellError("fx: no window could be made" + (why.empty() ? "" : ": " + why) +
                           "; without a display, make a video with fxtool video");
        code = 1;
        return false;
    }
    platform::mainWindow = window;

    bool deviceFailed = setupDevice(window, platform.createGraphicsDevice(*window)) != 0;
    return fxStartupPlay(platform, options, deviceFailed);
}

bool fxStartupPlay(PlatformFactory& platform, const PlayerOptions* options, bool deviceFailed) {
    bool authoring = options && options->authoring();
    platform::Window* window = platform::mainWindow;
    EmbeddedStream stream = platform.projectStream();
    std::string error;
    if (!loadProjectStream(stream.data, stream.size, &error)) {
        window->messageBox(error.c_str(), "fx");
        return false;
    }
    resetTimeline();

    lastMessage = platform::Message{};
    resetClock(platform.counter());
    // Without a frequency the clock has no unit: nothing could be paced, so
    // the program ends after saying so.
    if (!startClock()) return false;

    initAudio(platform.openAudio());

    if (deviceFailed) return false;
    if (!authoring) {
        window->showCursor(false);
        return true;
    }
    // The authoring player's overlay, and the cursor to use it with. An
    // overlay that cannot draw is left out; the player plays on and says
    // why on standard error and in the title.
    auto* overlay = new Overlay(*renderer().device);
    std::string overlayProblem = overlay->problem();
    if (!overlay->ready()) {
        std::fprintf(stderr, "fx: %s\n", printable(overlayProblem).c_str());
        std::fflush(stderr);
        delete overlay;
        overlay = nullptr;
        // A full screen without an overlay has nothing to point at.
        if (options->width <= 0) window->showCursor(false);
    } else {
        window->acceptText();
    }
    playerAttachOverlay(overlay);
    playerOverlayBuild = buildPlayerOverlay;
    playerBegin(*options);
    player.problem = overlayProblem;
    if (options->watch) platform.beginWatch();
    return true;
}

int fxStartup(PlatformFactory& platform, const PlayerOptions* options) {
    int code = 0;
    if (!fxStartupBegin(platform, options, code)) return code;
    if (!(options && options->authoring())) return runMainLoop(frameTick);
    return runPlayerLoop();
}
