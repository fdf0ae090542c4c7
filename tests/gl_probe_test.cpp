// Each Direct3D convention the GL devices must keep, proved with a small
// HLSL text, a draw and a read-back; expected values follow Direct3D's
// rules. Every case runs on each device of testDevices().
#include <cmath>

#include "tests/gl_probe_support.h"

using namespace probe;

namespace {

// Shows texel (x, y) of mip `extra.x` of t0 at pixel (x, y).
const char* kShowTexel = R"(
Texture2D tex : register(t0);
float4 PS(VOut i) : SV_Target { return tex.Load(int3(int2(i.pos.xy), int(extra.x))); }
)";

// The engine's rasterizer state.
gfx::RasterizerDesc engineRasterizer() { return gfx::RasterizerDesc{}; }

}  // namespace

TEST_P(GLProbe, DrawsIntoTheBackBufferAndReadsItBack) {
    Shaders s = flat();
    quad(s, 1, 0.5f, 0, 1);
    EXPECT_TRUE(near(pixel(0, 0), rgba8(1, 0.5f, 0, 1)));
    EXPECT_TRUE(near(pixel(W - 1, H - 1), rgba8(1, 0.5f, 0, 1)));
}

// Before any state is set: depth test LESS with writes, no blending, back
// faces (counter-clockwise on screen) culled.
TEST_P(GLProbe, DefaultStatesAreDirect3Ds) {
    Depth z = depthBuffer();
    dev->setRenderTarget(bb, z.dsv);
    dev->clearDepth(z.dsv, 1.0f);
    Shaders s = flat();
    quad(s, 1, 0, 0, 0.5f, 0.5f);  // drawn, depth 0.5 written, alpha not blended
    EXPECT_TRUE(near(pixel(4, 4), rgba8(1, 0, 0, 0.5f)));
    quad(s, 0, 1, 0, 1, 0.7f);  // behind: fails LESS
    EXPECT_TRUE(near(pixel(4, 4), rgba8(1, 0, 0, 0.5f)));
    quad(s, 0, 0, 1, 1, 0.5f);  // equal: fails LESS
    EXPECT_TRUE(near(pixel(4, 4), rgba8(1, 0, 0, 0.5f)));
    quad(s, 0, 0, 1, 1, 0.3f);  // in front
    EXPECT_TRUE(near(pixel(4, 4), rgba8(0, 0, 1, 1)));

    // Winding: the quad's corners run clockwise on screen (front); the
    // mirrored quad runs counter-clockwise and is culled until culling is off.
    dev->setRenderTarget(bb, 0);
    Shaders mirrored = shaders("float4 PS(VOut i) : SV_Target { return color; }");
    const char* mirrorText = R"(
cbuffer Probe : register(b0) { float4 color; float4 z; float4 extra; };
static const float2 corners[6] = { float2(0,0), float2(1,1), float2(1,0), float2(0,0), float2(0,1), float2(1,1) };
float4 VS(uint id : SV_VertexID) : SV_Position { return float4((corners[id % 6] - 0.5) * 2, 0.5, 1); }
float4 PS() : SV_Target { return color; }
)";
    mirrored = shaders(mirrorText, true);
    quad(mirrored, 0, 1, 0, 1);
    EXPECT_TRUE(near(pixel(4, 4), rgba8(0, 0, 1, 1)));
    dev->setRasterizerState(engineRasterizer());
    quad(mirrored, 0, 1, 0, 1);
    EXPECT_TRUE(near(pixel(4, 4), rgba8(0, 1, 0, 1)));
}

// Clip depth is 0 to 1. With depth clip disabled (the engine's rasterizer)
// nothing is clipped in z and depth is clamped to the viewport's range;
// with it enabled z outside 0..1 is clipped.
TEST_P(GLProbe, ClipDepthZeroToOneAndClampWithoutDepthClip) {
    Depth z = depthBuffer();
    gfx::DepthState less = dev->createDepthState(gfx::DepthDesc{});
    Shaders s = flat();
    Shaders show = shaders(kShowTexel);
    auto depthAt = [&](int x, int y) {
        dev->setRenderTarget(bb, 0);
        dev->setShaderView(gfx::Stage::Pixel, 0, z.srv);
        quad(show, 0, 0, 0, 0);
        dev->setShaderView(gfx::Stage::Pixel, 0, 0);
        return pixel(x, y);
    };
    auto drawAt = [&](float depth, float clear) {
        dev->setRenderTarget(bb, z.dsv);
        dev->clearDepth(z.dsv, clear);
        dev->setDepthState(less, 1);
        quad(s, 1, 1, 1, 1, depth);
    };

    gfx::RasterizerDesc clip = engineRasterizer();
    clip.depthClipEnable = true;
    dev->setRasterizerState(clip);
    struct Case { float z; bool drawn; float stored; };
    const Case clipped[] = {{0.0f, true, 0.0f}, {0.25f, true, 0.25f}, {0.999f, true, 0.999f},
                            {-0.5f, false, 1.0f}, {1.5f, false, 1.0f}};
    for (const Case& c : clipped) {
        drawAt(c.z, 1.0f);
        EXPECT_NEAR(depthAt(3, 3)[0], int(c.stored * 255 + 0.5f), 1) << "clip enabled, z " << c.z;
    }

    dev->setRasterizerState(engineRasterizer());
    const Case clamped[] = {{-0.5f, true, 0.0f}, {0.25f, true, 0.25f}, {1.5f, false, 1.0f}};
    for (const Case& c : clamped) {
        // A clamped 1.5 stores 1.0, which fails LESS against the cleared 1.0.
        drawAt(c.z, 1.0f);
        EXPECT_NEAR(depthAt(3, 3)[0], int(c.stored * 255 + 0.5f), 1) << "clip disabled, z " << c.z;
    }
    drawAt(1.5f, 0.9f);  // clamped to 1.0: behind 0.9, not drawn
    EXPECT_NEAR(depthAt(3, 3)[0], int(0.9f * 255 + 0.5f), 1);
    // The depth range of the viewport is the clamp range.
    dev->setViewport(0, 0, W, H, 0.25f, 0.75f);
    drawAt(-3.0f, 1.0f);
    dev->setViewport(0, 0, W, H, 0, 1);
    EXPECT_NEAR(depthAt(3, 3)[0], int(0.25f * 255 + 0.5f), 1);
}

