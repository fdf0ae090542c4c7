#include "platform/d3d11/d3d11_device.h"
#include "tools/support/capture_device.h"

namespace gfx {

const char* const kCaptureDeviceName = "offscreen Direct3D 11 device";

Device* createCaptureDevice(int width, int height, std::string* error) {
    return createOffscreenD3D11Device(width, height, error);
}

// Direct3D's messages all come from the compiler, which the failure
// report already carries.
std::string captureDeviceLog(Device*) { return std::string(); }

}  // namespace gfx
