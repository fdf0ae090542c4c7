/*
 * Implements the capture device interface by forwarding to the GL platform layer's headless device
 * and its shader log.
 */
#include "platform/gl/gl_context.h"
#include "tools/support/capture_device.h"

namespace gfx {

const char* const kCaptureDeviceName = "headless OpenGL device";

Device* createCaptureDevice(int width, int height, std::string* error) {
    return createHeadlessGLDevice(width, height, error);
}

std::string captureDeviceLog(Device* device) { return glShaderLog(device); }

}  // namespace gfx