// Window origin at the top left: SV_Position of the top row is y = 0.5 and
// the read-back puts the top row first; SV_Position.w is the clip w.
TEST_P(GLProbe, WindowOriginTopLeftAndPositionW) {
    Shaders s = shaders("float4 PS(VOut i) : SV_Target { return float4(i.pos.x / 64, i.pos.y / 64, i.pos.w / 4, 1); }");
    quad(s, 0, 0, 0, 0, 0.5f, 2.0f);
    EXPECT_TRUE(near(pixel(3, 0), rgba8(3.5f / 64, 0.5f / 64, 0.5f, 1)));
    EXPECT_TRUE(near(pixel(0, H - 1), rgba8(0.5f / 64, (H - 0.5f) / 64, 0.5f, 1)));

    // A quad over the upper half of clip space covers the first rows.
    const char* upper = R"(
cbuffer Probe : register(b0) { float4 color; float4 z; float4 extra; };
static const float2 corners[6] = { float2(0,0), float2(1,0), float2(1,1), float2(0,0), float2(1,1), float2(0,1) };
float4 VS(uint id : SV_VertexID) : SV_Position { float2 c = corners[id % 6]; return float4(c.x * 2 - 1, c.y, 0.5, 1); }
float4 PS() : SV_Target { return color; }
)";
    Shaders top = shaders(upper, true);
    quad(top, 1, 0, 0, 1);
    EXPECT_TRUE(near(pixel(5, 0), rgba8(1, 0, 0, 1)));
    EXPECT_TRUE(near(pixel(5, H / 2 - 1), rgba8(1, 0, 0, 1)));
    EXPECT_FALSE(near(pixel(5, H / 2), rgba8(1, 0, 0, 1)));
}

// A render target's row 0 is its top, and after a copy, Sample at uv (0, 0)
// reads the top-left texel.
TEST_P(GLProbe, TargetRowZeroIsTopAndUvZeroIsTopLeft) {
    Target t = target();
    Target copy = target();
    dev->setRenderTarget(t.rtv, 0);
    Shaders quadrants = shaders(R"(
float4 PS(VOut i) : SV_Target {
    bool right = i.pos.x >= 8, bottom = i.pos.y >= 8;
    return bottom ? (right ? float4(1,1,1,1) : float4(0,0,1,1)) : (right ? float4(0,1,0,1) : float4(1,0,0,1));
})");
    quad(quadrants, 0, 0, 0, 0);
    dev->copyResource(copy.tex, t.tex);

    gfx::SamplerDesc pointDesc;
    pointDesc.filter = gfx::Filter::Point;
    pointDesc.maxLod = 0;
    gfx::Sampler point = dev->createSampler(pointDesc);
    dev->setRenderTarget(bb, 0);
    dev->setShaderView(gfx::Stage::Pixel, 0, copy.srv);
    dev->setSampler(gfx::Stage::Pixel, 0, point);
    Shaders sample = shaders(R"(
Texture2D tex : register(t0);
SamplerState sam : register(s0);
float4 PS(VOut i) : SV_Target { return tex.Sample(sam, color.xy); }
)");
    struct Case { float u, v; Rgba want; };
    const Case cases[] = {{0.1f, 0.1f, rgba8(1, 0, 0, 1)}, {0.9f, 0.1f, rgba8(0, 1, 0, 1)},
                          {0.1f, 0.9f, rgba8(0, 0, 1, 1)}, {0.9f, 0.9f, rgba8(1, 1, 1, 1)}};
    for (const Case& c : cases) {
        quad(sample, c.u, c.v, 0, 0);
        EXPECT_TRUE(near(pixel(0, 0), c.want)) << "uv " << c.u << "," << c.v;
    }
    // The quad's texture coordinate has v = 0 at the bottom, so a plain copy
    // through it shows the target upside down, as in Direct3D.
    Shaders through = shaders(R"(
Texture2D tex : register(t0);
SamplerState sam : register(s0);
float4 PS(VOut i) : SV_Target { return tex.Sample(sam, i.uv); }
)");
    quad(through, 0, 0, 0, 0);
    EXPECT_TRUE(near(pixel(0, 0), rgba8(0, 0, 1, 1)));
    EXPECT_TRUE(near(pixel(0, H - 1), rgba8(1, 0, 0, 1)));
}

