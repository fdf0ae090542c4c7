// The Direct3D 11 backend on an offscreen device: initial data at its row
// pitch, whole-resource copies, the staging read-back, the compiler call
// and the input-layout check, and a draw with the renderer's states.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/d3d11_device.h"

namespace {

constexpr int W = 64, H = 32;

std::unique_ptr<gfx::Device> device() {
    std::string error;
    std::unique_ptr<gfx::Device> d(gfx::createOffscreenD3D11Device(W, H, &error));
    EXPECT_TRUE(d) << error;
    return d;
}

gfx::ShaderCode compile(gfx::Device& d, gfx::Stage stage, const std::string& text, std::string* messages = nullptr) {
    std::string source = "  " + text;
    return d.compile(stage, source.data(), source.size(), messages);
}

}  // namespace

TEST(D3D11Device, InitialDataCopyAndReadBack) {
    auto d = device();
    ASSERT_TRUE(d);
    // Rows 8 bytes longer than the pixels: the pitch must be honoured.
    const uint32_t pitch = W * 4 + 8;
    std::vector<uint8_t> data(pitch * H, 0xEE);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &data[y * pitch + x * 4];
            p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 8), p[2] = uint8_t(x ^ y), p[3] = 255;
        }
    gfx::TextureDesc t;
    t.width = W;
    t.height = H;
    t.format = gfx::Format::RGBA8;
    t.bindFlags = gfx::BindShaderResource | gfx::BindRenderTarget;
    t.initialData = data.data();
    t.rowPitch = pitch;
    gfx::Texture tex = d->createTexture(t);
    ASSERT_NE(tex, 0u);
    d->copyResource(d->backBuffer(), tex);

    std::vector<uint8_t> got(W * H * 4, 0);
    ASSERT_TRUE(d->readBackBuffer(got.data(), W, H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(got[(y * W + x) * 4 + c], data[y * pitch + x * 4 + c]) << x << "," << y << " channel " << c;
    EXPECT_FALSE(d->readBackBuffer(got.data(), W, H + 1));
    EXPECT_FALSE(d->readBackBuffer(nullptr, W, H));
}

TEST(D3D11Device, CompilerResultsAndInputSignatures) {
    auto d = device();
    ASSERT_TRUE(d);
    std::string messages;
    EXPECT_EQ(compile(*d, gfx::Stage::Pixel, "float4 PS() : SV_TARGET { return undeclared; }", &messages), 0u);
    EXPECT_FALSE(messages.empty());
    // The entry point belongs to the stage.
    EXPECT_EQ(compile(*d, gfx::Stage::Vertex, "float4 PS() : SV_TARGET { return 1; }"), 0u);

    struct Case { const char* input; bool accepted; };
    const Case cases[] = {
        {"uint id : SV_VertexID", true},
        {"float3 p : POSITION", true},
        {"float3 p : POSITION0, float2 a : TEXCOORD0, float2 b : TEXCOORD1", true},
        {"float4 c : COLOR", false},
        {"float2 t : TEXCOORD2", false},
    };
    for (const Case& c : cases) {
        std::string text = std::string("float4 VS(") + c.input + ") : SV_POSITION { return float4(0, 0, 0, 1); }";
        gfx::ShaderCode code = compile(*d, gfx::Stage::Vertex, text, &messages);
        ASSERT_NE(code, 0u) << c.input << ": " << messages;
        EXPECT_NE(d->createVertexShader(code), 0u) << c.input;
        EXPECT_EQ(d->createPixelShader(code), 0u) << "vertex code is no pixel shader";
        EXPECT_EQ(d->createInputLayout(code) != 0, c.accepted) << c.input;
        d->releaseCode(code);
    }
}

TEST(D3D11Device, DrawsWithBlendAndDepthStates) {
    auto d = device();
    ASSERT_TRUE(d);
    // A full-screen triangle from the vertex index alone: (-1, 1), (3, 1),
    // (-1, -3), in arithmetic that every HLSL compiler here takes.
    gfx::ShaderCode vc = compile(*d, gfx::Stage::Vertex,
                                 "float4 VS(uint id : SV_VertexID) : SV_POSITION {\n"
                                 "  float f = id;\n"
                                 "  return float4(4 * f * (2 - f) - 1, 1 - 2 * f * (f - 1), 0.5, 1);\n"
                                 "}\n");
    gfx::ShaderCode pc = compile(*d, gfx::Stage::Pixel,
                                 "float4 PS() : SV_TARGET { return float4(1, 0.5, 0, 0.5); }\n");
    ASSERT_NE(vc, 0u);
    ASSERT_NE(pc, 0u);
    gfx::VertexShader vs = d->createVertexShader(vc);
    gfx::PixelShader ps = d->createPixelShader(pc);
    ASSERT_NE(vs, 0u);
    ASSERT_NE(ps, 0u);

    gfx::RenderView rv = d->createBackBufferView();
    ASSERT_NE(rv, 0u);
    d->setRenderTarget(rv, 0);
    d->setViewport(0, 0, W, H, 0, 1);
    gfx::RasterizerDesc raster;
    d->setRasterizerState(raster);
    gfx::DepthDesc off;
    off.depthEnable = false;
    off.depthWrite = false;
    d->setDepthState(d->createDepthState(off), 1);
    const float zero[4] = {0, 0, 0, 0};
    d->setShaders(vs, ps);

    // No blending: the colour as the shader gives it.
    gfx::BlendDesc plain;
    d->setBlendState(d->createBlendState(plain), zero, 0xFFFFFFFF);
    d->draw(3, 0);
    std::vector<uint8_t> px(W * H * 4);
    ASSERT_TRUE(d->readBackBuffer(px.data(), W, H));
    EXPECT_EQ(px[0], 255);
    EXPECT_NEAR(px[1], 128, 1);
    EXPECT_EQ(px[2], 0);
    EXPECT_NEAR(px[3], 128, 1);

    // Premultiplied alpha (ONE, INV_SRC_ALPHA) over that: 1 + 0.5 * 1 -> 1,
    // 0.5 + 0.5 * 0.5 = 0.75.
    gfx::BlendDesc pre;
    pre.blendEnable = true;
    pre.srcBlend = gfx::Blend::One;
    pre.destBlend = gfx::Blend::InvSrcAlpha;
    pre.srcBlendAlpha = gfx::Blend::One;
    pre.destBlendAlpha = gfx::Blend::One;
    d->setBlendState(d->createBlendState(pre), zero, 0xFFFFFFFF);
    d->draw(3, 0);
    ASSERT_TRUE(d->readBackBuffer(px.data(), W, H));
    size_t last = (size_t(H - 1) * W + (W - 1)) * 4;
    EXPECT_EQ(px[last + 0], 255);
    EXPECT_NEAR(px[last + 1], 191, 1);
    EXPECT_EQ(px[last + 2], 0);
    EXPECT_EQ(px[last + 3], 255);
}
