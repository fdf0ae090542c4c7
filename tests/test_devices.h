// The graphics devices the device tests run against: the OpenGL 4.5 device
// and, where it is built, the WebGL2 device on OpenGL ES, both headless;
// the WebGL2 device also as on a context without EXT_clip_control.
// Tests take the kind as their parameter (TEST_P, instantiated with
// ::testing::ValuesIn(testDevices()) and deviceKindName).
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/gfx.h"
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <emscripten/html5.h>

#include "platform/webgl/webgl_device.h"
#include "platform/webgl/webgl_device_internal.h"
#else
#include "platform/gl/gl_context.h"
#ifdef FX_WITH_WEBGL_DEVICE
#include "platform/webgl/webgl_device.h"
#endif
#endif

enum class DeviceKind { GL, ES, ESFlippedClip };

inline std::vector<DeviceKind> testDevices() {
#if defined(__EMSCRIPTEN__)
    return {DeviceKind::ES, DeviceKind::ESFlippedClip};
#elif defined(FX_WITH_WEBGL_DEVICE)
    return {DeviceKind::GL, DeviceKind::ES, DeviceKind::ESFlippedClip};
#else
    return {DeviceKind::GL};
#endif
}

inline const char* deviceKindText(DeviceKind kind) {
    return kind == DeviceKind::GL ? "gl" : kind == DeviceKind::ES ? "es" : "es_flipped_clip";
}
inline std::string deviceKindName(const ::testing::TestParamInfo<DeviceKind>& info) {
    return deviceKindText(info.param);
}
inline void PrintTo(DeviceKind kind, std::ostream* os) { *os << deviceKindText(kind); }

inline gfx::Device* createTestDevice(DeviceKind kind, int width, int height, std::string* error) {
#if defined(__EMSCRIPTEN__)
    // In the browser: a canvas of its own per device, with a WebGL2 context
    // that is not multisampled (the device blits into it).
    static int canvases = 0;
    const std::string id = "fxcanvas" + std::to_string(++canvases);
    EM_ASM({
        var c = document.createElement('canvas');
        c.id = UTF8ToString($0);
        c.width = $1;
        c.height = $2;
        document.body.appendChild(c);
    }, id.c_str(), width, height);
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.majorVersion = 2;
    attrs.minorVersion = 0;
    attrs.antialias = false;
    attrs.enableExtensionsByDefault = true;
    const std::string selector = "#" + id;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE ctx = emscripten_webgl_create_context(selector.c_str(), &attrs);
    if (ctx <= 0 || emscripten_webgl_make_context_current(ctx) != EMSCRIPTEN_RESULT_SUCCESS) {
        if (error) *error = "no WebGL2 context";
        return nullptr;
    }
    (void)kind;
    // Deleting the device gives the context back at once (browsers keep
    // only a few alive) and takes its canvas away.
    auto destroy = [ctx, id] {
        EM_ASM({
            var c = document.getElementById(UTF8ToString($0));
            var gl = c && c.getContext('webgl2');
            var lose = gl && gl.getExtension('WEBGL_lose_context');
            if (lose) lose.loseContext();
            if (c) c.remove();
        }, id.c_str());
        emscripten_webgl_destroy_context(ctx);
    };
    return gfx::makeWebGLDevice(width, height, nullptr, nullptr, destroy, error);
#else
#ifdef FX_WITH_WEBGL_DEVICE
    if (kind != DeviceKind::GL) {
        gfx::WebGLDeviceOptions options;
        options.clipControl = kind == DeviceKind::ES;
        return gfx::createHeadlessWebGLDevice(width, height, error, options);
    }
#endif
    return gfx::createHeadlessGLDevice(width, height, error);
#endif
}

// The device's last shader message (compile, GL compile or link, input layout).
inline std::string testDeviceLog(gfx::Device* dev) {
#ifdef __EMSCRIPTEN__
    return gfx::webglShaderLog(dev);
#else
    std::string log = gfx::glShaderLog(dev);
#ifdef FX_WITH_WEBGL_DEVICE
    log += gfx::webglShaderLog(dev);
#endif
    return log;
#endif
}