// The engine's blend table (group g, operation k = index % 5), each entry
// applied to one source over one destination and checked against
// Direct3D's blend equations on an RGBA8 target.
TEST_P(GLProbe, BlendTable) {
    using gfx::Blend;
    struct Group { bool enable; Blend src, dst, srcA, dstA; };
    const Group groups[4] = {
        {false, Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::Zero, Blend::One},
        {true, Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::Zero, Blend::One},
        {true, Blend::One, Blend::InvSrcAlpha, Blend::One, Blend::One},
        {false, Blend::SrcAlpha, Blend::One, Blend::Zero, Blend::One},
    };
    const float s[4] = {0.8f, 0.4f, 0.1f, 0.25f};
    const float d[4] = {0.2f, 0.6f, 0.4f, 0.5f};
    auto factor = [&](Blend b) {
        switch (b) {
        case Blend::Zero: return 0.0f;
        case Blend::One: return 1.0f;
        case Blend::SrcAlpha: return s[3];
        case Blend::InvSrcAlpha: return 1 - s[3];
        }
        return 0.0f;
    };
    Shaders sh = flat();
    gfx::BlendState opaque = dev->createBlendState(gfx::BlendDesc{});
    const float zero[4] = {0, 0, 0, 0};
    for (int index = 0; index < 20; ++index) {
        const Group& g = groups[index / 5];
        gfx::BlendDesc desc;
        desc.blendEnable = g.enable;
        desc.srcBlend = g.src;
        desc.destBlend = g.dst;
        desc.srcBlendAlpha = g.srcA;
        desc.destBlendAlpha = g.dstA;
        desc.blendOp = gfx::BlendOp(index % 5 + 1);
        desc.blendOpAlpha = gfx::BlendOp::Add;
        gfx::BlendState state = dev->createBlendState(desc);

        dev->setBlendState(opaque, zero, 0xFFFFFFFF);
        quad(sh, d[0], d[1], d[2], d[3]);
        dev->setBlendState(state, zero, 0xFFFFFFFF);
        quad(sh, s[0], s[1], s[2], s[3]);

        float want[4];
        for (int c = 0; c < 4; ++c) {
            // The destination is stored in 8 bits before it is blended.
            float dc = std::round(d[c] * 255) / 255;
            if (!g.enable) { want[c] = s[c]; continue; }
            float fs = factor(c < 3 ? g.src : g.srcA), fd = factor(c < 3 ? g.dst : g.dstA);
            switch (c < 3 ? desc.blendOp : gfx::BlendOp::Add) {
            case gfx::BlendOp::Add: want[c] = s[c] * fs + dc * fd; break;
            case gfx::BlendOp::Subtract: want[c] = s[c] * fs - dc * fd; break;
            case gfx::BlendOp::RevSubtract: want[c] = dc * fd - s[c] * fs; break;
            case gfx::BlendOp::Min: want[c] = std::min(s[c], dc); break;
            case gfx::BlendOp::Max: want[c] = std::max(s[c], dc); break;
            }
        }
        EXPECT_TRUE(near(pixel(2, 2), rgba8(want[0], want[1], want[2], want[3]))) << "blend state " << index;
    }
}

// The engine's four depth states on a bound depth buffer cleared to 0.5:
// whether a quad behind (0.7) and one in front (0.3) are drawn, and what
// depth is left.
TEST_P(GLProbe, DepthStates) {
    struct Mode { bool enable, write; bool behindDrawn; float depthAfter; };
    const Mode modes[4] = {
        {false, false, true, 0.5f},  // 0: no test, no writes
        {true, true, false, 0.3f},   // 1: LESS and write
        {true, false, false, 0.5f},  // 2: LESS, no writes
        {false, true, true, 0.5f},   // 3: no test, so no writes either
    };
    Depth z = depthBuffer();
    Shaders s = flat();
    Shaders show = shaders(kShowTexel);
    for (int m = 0; m < 4; ++m) {
        gfx::DepthDesc desc;
        desc.depthEnable = modes[m].enable;
        desc.depthWrite = modes[m].write;
        gfx::DepthState state = dev->createDepthState(desc);
        dev->setRenderTarget(bb, z.dsv);
        dev->clearDepth(z.dsv, 0.5f);
        dev->setDepthState(state, 1);
        quad(s, 1, 0, 0, 1, 0.7f);
        EXPECT_EQ(near(pixel(1, 1), rgba8(1, 0, 0, 1)), modes[m].behindDrawn) << "mode " << m;
        quad(s, 0, 1, 0, 1, 0.3f);
        EXPECT_TRUE(near(pixel(1, 1), rgba8(0, 1, 0, 1))) << "mode " << m;
        dev->setRenderTarget(bb, 0);
        dev->setShaderView(gfx::Stage::Pixel, 0, z.srv);
        quad(show, 0, 0, 0, 0);
        EXPECT_NEAR(pixel(1, 1)[0], int(modes[m].depthAfter * 255 + 0.5f), 1) << "mode " << m;
        dev->setShaderView(gfx::Stage::Pixel, 0, 0);
    }
}

