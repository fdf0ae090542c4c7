#include "platform/null_gfx.h"

namespace gfx {

Texture NullDevice::backBuffer() {
    // The swap chain has one buffer: the same texture every time.
    if (!backBufferTexture) backBufferTexture = next();
    return backBufferTexture;
}

ShaderCode NullDevice::compile(Stage, const char*, size_t, std::string* messages) {
    if (messages) messages->clear();
    return next();
}

Device* createNullDevice() { return new NullDevice(); }

}  // namespace gfx
