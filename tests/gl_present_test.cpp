// present() on a context that someone else made current: the picture
// reaches the window's framebuffer upright (its top row at the window's
// top, which is GL's last row), and then the swap callback runs.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gfx.h"
#include "platform/gl/gl_context.h"

namespace {

// Gives the GL device an offscreen EGL pbuffer to stand in for a window, then checks one presented
// frame. The test opens the context first, because the device is created on whatever context is
// current. It then draws a red-over-blue quad and presents it. The swap callback copies the
// framebuffer's pixels at that moment, and the test compares them, row-flipped, with the device's
// own read-back.
struct Window {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    std::vector<uint8_t> shown;  // the window's pixels at the last swap, GL order
    int swaps = 0;
    int w = 0, h = 0;

    bool open(int width, int height) {
        w = width;
        h = height;
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        // If the default display is missing or does not initialize, Mesa's surfaceless platform is
        // tried, so the test can run without a display server.
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
            display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (!eglInitialize(display, nullptr, nullptr)) return false;
        }
        // EGL's default API is OpenGL ES, so desktop GL must be bound before eglCreateContext for
        // the core 4.5 attributes to apply.
        eglBindAPI(EGL_OPENGL_API);
        const EGLint cfg[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                              EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
        EGLConfig config;
        EGLint n = 0;
        if (!eglChooseConfig(display, cfg, &config, 1, &n) || n < 1) return false;
        const EGLint ctx[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, ctx);
        const EGLint pb[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        surface = eglCreatePbufferSurface(display, config, pb);
        return context != EGL_NO_CONTEXT && surface != EGL_NO_SURFACE &&
               eglMakeCurrent(display, surface, surface, context);
    }

    // Static so that it can be passed as a plain function pointer; the Window comes back through
    // user.
    static void swap(void* user) {
        auto* self = static_cast<Window*>(user);
        self->shown.assign(size_t(self->w) * self->h * 4, 0);
        // glReadPixels reads the bound read framebuffer, so 0 selects the pbuffer whatever was
        // bound before.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadPixels(0, 0, self->w, self->h, GL_RGBA, GL_UNSIGNED_BYTE, self->shown.data());
        ++self->swaps;
    }

    ~Window() {
        if (display == EGL_NO_DISPLAY) return;
        // The context is released first because EGL defers destroying a context or surface that is
        // still current.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    }
};

}  // namespace

TEST(GLPresent, ShowsThePictureUprightThenSwaps) {
    const int W = 8, H = 8;
    // Declared before dev, so it is destroyed after it and the context outlives the device.
    Window win;
    ASSERT_TRUE(win.open(W, H)) << "no EGL pbuffer context";
    std::string error;
    std::unique_ptr<gfx::Device> dev(gfx::createGLDevice(W, H, Window::swap, &win, &error));
    ASSERT_TRUE(dev) << error;

    // Red over the top half of the picture (SV_Position.y < 4), blue below.
    const std::string text = R"(
static const float2 corners[6] = { float2(0,0), float2(1,0), float2(1,1), float2(0,0), float2(1,1), float2(0,1) };
float4 VS(uint id : SV_VertexID) : SV_Position { return float4((corners[id % 6] - 0.5) * 2, 0.5, 1); }
float4 PS(float4 pos : SV_Position) : SV_Target { return pos.y < 4 ? float4(1, 0, 0, 1) : float4(0, 0, 1, 1); }
)";
    gfx::ShaderCode vc = dev->compile(gfx::Stage::Vertex, text.data(), text.size(), nullptr);
    gfx::ShaderCode pc = dev->compile(gfx::Stage::Pixel, text.data(), text.size(), nullptr);
    dev->setShaders(dev->createVertexShader(vc), dev->createPixelShader(pc));
    dev->draw(6, 0);
    dev->present(1);
    // Fatal on failure, since shown stays empty until a swap and the loop below indexes into it.
    ASSERT_EQ(win.swaps, 1);

    std::vector<uint8_t> captured(W * H * 4);
    ASSERT_TRUE(dev->readBackBuffer(captured.data(), W, H));
    for (int row = 0; row < H; ++row) {
        // Picture row `row` (top first) is GL window row H - 1 - row.
        const uint8_t* pic = &captured[size_t(row) * W * 4];
        // With H = 8, picture row 0 pairs with window row 7, at byte 7 * 8 * 4 = 224.
        const uint8_t* shown = &win.shown[size_t(H - 1 - row) * W * 4];
        // Pins the picture's own orientation: red is 255 in rows 0 to 3 and 0 in rows 4 to 7. The
        // row comparison alone would also pass if both images were upside down.
        EXPECT_EQ(pic[0], row < 4 ? 255 : 0) << "row " << row;
        EXPECT_EQ(std::vector<uint8_t>(pic, pic + W * 4), std::vector<uint8_t>(shown, shown + W * 4)) << "row " << row;
    }
}