// The viewport counts from the top left of whatever is bound, in its own
// pixels: a 32 x 32 target gets covered fully with a 32 x 32 viewport.
TEST_P(GLProbe, ViewportPerTarget) {
    Shaders s = flat();
    quad(s, 0, 0, 0, 1);
    dev->setViewport(8, 0, 8, 8, 0, 1);  // the top-right quarter
    quad(s, 1, 0, 0, 1);
    EXPECT_TRUE(near(pixel(8, 0), rgba8(1, 0, 0, 1)));
    EXPECT_TRUE(near(pixel(15, 7), rgba8(1, 0, 0, 1)));
    EXPECT_TRUE(near(pixel(7, 0), rgba8(0, 0, 0, 1)));
    EXPECT_TRUE(near(pixel(8, 8), rgba8(0, 0, 0, 1)));

    Target big = target(gfx::Format::RGBA8, 32);
    dev->setRenderTarget(big.rtv, 0);
    dev->setViewport(0, 0, 32, 32, 0, 1);
    quad(s, 0, 1, 0, 1);
    dev->setRenderTarget(bb, 0);
    dev->setViewport(0, 0, W, H, 0, 1);
    dev->setShaderView(gfx::Stage::Pixel, 0, big.srv);
    // Show texel (x + 16, y + 16): the far corner of the big target.
    Shaders far = shaders(R"(
Texture2D tex : register(t0);
float4 PS(VOut i) : SV_Target { return tex.Load(int3(int2(i.pos.xy) + 16, 0)); }
)");
    quad(far, 0, 0, 0, 0);
    EXPECT_TRUE(near(pixel(W - 1, H - 1), rgba8(0, 1, 0, 1)));
}

// copyResource copies every mip level; generateMips fills the chain from
// the top level; a view of only the top level samples only that level.
TEST_P(GLProbe, CopiesAllMipsAndGeneratesMips) {
    Target src = target(gfx::Format::RGBA16F, W, 0);
    Target dst = target(gfx::Format::RGBA16F, W, 0);
    Shaders s = flat();
    const Rgba colors[5] = {rgba8(1, 0, 0, 1), rgba8(0, 1, 0, 1), rgba8(0, 0, 1, 1), rgba8(1, 1, 0, 1),
                            rgba8(0, 1, 1, 1)};
    for (int m = 0; m < 5; ++m) {
        gfx::RenderView rv = dev->createRenderView(src.tex, gfx::Format::RGBA16F, m);
        ASSERT_NE(rv, 0u);
        dev->setRenderTarget(rv, 0);
        dev->setViewport(0, 0, float(W >> m), float(H >> m), 0, 1);
        quad(s, colors[m][0] / 255.0f, colors[m][1] / 255.0f, colors[m][2] / 255.0f, 1);
    }
    dev->copyResource(dst.tex, src.tex);
    dev->setRenderTarget(bb, 0);
    dev->setViewport(0, 0, W, H, 0, 1);
    dev->setShaderView(gfx::Stage::Pixel, 0, dst.srv);
    Shaders show = shaders(R"(
Texture2D tex : register(t0);
float4 PS(VOut i) : SV_Target { return tex.Load(int3(0, 0, int(color.x))); }
)");
    for (int m = 0; m < 5; ++m) {
        quad(show, float(m), 0, 0, 0);
        EXPECT_TRUE(near(pixel(0, 0), colors[m])) << "mip " << m;
    }

    // Mip generation: a 16 x 16 level 0 with a white left half and a black
    // right half averages to grey at level 4 (1 x 1) and keeps the halves at
    // level 1.
    Target g = target(gfx::Format::RGBA8, W, 0);
    dev->setRenderTarget(g.rtv, 0);
    Shaders halves = shaders("float4 PS(VOut i) : SV_Target { return i.pos.x < 8 ? float4(1,1,1,1) : float4(0,0,0,1); }");
    quad(halves, 0, 0, 0, 0);
    dev->setRenderTarget(bb, 0);
    dev->generateMips(g.srv);
    dev->setShaderView(gfx::Stage::Pixel, 0, g.srv);
    Shaders at = shaders(R"(
Texture2D tex : register(t0);
float4 PS(VOut i) : SV_Target { return tex.Load(int3(int(color.y), 0, int(color.x))); }
)");
    quad(at, 1, 0, 0, 0);
    EXPECT_TRUE(near(pixel(0, 0), rgba8(1, 1, 1, 1)));
    quad(at, 1, 7, 0, 0);
    EXPECT_TRUE(near(pixel(0, 0), rgba8(0, 0, 0, 1)));
    quad(at, 4, 0, 0, 0);
    EXPECT_TRUE(near(pixel(0, 0), rgba8(0.5f, 0.5f, 0.5f, 1)));

    // Sampling at LOD 2: the full view reads level 2, a top-level view
    // (like the pool views) reads level 0, and a sampler with MaxLOD 0
    // stays at level 0.
    gfx::ShaderView top = dev->createShaderView(dst.tex, gfx::Format::RGBA16F, 0, 1);
    gfx::Sampler linear = dev->createSampler(gfx::SamplerDesc{});
    gfx::SamplerDesc pd;
    pd.filter = gfx::Filter::Point;
    pd.maxLod = 0;
    gfx::Sampler point = dev->createSampler(pd);
    Shaders lod = shaders(R"(
Texture2D tex : register(t0);
SamplerState sam : register(s0);
float4 PS(VOut i) : SV_Target { return tex.SampleLevel(sam, float2(0.5, 0.5), 2); }
)");
    struct Case { gfx::ShaderView view; gfx::Sampler sampler; Rgba want; };
    const Case cases[] = {{dst.srv, linear, colors[2]}, {top, linear, colors[0]}, {dst.srv, point, colors[0]}};
    for (const Case& c : cases) {
        dev->setShaderView(gfx::Stage::Pixel, 0, c.view);
        dev->setSampler(gfx::Stage::Pixel, 0, c.sampler);
        quad(lod, 0, 0, 0, 0);
        EXPECT_TRUE(near(pixel(0, 0), c.want));
    }
}

