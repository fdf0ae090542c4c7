// The graphics device that captures draw on: headless OpenGL on Linux (or
// the WebGL2 device on headless OpenGL ES, when chosen), an offscreen
// Direct3D 11 device on Windows.
#pragma once
#include <string>

#include "platform/gfx.h"

namespace gfx {

// A device whose back buffer is width x height and shows nowhere; nullptr
// with the reason in `error` when there is none.
Device* createCaptureDevice(int width, int height, std::string* error);
// The device's last shader message beyond the compiler's own (empty when
// the device keeps none).
std::string captureDeviceLog(Device* device);
// The largest frame the device draws, and the device's limits that set it
// ("GL_MAX_TEXTURE_SIZE 16384, ..."), for a message; false with the reason
// when there is no device to ask.
struct CaptureSizeLimit {
    int width, height;
    std::string what;
};
bool captureSizeLimit(CaptureSizeLimit& limit, std::string* error);
// What to call the device in messages.
extern const char* kCaptureDeviceName;
// Chooses the device the captures draw on, by name ("gl", and "es" for the
// WebGL2 device on OpenGL ES where it is built); false with the reason for
// a name this build has no device of.
bool selectCaptureDevice(const std::string& name, std::string* error);

}  // namespace gfx
