// The graphics devices the device tests run against: the OpenGL 4.5 device
// and, where it is built, the WebGL2 device on OpenGL ES, both headless.
// Tests take the kind as their parameter (TEST_P, instantiated with
// ::testing::ValuesIn(testDevices()) and deviceKindName).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx.h"
#include "platform/gl/gl_context.h"
#ifdef FX_WITH_WEBGL_DEVICE
#include "platform/webgl/webgl_device.h"
#endif

enum class DeviceKind { GL, ES };

inline std::vector<DeviceKind> testDevices() {
#ifdef FX_WITH_WEBGL_DEVICE
    return {DeviceKind::GL, DeviceKind::ES};
#else
    return {DeviceKind::GL};
#endif
}

inline std::string deviceKindName(const ::testing::TestParamInfo<DeviceKind>& info) {
    return info.param == DeviceKind::GL ? "gl" : "es";
}

inline gfx::Device* createTestDevice(DeviceKind kind, int width, int height, std::string* error) {
#ifdef FX_WITH_WEBGL_DEVICE
    if (kind == DeviceKind::ES) return gfx::createHeadlessWebGLDevice(width, height, error);
#endif
    return gfx::createHeadlessGLDevice(width, height, error);
}

// The device's last shader message (compile, GL compile or link, input layout).
inline std::string testDeviceLog(gfx::Device* dev) {
    std::string log = gfx::glShaderLog(dev);
#ifdef FX_WITH_WEBGL_DEVICE
    log += gfx::webglShaderLog(dev);
#endif
    return log;
}