// Matrices: the vertex stage reads a float4x4 row-major (M[r][c] is float
// r * 4 + c of the buffer), the pixel stage column-major (float c * 4 + r);
// element access, the (float3x3) cast and mul(row vector, M) all agree.
TEST_P(GLProbe, RowMajorInVertexStageColumnMajorInPixelStage) {
    const char* text = R"(
cbuffer Mats : register(b1) { float4x4 M; };
static const float2 corners[6] = { float2(0,0), float2(1,0), float2(1,1), float2(0,0), float2(1,1), float2(0,1) };
struct V { float4 pos : SV_Position; nointerpolation float4 vsRead : TEXCOORD0; };
float4 read(uint e) {
    uint r = e / 4, c = e % 4;
    float3x3 m3 = (float3x3)M;
    float4 row = mul(float4(r == 0, r == 1, r == 2, r == 3), M);
    return float4(M[r][c], (r < 3 && c < 3) ? m3[r][c] : 0, row[c], 1);
}
V VS(uint id : SV_VertexID) {
    uint e = id / 6;  // one column of pixels per element
    float2 c = corners[id % 6];
    V o;
    o.pos = float4(((e + c.x) / 16.0) * 2 - 1, c.y * 2 - 1, 0.5, 1);
    o.vsRead = read(e);
    return o;
}
float4 PS(V i) : SV_Target {
    uint e = uint(i.pos.x);
    return i.pos.y < 8 ? i.vsRead : read(e);
}
)";
    Shaders s = shaders(text, true);
    float m[16];
    for (int k = 0; k < 16; ++k) m[k] = (k + 1) / 32.0f;
    gfx::Buffer mats = dev->createConstantBuffer(64);
    dev->updateBuffer(mats, m);
    dev->setConstantBuffer(gfx::Stage::Vertex, 1, mats);
    dev->setConstantBuffer(gfx::Stage::Pixel, 1, mats);
    dev->setShaders(s.vs, s.ps);
    dev->draw(6 * 16, 0);
    for (int e = 0; e < 16; ++e) {
        int r = e / 4, c = e % 4;
        bool in3 = r < 3 && c < 3;
        float rowMajor = m[r * 4 + c], colMajor = m[c * 4 + r];
        EXPECT_TRUE(near(pixel(e, 0), rgba8(rowMajor, in3 ? rowMajor : 0, rowMajor, 1))) << "vertex, element " << e;
        EXPECT_TRUE(near(pixel(e, H - 1), rgba8(colMajor, in3 ? colMajor : 0, colMajor, 1))) << "pixel, element " << e;
    }
}

