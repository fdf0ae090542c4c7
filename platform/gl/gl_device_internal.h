// Between the GL device and the code that makes its context.
#pragma once
#include <functional>
#include <string>

#include "platform/gfx.h"

namespace gfx {

// A GL device on the current context; onDestroy runs when it is deleted.
Device* makeGLDevice(int width, int height, void (*swap)(void*), void* user, std::function<void()> onDestroy,
                     std::string* error);

}  // namespace gfx
