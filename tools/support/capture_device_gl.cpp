/*
 * Makes the offscreen device for captures, reads its shader log and measures the largest frame it
 * can draw. The backend choice is file-level state: selectCaptureDevice sets it, and creation and
 * log reading both follow it. Choose before creating a device, and keep the choice while that
 * device lives, or its log is asked of the other backend. With no choice made, desktop OpenGL is
 * used.
 */
#include <GL/glcorearb.h>

#include <cstdio>
#include <memory>

#include "platform/gl/gl_context.h"
#ifdef FX_WITH_WEBGL_DEVICE
#include "platform/webgl/webgl_device.h"
#endif
#include "tools/support/capture_device.h"

namespace gfx {

const char* kCaptureDeviceName = "headless OpenGL device";

namespace {
bool useWebGL = false;
#ifdef FX_WITH_WEBGL_DEVICE
WebGLDeviceOptions webglOptions;
#endif
}  // namespace

bool selectCaptureDevice(const std::string& name, std::string* error) {
    if (name == "gl") {
        useWebGL = false;
        kCaptureDeviceName = "headless OpenGL device";
        return true;
    }
#ifdef FX_WITH_WEBGL_DEVICE
    // es-flipped-clip: as on a context without EXT_clip_control.
    if (name == "es" || name == "es-flipped-clip") {
        useWebGL = true;
        // True for "es", false for "es-flipped-clip"; the two names differ in nothing else.
        webglOptions.clipControl = name == "es";
        kCaptureDeviceName = "headless OpenGL ES device (the WebGL2 device)";
        return true;
    }
    if (error) *error = "no device '" + name + "' (gl, es or es-flipped-clip)";
#else
    if (error) *error = "no device '" + name + "' (this build has gl only)";
#endif
    // An unknown name leaves the earlier choice in force.
    return false;
}

Device* createCaptureDevice(int width, int height, std::string* error) {
#ifdef FX_WITH_WEBGL_DEVICE
    if (useWebGL) return createHeadlessWebGLDevice(width, height, error, webglOptions);
#endif
    return createHeadlessGLDevice(width, height, error);
}

std::string captureDeviceLog(Device* device) {
#ifdef FX_WITH_WEBGL_DEVICE
    if (useWebGL) return webglShaderLog(device);
#endif
    return glShaderLog(device);
}

bool captureSizeLimit(CaptureSizeLimit& limit, std::string* error) {
    // A device of one pixel, for its context: the limits are the driver's.
    std::unique_ptr<Device> device(createCaptureDevice(1, 1, error));
    if (!device) return false;
    // Every target is a texture or a renderbuffer the size of the frame, drawn
    // through a viewport as large.
    GLint texture = 0, renderbuffer = 0, viewport[2] = {0, 0};
    // These queries answer for the current context, so the device must outlive them.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    struct {
        const char* name;
        int w, h;
    } limits[] = {{"GL_MAX_TEXTURE_SIZE", texture, texture},
                  {"GL_MAX_RENDERBUFFER_SIZE", renderbuffer, renderbuffer},
                  {"GL_MAX_VIEWPORT_DIMS", viewport[0], viewport[1]}};
    // Each side shrinks on its own to the smallest limit, so width and height may come from
    // different rows.
    limit = {limits[0].w, limits[0].h, ""};
    for (const auto& l : limits) {
        if (l.w < limit.width) limit.width = l.w;
        if (l.h < limit.height) limit.height = l.h;
    }
    for (const auto& l : limits) {
        // Names just the rows that set a side. With textures and renderbuffers at 16384 and a
        // viewport of 32768x32768, the first two are listed and the viewport is skipped.
        if (l.w != limit.width && l.h != limit.height) continue;
        if (!limit.what.empty()) limit.what += ", ";
        char one[64];
        if (l.w == l.h) std::snprintf(one, sizeof one, "%s %d", l.name, l.w);
        else std::snprintf(one, sizeof one, "%s %dx%d", l.name, l.w, l.h);
        limit.what += one;
    }
    return limit.width > 0 && limit.height > 0;
}

}  // namespace gfx
