// The page's drawing device: the WebGL2 device on the canvas's context,
// made current by the page's start-up. The browser shows what was drawn
// when the frame's task ends: no swap to call.
#include "platform/web/page_device.h"
#include "platform/webgl/webgl_device.h"

namespace gfx {

Device* createPageDevice(int context, int width, int height, std::string* error) {
    if (context <= 0) {
        if (error) *error = "the canvas has no WebGL2 context";
        return nullptr;
    }
    return createWebGLDevice(width, height, nullptr, nullptr, error);
}

const char* pageDeviceName() { return "webgl2"; }

}  // namespace gfx
