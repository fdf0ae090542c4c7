#include "platform/d3d11/d3d11_device.h"
#include "tools/support/capture_device.h"

namespace gfx {

const char* kCaptureDeviceName = "offscreen Direct3D 11 device";

bool selectCaptureDevice(const std::string& name, std::string* error) {
    if (name == "d3d11") return true;
    if (error) *error = "this fxtool draws with Direct3D 11 only (d3d11), not '" + name + "'";
    return false;
}

Device* createCaptureDevice(int width, int height, std::string* error) {
    return createOffscreenD3D11Device(width, height, error);
}

// Feature level 11's largest texture, the same on every device that has it.
bool captureSizeLimit(CaptureSizeLimit& limit, std::string*) {
    limit = {16384, 16384, "D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION 16384"};
    return true;
}

// Direct3D's messages all come from the compiler, which the failure
// report already carries.
std::string captureDeviceLog(Device*) { return std::string(); }

}  // namespace gfx
