// Headless OpenGL ES 3 context through EGL for the WebGL2 device: Mesa's surfaceless platform
// first (no display, no surface), then the default display with a pbuffer.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "platform/webgl/webgl_device.h"
#include "platform/webgl/webgl_device_internal.h"

namespace gfx {

namespace {

// What one successful tryDisplay made. It is a plain set of handles without a destructor, so
// copying it releases nothing; destroy() has to be called.
struct EglContext {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;

    void destroy() {
        if (display == EGL_NO_DISPLAY) return;
        // The context is unbound first, because EGL puts off destroying a context or surface that
        // is still current.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        // The display stays initialised: EGL displays are shared per process
        // and other devices may still use it.
        display = EGL_NO_DISPLAY;
    }
};

// Tries to make an ES 3.0 context current on one display. `out` is filled once everything has
// worked; on failure `why` says which step failed, and the surface and context made so far are
// destroyed here.
bool tryDisplay(EGLDisplay display, bool surfaceless, EglContext* out, std::string* why) {
    if (display == EGL_NO_DISPLAY) {
        *why = "no display";
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        *why = "eglInitialize failed";
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        *why = "no OpenGL ES API";
        return false;
    }
    // A surface type of 0 asks for no kind of surface, so a surfaceless display may offer configs
    // that support neither windows nor pbuffers.
    const EGLint configAttribs[] = {
        EGL_SURFACE_TYPE, surfaceless ? 0 : EGL_PBUFFER_BIT,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
        EGL_NONE,
    };
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) {
        *why = "no matching EGL config";
        return false;
    }
    const EGLint contextAttribs[] = {
        EGL_CONTEXT_MAJOR_VERSION, 3,
        EGL_CONTEXT_MINOR_VERSION, 0,
        EGL_NONE,
    };
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        *why = "no OpenGL ES 3.0 context";
        return false;
    }
    EGLSurface surface = EGL_NO_SURFACE;
    // The pbuffer is there so that eglMakeCurrent has a surface to bind. One pixel is enough,
    // since the device draws into framebuffer objects of its own size.
    if (!surfaceless) {
        const EGLint pbufferAttribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        surface = eglCreatePbufferSurface(display, config, pbufferAttribs);
        if (surface == EGL_NO_SURFACE) {
            eglDestroyContext(display, context);
            *why = "no pbuffer surface";
            return false;
        }
    }
    // On the surfaceless path both surfaces are EGL_NO_SURFACE, so the context is made current
    // with no default framebuffer.
    if (!eglMakeCurrent(display, surface, surface, context)) {
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        eglDestroyContext(display, context);
        *why = "eglMakeCurrent failed";
        return false;
    }
    out->display = display;
    out->context = context;
    out->surface = surface;
    return true;
}

}  // namespace

Device* createHeadlessWebGLDevice(int width, int height, std::string* error, const WebGLDeviceOptions& options) {
    EglContext egl;
    std::string why;
    bool ok = tryDisplay(eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr), true,
                         &egl, &why);
    if (!ok) {
        // The second try overwrites `why`, so the first reason is kept aside and the message can
        // name both, as in "EGL: surfaceless: no display; default display: no matching EGL
        // config".
        std::string first = why;
        ok = tryDisplay(eglGetDisplay(EGL_DEFAULT_DISPLAY), false, &egl, &why);
        if (!ok) why = "surfaceless: " + first + "; default display: " + why;
    }
    if (!ok) {
        if (error) *error = "EGL: " + why;
        return nullptr;
    }
    // There is no swap function, so present() merely flushes. The lambda carries its own copy of
    // the handles, which keeps them available to the device's destructor after this function has
    // returned.
    Device* dev = makeWebGLDevice(width, height, nullptr, nullptr, [egl]() mutable { egl.destroy(); }, error,
                                  options);
    if (!dev) egl.destroy();
    return dev;
}

}  // namespace gfx
