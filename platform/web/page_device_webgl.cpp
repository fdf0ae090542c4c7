// The page's drawing device: the WebGL2 device on the canvas's context,
// made current by the page's start-up. Its present draws the back buffer
// into the canvas and calls a swap; the browser shows the canvas when the
// frame's task ends, so the swap has nothing to do.
#include "platform/web/page_device.h"
#include "platform/gl/hlsl_compile.h"
#include "platform/webgl/webgl_device.h"

namespace gfx {

namespace {
void canvasShows(void*) {}
}  // namespace

Device* createPageDevice(int context, int width, int height, std::string* error) {
    if (context <= 0) {
        if (error) *error = "the canvas has no WebGL2 context";
        return nullptr;
    }
    return createWebGLDevice(width, height, &canvasShows, nullptr, error);
}

void preparePageDevice() { hlsl::warmUp(); }

const char* pageDeviceName() { return "webgl2"; }

}  // namespace gfx
