// Between the WebGL2 device and the code that makes its context.
#pragma once
#include <functional>
#include <string>

#include "platform/gfx.h"
#include "platform/webgl/webgl_device.h"

namespace gfx {

// A WebGL2 device on the current context; onDestroy runs when it is deleted.
Device* makeWebGLDevice(int width, int height, void (*swap)(void*), void* user, std::function<void()> onDestroy,
                        std::string* error, const WebGLDeviceOptions& options = {});

}  // namespace gfx
