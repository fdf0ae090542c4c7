// A graphics device that accepts every call and draws nothing: for tools
// that run the engine without a picture (fxtool audio) and for tests. It
// hands out fresh handles, so callers see "created" objects; compile does
// not parse the text. The methods stay virtual so a test can derive from
// NullDevice and observe the calls it cares about.
#pragma once
#include "platform/gfx.h"

namespace gfx {

class NullDevice : public Device {
public:
    Texture backBuffer() override;
    RenderView createBackBufferView() override { return next(); }

    Texture createTexture(const TextureDesc&) override { return next(); }
    ShaderView createShaderView(Texture, Format, int, int) override { return next(); }
    RenderView createRenderView(Texture, Format, int) override { return next(); }
    DepthView createDepthView(Texture, Format) override { return next(); }
    BlendState createBlendState(const BlendDesc&) override { return next(); }
    DepthState createDepthState(const DepthDesc&) override { return next(); }
    Sampler createSampler(const SamplerDesc&) override { return next(); }
    Buffer createConstantBuffer(uint32_t) override { return next(); }
    void setRasterizerState(const RasterizerDesc&) override {}
    void releaseTexture(Texture) override {}
    void releaseShaderView(ShaderView) override {}
    void releaseRenderView(RenderView) override {}
    void releaseDepthView(DepthView) override {}

    ShaderCode compile(Stage, const char*, size_t, std::string* messages) override;
    void releaseCode(ShaderCode) override {}
    VertexShader createVertexShader(ShaderCode code) override { return code ? next() : 0; }
    PixelShader createPixelShader(ShaderCode code) override { return code ? next() : 0; }
    InputLayout createInputLayout(ShaderCode code) override { return code ? next() : 0; }
    InputLayout createVertexLayout(ShaderCode code, const VertexElement*, int, uint32_t) override {
        return code ? next() : 0;
    }
    void releaseVertexShader(VertexShader) override {}
    void releasePixelShader(PixelShader) override {}
    void releaseInputLayout(InputLayout) override {}

    GeometryBuffer createVertexBuffer(uint32_t) override { return next(); }
    GeometryBuffer createIndexBuffer(uint32_t) override { return next(); }
    void writeBuffer(GeometryBuffer, const void*, uint32_t) override {}
    void releaseBuffer(GeometryBuffer) override {}

    void setViewport(float, float, float, float, float, float) override {}
    void setRenderTarget(RenderView, DepthView) override {}
    void clearDepth(DepthView, float) override {}
    void setDepthState(DepthState, uint32_t) override {}
    void setBlendState(BlendState, const float*, uint32_t) override {}
    void updateBuffer(Buffer, const void*) override {}
    void setConstantBuffer(Stage, int, Buffer) override {}
    void setShaderView(Stage, int, ShaderView) override {}
    void setSampler(Stage, int, Sampler) override {}
    void setShaders(VertexShader, PixelShader) override {}
    void draw(uint32_t, uint32_t) override {}
    void setScissor(int, int, int, int) override {}
    void setVertexInput(InputLayout, GeometryBuffer, GeometryBuffer) override {}
    void drawIndexed(uint32_t, uint32_t, int32_t) override {}
    void saveState() override {}
    void restoreState() override {}
    void copyResource(Texture, Texture) override {}
    void generateMips(ShaderView) override {}
    void present(int) override {}

    // Nothing is drawn, so there is no picture to read.
    bool readBackBuffer(uint8_t*, int, int) override { return false; }

protected:
    uint32_t next() { return ++lastHandle; }
    uint32_t lastHandle = 0;
    Texture backBufferTexture = 0;
};

// A new NullDevice; the caller owns it.
Device* createNullDevice();

}  // namespace gfx