// The input layout holds POSITION0, TEXCOORD0 and TEXCOORD1: a vertex shader
// that declares anything else (even unused) gets none.
TEST_P(GLProbe, InputSignatureCheck) {
    struct Case { const char* inputs; bool accepted; };
    const Case cases[] = {
        {"uint id : SV_VertexID", true},
        {"float4 p : POSITION, float2 t0 : TEXCOORD0, float2 t1 : TEXCOORD1, uint id : SV_VertexID", true},
        {"float3 p : POSITION0, uint id : SV_VertexID, uint inst : SV_InstanceID", true},
        {"float4 c : COLOR0, uint id : SV_VertexID", false},
        {"float2 t : TEXCOORD2, uint id : SV_VertexID", false},
        {"float4 p : POSITION1", false},
    };
    for (const Case& c : cases) {
        std::string src = std::string("float4 VS(") + c.inputs + ") : SV_Position { return float4(0, 0, 0, 1); }";
        std::string msg;
        gfx::ShaderCode code = dev->compile(gfx::Stage::Vertex, src.data(), src.size(), &msg);
        ASSERT_NE(code, 0u) << msg;
        EXPECT_EQ(dev->createInputLayout(code) != 0, c.accepted) << c.inputs;
    }
    // The shipped vertex input: a struct with three unused members.
    std::string shipped = R"(
struct VS_INPUT { float4 Pos : POSITION; float2 Tex : TEXCOORD0; float2 Tex2 : TEXCOORD1; uint id : SV_VertexID; };
float4 VS(VS_INPUT i) : SV_Position { return float4(i.id, 0, 0, 1); }
)";
    gfx::ShaderCode code = dev->compile(gfx::Stage::Vertex, shipped.data(), shipped.size(), nullptr);
    EXPECT_NE(dev->createInputLayout(code), 0u);
}

// One texture sampled through a linear and a point sampler in one shader.
TEST_P(GLProbe, OneTextureThroughTwoSamplers) {
    Target t = target(gfx::Format::RGBA8, 4);
    dev->setRenderTarget(t.rtv, 0);
    dev->setViewport(0, 0, 4, 4, 0, 1);
    Shaders halves = shaders("float4 PS(VOut i) : SV_Target { return i.pos.x < 2 ? float4(0,0,0,1) : float4(1,1,1,1); }");
    quad(halves, 0, 0, 0, 0);
    dev->setRenderTarget(bb, 0);
    dev->setViewport(0, 0, W, H, 0, 1);
    gfx::Sampler linear = dev->createSampler(gfx::SamplerDesc{});
    gfx::SamplerDesc pd;
    pd.filter = gfx::Filter::Point;
    pd.maxLod = 0;
    gfx::Sampler point = dev->createSampler(pd);
    dev->setShaderView(gfx::Stage::Pixel, 0, t.srv);
    dev->setSampler(gfx::Stage::Pixel, 0, linear);
    dev->setSampler(gfx::Stage::Pixel, 3, point);
    Shaders two = shaders(R"(
Texture2D tex : register(t0);
SamplerState samLinear : register(s0);
SamplerState samPoint : register(s3);
float4 PS(VOut i) : SV_Target {
    float2 uv = float2(0.45, 0.5);  // texel coordinate 1.3: 30% of the way into the white half
    return float4(tex.Sample(samLinear, uv).r, tex.Sample(samPoint, uv).r, tex.Sample(samPoint, uv + float2(0.2, 0)).r, 1);
})");
    quad(two, 0, 0, 0, 0);
    EXPECT_TRUE(near(pixel(0, 0), rgba8(0.3f, 0, 1, 1)));
}

// Unbound texture slots and constant buffers read zeros; a view of the
// bound render target reads as unbound, as Direct3D unbinds it.
TEST_P(GLProbe, UnboundAndOutputBoundResourcesReadZero) {
    Shaders s = shaders(R"(
Texture2D tex : register(t2);
cbuffer Absent : register(b3) { float4 absent; };
float4 PS(VOut i) : SV_Target { return tex.Load(int3(0, 0, 0)) + absent + color; }
)");
    quad(s, 0, 0, 0, 0);
    EXPECT_TRUE(near(pixel(0, 0), rgba8(0, 0, 0, 0)));

    Target t = target();
    dev->setRenderTarget(t.rtv, 0);
    Shaders f = flat();
    quad(f, 0, 1, 0, 1);
    dev->setRenderTarget(bb, 0);
    dev->setShaderView(gfx::Stage::Pixel, 2, t.srv);
    quad(s, 0, 0, 0, 0);
    EXPECT_TRUE(near(pixel(0, 0), rgba8(0, 1, 0, 1)));
    // Binding the target for output unbinds the view...
    dev->setRenderTarget(t.rtv, 0);
    dev->setRenderTarget(bb, 0);
    quad(s, 0, 0, 0, 0);
    EXPECT_TRUE(near(pixel(0, 0), rgba8(0, 0, 0, 0)));
    // ...and a view bound while its texture is the target binds nothing.
    dev->setRenderTarget(t.rtv, 0);
    dev->setShaderView(gfx::Stage::Pixel, 2, t.srv);
    dev->setRenderTarget(bb, 0);
    quad(s, 0, 0, 0, 0);
    EXPECT_TRUE(near(pixel(0, 0), rgba8(0, 0, 0, 0)));
}

