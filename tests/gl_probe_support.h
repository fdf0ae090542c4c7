// A small harness for probing the GL devices (OpenGL 4.5, and WebGL2 on
// OpenGL ES): a headless device per test, HLSL texts compiled for both
// stages, full-screen quads and read-back.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx.h"
#include "tests/test_devices.h"

namespace probe {

using Rgba = std::array<int, 4>;

// Constants at b0 of both stages: color, z (x: quad depth, y: quad w).
struct Constants {
    float color[4] = {1, 1, 1, 1};
    float z[4] = {0.5f, 1, 0, 0};
    float extra[4] = {0, 0, 0, 0};
    float pad[4] = {0, 0, 0, 0};
};

// The full-screen quad convention: corner (u, v) at clip ((u-0.5)*2,
// (v-0.5)*2), v = 0 at the bottom. Quad q = id / 6.
inline const char* kQuadPrelude = R"(
cbuffer Probe : register(b0) { float4 color; float4 z; float4 extra; };
struct VOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
static const float2 corners[6] = { float2(0,0), float2(1,0), float2(1,1), float2(0,0), float2(1,1), float2(0,1) };
VOut VS(uint id : SV_VertexID) {
    VOut o;
    float2 c = corners[id % 6];
    o.pos = float4((c - 0.5) * 2 * z.y, z.x * z.y, z.y);
    o.uv = c;
    return o;
}
)";

class GLProbe : public ::testing::TestWithParam<DeviceKind> {
protected:
    static constexpr int W = 16, H = 16;

    void SetUp() override {
        std::string error;
        dev.reset(createTestDevice(GetParam(), W, H, &error));
        ASSERT_TRUE(dev) << error;
        bb = dev->createBackBufferView();
        cb = dev->createConstantBuffer(sizeof(Constants));
        ASSERT_NE(cb, 0u);
        dev->setRenderTarget(bb, 0);
        dev->setViewport(0, 0, W, H, 0, 1);
        dev->setConstantBuffer(gfx::Stage::Vertex, 0, cb);
        dev->setConstantBuffer(gfx::Stage::Pixel, 0, cb);
    }

    struct Shaders { gfx::VertexShader vs = 0; gfx::PixelShader ps = 0; };

    // Compiles `text` for both stages (quad prelude first unless `bare`).
    Shaders shaders(const std::string& text, bool bare = false) {
        std::string src = bare ? text : std::string(kQuadPrelude) + text;
        std::string msg;
        Shaders s;
        gfx::ShaderCode vc = dev->compile(gfx::Stage::Vertex, src.data(), src.size(), &msg);
        EXPECT_NE(vc, 0u) << msg;
        gfx::ShaderCode pc = dev->compile(gfx::Stage::Pixel, src.data(), src.size(), &msg);
        EXPECT_NE(pc, 0u) << msg;
        s.vs = dev->createVertexShader(vc);
        s.ps = dev->createPixelShader(pc);
        EXPECT_NE(s.vs, 0u) << testDeviceLog(dev.get());
        EXPECT_NE(s.ps, 0u) << testDeviceLog(dev.get());
        return s;
    }

    // A pixel shader writing `color` of the constants.
    Shaders flat() { return shaders("float4 PS(VOut i) : SV_Target { return color; }"); }

    void quad(const Shaders& s, float r, float g, float b, float a, float z = 0.5f, float w = 1) {
        Constants c;
        float col[4] = {r, g, b, a};
        std::memcpy(c.color, col, sizeof col);
        c.z[0] = z;
        c.z[1] = w;
        dev->updateBuffer(cb, &c);
        dev->setShaders(s.vs, s.ps);
        dev->draw(6, 0);
    }

    std::vector<uint8_t> readBack() {
        std::vector<uint8_t> px(W * H * 4);
        EXPECT_TRUE(dev->readBackBuffer(px.data(), W, H));
        return px;
    }

    Rgba pixel(int x, int y) {
        auto px = readBack();
        const uint8_t* p = &px[(y * W + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    // A W x H texture with a shader view and a render view.
    struct Target { gfx::Texture tex = 0; gfx::ShaderView srv = 0; gfx::RenderView rtv = 0; };
    Target target(gfx::Format f = gfx::Format::RGBA8, int side = W, int mips = 1) {
        gfx::TextureDesc d;
        d.width = d.height = side;
        d.mipLevels = mips;
        d.format = f;
        d.bindFlags = gfx::BindShaderResource | gfx::BindRenderTarget;
        d.generateMips = mips != 1;
        Target t;
        t.tex = dev->createTexture(d);
        t.srv = dev->createShaderView(t.tex, f, 0, -1);
        t.rtv = dev->createRenderView(t.tex, f, 0);
        EXPECT_TRUE(t.tex && t.srv && t.rtv);
        return t;
    }

    // The engine's depth buffer: R32 typeless texture, D32F view, R32F view.
    struct Depth { gfx::Texture tex = 0; gfx::DepthView dsv = 0; gfx::ShaderView srv = 0; };
    Depth depthBuffer() {
        gfx::TextureDesc d;
        d.width = W;
        d.height = H;
        d.format = gfx::Format::R32Typeless;
        d.bindFlags = gfx::BindDepthStencil | gfx::BindShaderResource;
        Depth z;
        z.tex = dev->createTexture(d);
        z.dsv = dev->createDepthView(z.tex, gfx::Format::D32F);
        z.srv = dev->createShaderView(z.tex, gfx::Format::R32F, 0, 1);
        EXPECT_TRUE(z.tex && z.dsv && z.srv);
        return z;
    }

    std::unique_ptr<gfx::Device> dev;
    gfx::RenderView bb = 0;
    gfx::Buffer cb = 0;
};

inline Rgba rgba8(float r, float g, float b, float a) {
    auto q = [](float v) { return int(std::min(1.0f, std::max(0.0f, v)) * 255.0f + 0.5f); };
    return {q(r), q(g), q(b), q(a)};
}

// Channel-wise within `tol` steps of 1/255.
inline ::testing::AssertionResult near(const Rgba& got, const Rgba& want, int tol = 1) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(got[i] - want[i]) > tol)
            return ::testing::AssertionFailure() << "got (" << got[0] << "," << got[1] << "," << got[2] << ","
                                                 << got[3] << ") want (" << want[0] << "," << want[1] << ","
                                                 << want[2] << "," << want[3] << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace probe
