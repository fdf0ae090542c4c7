// The page's graphics device on the canvas's WebGL2 context: the one seam
// where the drawing device goes in. CMake's FX_WEB_DEVICE picks the file
// that defines createPageDevice: page_device_null.cpp (nothing drawn, the
// music and the page work) or the WebGL2 device's.
#pragma once
#include <string>

#include "platform/gfx.h"

namespace gfx {

// `context` is the EMSCRIPTEN_WEBGL_CONTEXT_HANDLE made current on the
// canvas (0 when WebGL2 could not be had), `width` x `height` its drawing
// buffer. nullptr with the reason in `error` when there is no device.
Device* createPageDevice(int context, int width, int height, std::string* error);
// Does now, on any thread, the one-time work the device's first shaders
// would do (the shader compiler's tables); nothing for a device without.
void preparePageDevice();
// What the page draws with ("null", "webgl2"), for the page's status.
const char* pageDeviceName();

}  // namespace gfx