// SV_VertexID counts from the start vertex, and a draw with no pixel
// shader changes no colour.
TEST_P(GLProbe, StartVertexAndMissingPixelShader) {
    Shaders s = shaders(R"(
float4 PS(VOut i) : SV_Target { return float4(0, 0, 0, 1); }
)");
    const char* byQuad = R"(
static const float2 corners[6] = { float2(0,0), float2(1,0), float2(1,1), float2(0,0), float2(1,1), float2(0,1) };
struct V { float4 pos : SV_Position; nointerpolation float q : TEXCOORD0; };
V VS(uint id : SV_VertexID) { V o; o.pos = float4((corners[id % 6] - 0.5) * 2, 0.5, 1); o.q = id / 6; return o; }
float4 PS(V i) : SV_Target { return float4(i.q / 4, 0, 0, 1); }
)";
    Shaders q = shaders(byQuad, true);
    dev->setShaders(q.vs, q.ps);
    dev->draw(6, 12);
    EXPECT_TRUE(near(pixel(0, 0), rgba8(0.5f, 0, 0, 1)));
    dev->setShaders(q.vs, 0);
    dev->draw(6, 0);
    EXPECT_TRUE(near(pixel(0, 0), rgba8(0.5f, 0, 0, 1)));
}

// A text that does not compile gives no code and a message naming the
// problem; vertex code is not pixel code.
TEST_P(GLProbe, CompileErrorsGiveZeroAndAMessage) {
    const std::string bad = std::string(kQuadPrelude) + "float4 PS(VOut i) : SV_Target { return undefinedThing; }";
    std::string msg;
    EXPECT_EQ(dev->compile(gfx::Stage::Pixel, bad.data(), bad.size(), &msg), 0u);
    EXPECT_NE(msg.find("undefinedThing"), std::string::npos) << msg;
    const std::string noEntry = "float4 VS() : SV_Position { return 0; }";
    EXPECT_EQ(dev->compile(gfx::Stage::Pixel, noEntry.data(), noEntry.size(), &msg), 0u);
    EXPECT_FALSE(msg.empty());
    gfx::ShaderCode vc = dev->compile(gfx::Stage::Vertex, noEntry.data(), noEntry.size(), &msg);
    ASSERT_NE(vc, 0u) << msg;
    EXPECT_EQ(dev->createPixelShader(vc), 0u);
    EXPECT_EQ(dev->createPixelShader(0), 0u);
    // Direct3D 11 has constant buffer slots b0 to b13 only.
    const std::string b14 = "cbuffer C : register(b14) { float4 v; }; float4 PS() : SV_Target { return v; }";
    EXPECT_EQ(dev->compile(gfx::Stage::Pixel, b14.data(), b14.size(), &msg), 0u);
    EXPECT_NE(msg.find("b14"), std::string::npos) << msg;
}

// Vertex outputs meet pixel inputs by semantic, whatever order the two
// structs declare them in, and the shader contract's buffers (cbuffer
// ConstantBuffer at b0 read through 752 bytes, ConstantBuffer2 at b2
// through 11,776) read what was uploaded.
TEST_P(GLProbe, VaryingsBySemanticAndContractBuffers) {
    const char* text = R"(
cbuffer ConstantBuffer : register(b0) { float4x4 Model; float4x4 View; float4x4 Proj; float4 time; float4 AR; float4 params[32]; };
cbuffer ConstantBuffer2 : register(b2) { float4 wave[735]; };
static const float2 corners[6] = { float2(0,0), float2(1,0), float2(1,1), float2(0,0), float2(1,1), float2(0,1) };
struct VOut { float4 pos : SV_POSITION; float a : TEXCOORD0; float b : COLOR1; float c : NORMAL; float d : BLOB; };
struct PIn { float d : BLOB; float c : NORMAL; float4 pos : SV_POSITION; float b : COLOR1; float a : TEXCOORD0; };
VOut VS(uint id : SV_VertexID) {
    VOut o;
    o.pos = float4((corners[id % 6] - 0.5) * 2, 0.5, 1);
    o.a = 0.25; o.b = 0.5; o.c = 0.75; o.d = wave[734].x;
    return o;
}
float4 PS(PIn i) : SV_Target {
    if (i.pos.y < 4) return float4(i.a, i.b, i.c, i.d);
    if (i.pos.y < 8) return float4(params[31].x, time.x, AR.x, wave[734].z / 1000);
    return float4(View[0][1], View[1][0], Proj[3][2], 1);
}
)";
    Shaders s = shaders(text, true);
    std::vector<float> scene(752 / 4, 0.0f), scope(11776 / 4, 0.0f);
    scene[16 + 1] = 0.125f;           // View row 0, column 1 as stored
    scene[32 + 14] = 0.375f;          // Proj row 3, column 2 as stored
    scene[48] = 0.5f;                 // time.x
    scene[52] = 0.5625f;              // AR.x
    scene[56 + 31 * 4] = 0.875f;      // params[31].x
    scope[734 * 4] = 1.0f;            // wave[734].x
    scope[734 * 4 + 2] = 734.0f;      // wave[734].z
    gfx::Buffer sceneV = dev->createConstantBuffer(752), sceneP = dev->createConstantBuffer(752);
    gfx::Buffer scopeB = dev->createConstantBuffer(11776);
    dev->updateBuffer(sceneV, scene.data());
    dev->updateBuffer(sceneP, scene.data());
    dev->updateBuffer(scopeB, scope.data());
    dev->setConstantBuffer(gfx::Stage::Vertex, 0, sceneV);
    dev->setConstantBuffer(gfx::Stage::Pixel, 0, sceneP);
    dev->setConstantBuffer(gfx::Stage::Vertex, 2, scopeB);
    dev->setConstantBuffer(gfx::Stage::Pixel, 2, scopeB);
    dev->setShaders(s.vs, s.ps);
    dev->draw(6, 0);
    EXPECT_TRUE(near(pixel(0, 0), rgba8(0.25f, 0.5f, 0.75f, 1)));
    EXPECT_TRUE(near(pixel(0, 4), rgba8(0.875f, 0.5f, 0.5625f, 0.734f)));
    // The pixel stage reads matrices column-major: View[0][1] is float 4
    // of the matrix, View[1][0] float 1; Proj[3][2] is float 11.
    EXPECT_TRUE(near(pixel(0, 8), rgba8(0, 0.125f, 0, 1)));
}

