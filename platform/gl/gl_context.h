// Making an OpenGL 4.5 graphics device. A device issues its GL calls on
// whatever context is current on the calling thread: use one device per
// thread at a time (a headless device makes its context current when it is
// created and releases it when deleted).
#pragma once
#include <string>

#include "platform/gfx.h"

namespace gfx {

// A device on its own offscreen EGL context (Mesa's surfaceless platform;
// no display needed), for captures and tests. The device owns the context
// and makes it current; nothing is presented anywhere.
Device* createHeadlessGLDevice(int width, int height, std::string* error);

// A device on the GL context that the caller has made current (the SDL
// window's). present() blits the back buffer to the default framebuffer
// and then calls swap(user); vertical sync is the window's setting.
Device* createGLDevice(int width, int height, void (*swap)(void* user), void* user, std::string* error);

}  // namespace gfx

namespace hlsl { struct CompiledStage; }

namespace gfx {

// For tools and tests on a GL device (empty / null on any other device):
// the last shader message (compile, GL compile or link, input layout), and
// the GLSL text and reflection behind a compiled handle.
std::string glShaderLog(Device* dev);
const hlsl::CompiledStage* glShaderCode(Device* dev, ShaderCode code);
// Links the pair as a draw would (programs are cached); false with the
// linker's message in glShaderLog when GL refuses it.
bool glProgramLinks(Device* dev, VertexShader vs, PixelShader ps);

}  // namespace gfx
