// The WebGL2 backend of the graphics seam, written against OpenGL ES 3.0 and
// exactly the extensions WebGL2 offers, so that one source runs in the
// browser (emscripten maps <GLES3/gl3.h> to WebGL2) and natively on any
// OpenGL ES 3.0 context (Mesa through EGL, for tests and captures).
//
// Needed of the context: EXT_color_buffer_float (16- and 32-bit float
// targets). Used when offered: EXT_clip_control (the Direct3D origin and
// depth range; without it the vertex stages flip y and remap depth, see
// hlsl::Profile::Es300FlippedClip), EXT_depth_clamp (without it,
// depth-clip-disabled states clip as if enabled) and
// OES_texture_float_linear (without it, 32-bit float textures are sampled
// nearest).
#pragma once
#include <string>

#include "platform/gfx.h"

namespace hlsl { struct CompiledStage; }

namespace gfx {

struct WebGLDeviceOptions {
    // EXT_clip_control where the context has it; false takes the way of a
    // context without it (for tests of that way).
    bool clipControl = true;
};

// A device on the GLES / WebGL2 context the caller has made current (the
// browser canvas's). present() draws the back buffer into the default
// framebuffer and then calls swap(user) when given.
Device* createWebGLDevice(int width, int height, void (*swap)(void* user), void* user, std::string* error,
                          const WebGLDeviceOptions& options = {});

#ifndef __EMSCRIPTEN__
// A device on its own offscreen EGL context for OpenGL ES 3 (Mesa's
// surfaceless platform, else the default display with a pbuffer); the
// device owns the context. For captures and tests.
Device* createHeadlessWebGLDevice(int width, int height, std::string* error, const WebGLDeviceOptions& options = {});
#endif

// For tools and tests on a WebGL2 device (empty / null / false on any
// other device): the last shader message, the GLSL ES text and reflection
// behind a compiled handle, and whether a pair links.
std::string webglShaderLog(Device* dev);
const hlsl::CompiledStage* webglShaderCode(Device* dev, ShaderCode code);
bool webglProgramLinks(Device* dev, VertexShader vs, PixelShader ps);

}  // namespace gfx