// HLSL arithmetic whose SPIR-V or GLSL counterpart differs: integer % and
// fmod / float % take the sign of the dividend (integer % also when folded
// from constants; glslang folds a float fmod of two constants its own way,
// which no fix after parsing can reach); round() goes to even on halves;
// frac is x - floor(x); integer division truncates.
TEST_P(GLProbe, HlslArithmeticKeepsDirect3DsResults) {
    struct Case { const char* expr; float want; };
    const Case cases[] = {
        {"float(int(extra.x) % 3)", -1},      // -7 % 3
        {"float(int(extra.y) % -3)", 1},      // 7 % -3
        {"float(-7 % 3)", -1},
        {"float(int(extra.x) / 2)", -3},
        {"fmod(extra.x + 0.5, 2.0)", -0.5f},  // fmod(-6.5, 2)
        {"fmod(extra.y, -2.0)", 1},           // fmod(7, -2)
        {"(extra.x + 0.5) % 2.0", -0.5f},
        {"round(2.5 + extra.z)", 2},
        {"round(-2.5 + extra.z)", -2},
        {"round(3.5 + extra.z)", 4},
        {"frac(-0.25 + extra.z)", 0.75f},
    };
    Constants k;
    k.extra[0] = -7;
    k.extra[1] = 7;
    k.extra[2] = 0;
    dev->updateBuffer(cb, &k);
    for (const Case& c : cases) {
        // The value v shows as (v + 4) / 8.
        std::string ps = std::string("float4 PS(VOut i) : SV_Target { float v = ") + c.expr +
                         "; return float4((v + 4) / 8, 0, 0, 1); }";
        Shaders s = shaders(ps);
        dev->setShaders(s.vs, s.ps);
        dev->draw(6, 0);
        EXPECT_TRUE(near(pixel(0, 0), rgba8((c.want + 4) / 8, 0, 0, 1))) << c.expr;
    }
}

// Screen-space derivatives and facing follow Direct3D's screen: ddy grows
// downwards, and with the engine's rasterizer (counter-clockwise front, no
// culling) the quad, clockwise on screen, is a back face.
TEST_P(GLProbe, DerivativesAndFacing) {
    dev->setRasterizerState(engineRasterizer());
    Shaders s = shaders(R"(
float4 PS(VOut i, bool front : SV_IsFrontFace) : SV_Target {
    return float4(ddx(i.pos.x) * 0.5, ddy(i.pos.y) * 0.5, ddy(i.uv.y) * -8, front ? 1 : 0.5);
})");
    quad(s, 0, 0, 0, 0);
    EXPECT_TRUE(near(pixel(5, 5), rgba8(0.5f, 0.5f, 8.0f / H, 0.5f)));
    const char* mirrorText = R"(
static const float2 corners[6] = { float2(0,0), float2(1,1), float2(1,0), float2(0,0), float2(0,1), float2(1,1) };
float4 VS(uint id : SV_VertexID) : SV_Position { return float4((corners[id % 6] - 0.5) * 2, 0.5, 1); }
float4 PS(bool front : SV_IsFrontFace) : SV_Target { return front ? float4(0, 1, 0, 1) : float4(1, 0, 0, 1); }
)";
    Shaders mirrored = shaders(mirrorText, true);
    quad(mirrored, 0, 0, 0, 0);
    EXPECT_TRUE(near(pixel(5, 5), rgba8(0, 1, 0, 1)));
}

INSTANTIATE_TEST_SUITE_P(Devices, GLProbe, ::testing::ValuesIn(testDevices()), deviceKindName);
