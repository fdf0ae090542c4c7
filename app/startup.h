// The player's start-up, in its fixed order, against whatever platform
// creates the window, the graphics device, the counter and the audio device.
#pragma once
#include <string>

#include "platform/audio_device.h"
#include "platform/counter.h"
#include "platform/gfx.h"
#include "platform/window.h"
#include "timeline/stream.h"

// What start-up asks the platform for, each at the point where it is needed.
class PlatformFactory {
public:
    virtual ~PlatformFactory() = default;
    // The one window, shown full screen (or at the size the options ask
    // for); nullptr when it cannot be made.
    virtual platform::Window* createWindow() = 0;
    // Why createWindow gave nullptr, as the platform tells it (may be empty).
    virtual std::string windowError() { return {}; }
    // A problem that ends the authoring player before it has a window to
    // show it in: standard error, or a message box where there is no console.
    virtual void tellError(const std::string& text);
    // The graphics device on that window; nullptr when there is none (the
    // device set-up then fails and says so).
    virtual gfx::Device* createGraphicsDevice(platform::Window& window) = 0;
    virtual platform::Counter* counter() = 0;
    // nullptr when there is no audio device: the music is then not heard.
    virtual platform::AudioDevice* openAudio() = 0;
    virtual EmbeddedStream projectStream() = 0;
    // With --watch: starts following the input (the player is set up, its
    // first tick still to come).
    virtual void beginWatch() {}
};

struct PlayerOptions;

// Runs start-up and the main loop; returns the process exit code. With
// options that ask for the authoring player (any argument), the stream is
// the factory's all the same, and the player's loop runs instead of the
// presentation's: no time limit, keys, a start anywhere. The presentation
// ends with 0 when a window cannot be made; the authoring player says why
// (tellError) and ends with 1.
int fxStartup(PlatformFactory& platform, const PlayerOptions* options = nullptr);
// The same in two halves, for a host that runs the loop itself (the page's
// loop is called once a frame): everything before the loop. True when the
// loop is to run: the presentation's (runMainLoop, mainLoopStep with
// frameTick) without authoring options, else the player's, set up. False
// when the program ends there, with its exit code in `code`.
bool fxStartupBegin(PlatformFactory& platform, const PlayerOptions* options, int& code);
// Its second half, on the window and device already set up (platform::
// mainWindow; `deviceFailed` when setupDevice refused the device): loads
// the factory's stream, starts the clock and the audio, and sets up the
// player for authoring options. The page runs it again to play once more.
bool fxStartupPlay(PlatformFactory& platform, const PlayerOptions* options, bool deviceFailed);
