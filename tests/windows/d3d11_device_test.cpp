// The Direct3D 11 backend on an offscreen device: initial data at its row
// pitch, whole-resource copies, the staging read-back, the compiler call
// and the input-layout check, draws with blend states and the depth test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/d3d11_device.h"

namespace {

// Size of the back buffer and of the textures copied to it or drawn at its size. It suits the
// pattern in the first test: x * 4 ends at 252 and y * 8 at 248, so no two columns or rows share a
// byte value. A larger size would make those values wrap and hide a shifted row or column.
constexpr int W = 64, H = 32;

// Makes a fresh device for the calling test, so no bindings carry over between tests. A failure is
// recorded here with its error text but does not stop the test, since a function that returns a
// value cannot use ASSERT; the caller has to ASSERT_TRUE the result before it dereferences it.
std::unique_ptr<gfx::Device> device() {
    std::string error;
    std::unique_ptr<gfx::Device> d(gfx::createOffscreenD3D11Device(W, H, &error));
    EXPECT_TRUE(d) << error;
    return d;
}

// The result is 0 when the text does not compile. The stage selects the entry point, VS or PS, so
// one text may hold both and be compiled twice, as the indexed-draw test does.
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
    // The pitch is 64 * 4 + 8 = 264 bytes, and the 8 spare bytes of a row keep the 0xEE filler. If
    // the upload stepped by 256 instead, row 1 would begin in the padding of row 0 and pixel (0,1)
    // would read 0xEE where 0, 8, 1, 255 is expected.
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
    // Direct3D 11 copies whole resources between textures of equal size and compatible format,
    // which is why the texture takes W, H and RGBA8.
    d->copyResource(d->backBuffer(), tex);

    // The read-back is packed without padding, so the comparison below uses two offsets for one
    // pixel: (0,1) is at byte 256 here and at byte 264 in data.
    std::vector<uint8_t> got(W * H * 4, 0);
    ASSERT_TRUE(d->readBackBuffer(got.data(), W, H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(got[(y * W + x) * 4 + c], data[y * pitch + x * 4 + c]) << x << "," << y << " channel " << c;
    // A size other than the back buffer's has to be refused before anything is written: H + 1 rows
    // would need 8448 bytes, and got holds 8192.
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

    // The flag tells whether createInputLayout takes the signature. The refused inputs are still
    // valid HLSL: they compile and make a vertex shader, and the layout alone comes back as 0.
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
        // The call is given no element list, so the code's own input signature decides. A
        // signature of system values alone passes as well, because SV_VertexID needs nothing from
        // a buffer.
        EXPECT_EQ(d->createInputLayout(code) != 0, c.accepted) << c.input;
        // Released last, after both shader calls and the layout call have used the code.
        d->releaseCode(code);
    }
}

TEST(D3D11Device, DrawsWithBlendStates) {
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
    // The render target was set without a depth view, so the depth test and depth writes are
    // switched off to match.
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
    // 0.5 * 255 is 127.5, which may be stored as 127 or 128; the tolerance of 1 takes either.
    EXPECT_NEAR(px[1], 128, 1);
    EXPECT_EQ(px[2], 0);
    EXPECT_NEAR(px[3], 128, 1);

    // Premultiplied alpha (ONE, INV_SRC_ALPHA) over that: 1 + 0.5 * 1 -> 1,
    // 0.5 + 0.5 * 0.5 = 0.75.
    gfx::BlendDesc pre;
    // This draw blends over the pixels the first draw left, so there must be no clear between
    // them. Alpha is given (ONE, ONE) and adds up, 0.5 + 0.5 = 1, where the colour's factors would
    // give 0.75.
    pre.blendEnable = true;
    pre.srcBlend = gfx::Blend::One;
    pre.destBlend = gfx::Blend::InvSrcAlpha;
    pre.srcBlendAlpha = gfx::Blend::One;
    pre.destBlendAlpha = gfx::Blend::One;
    d->setBlendState(d->createBlendState(pre), zero, 0xFFFFFFFF);
    d->draw(3, 0);
    ASSERT_TRUE(d->readBackBuffer(px.data(), W, H));
    // The bottom right pixel, (31 * 64 + 63) * 4 = 8188. The first draw was checked at the top
    // left, so the two checks together show that the triangle spans the target from corner to
    // corner.
    size_t last = (size_t(H - 1) * W + (W - 1)) * 4;
    EXPECT_EQ(px[last + 0], 255);
    // 0.75 * 255 is 191.25, and the half already stored may be rounded up or down, hence the
    // tolerance.
    EXPECT_NEAR(px[last + 1], 191, 1);
    EXPECT_EQ(px[last + 2], 0);
    EXPECT_EQ(px[last + 3], 255);
}

TEST(D3D11Device, DepthTestWritesAndClears) {
    auto d = device();
    ASSERT_TRUE(d);
    // Depth and colour from a constant buffer: (z, r, g, b).
    gfx::ShaderCode vc = compile(*d, gfx::Stage::Vertex,
                                 "cbuffer C : register(b0) { float4 v; };\n"
                                 "float4 VS(uint id : SV_VertexID) : SV_POSITION {\n"
                                 "  float f = id;\n"
                                 "  return float4(4 * f * (2 - f) - 1, 1 - 2 * f * (f - 1), v.x, 1);\n"
                                 "}\n");
    gfx::ShaderCode pc = compile(*d, gfx::Stage::Pixel,
                                 "cbuffer C : register(b0) { float4 v; };\n"
                                 "float4 PS() : SV_TARGET { return float4(v.y, v.z, v.w, 1); }\n");
    ASSERT_NE(vc, 0u);
    ASSERT_NE(pc, 0u);
    d->setShaders(d->createVertexShader(vc), d->createPixelShader(pc));
    // Room for one float4. Both stages bind this buffer at slot 0: the vertex shader takes x as
    // the depth, the pixel shader takes y, z and w as the colour.
    gfx::Buffer cb = d->createConstantBuffer(16);
    ASSERT_NE(cb, 0u);
    d->setConstantBuffer(gfx::Stage::Vertex, 0, cb);
    d->setConstantBuffer(gfx::Stage::Pixel, 0, cb);

    gfx::TextureDesc t;
    t.width = W;
    t.height = H;
    // Typeless, so that one texture can be viewed as D32F for the depth test and as R32F for
    // reading in a shader. A typed format would rule out one of the two views.
    t.format = gfx::Format::R32Typeless;
    t.bindFlags = gfx::BindDepthStencil | gfx::BindShaderResource;
    gfx::Texture depthTex = d->createTexture(t);
    ASSERT_NE(depthTex, 0u);
    gfx::DepthView dv = d->createDepthView(depthTex, gfx::Format::D32F);
    ASSERT_NE(dv, 0u);
    EXPECT_NE(d->createShaderView(depthTex, gfx::Format::R32F, 0, 1), 0u);
    gfx::RenderView rv = d->createBackBufferView();
    d->setRenderTarget(rv, dv);
    d->setViewport(0, 0, W, H, 0, 1);
    d->setRasterizerState(gfx::RasterizerDesc{});
    const float zero[4] = {0, 0, 0, 0};
    d->setBlendState(d->createBlendState(gfx::BlendDesc{}), zero, 0xFFFFFFFF);
    d->clearDepth(dv, 1.0f);

    // Sets the two switches and leaves the comparison at DepthDesc's default; the steps below
    // expect it to let nearer depths through.
    auto state = [&](bool test, bool write) {
        gfx::DepthDesc desc;
        desc.depthEnable = test;
        desc.depthWrite = write;
        return d->createDepthState(desc);
    };
    const gfx::DepthState testWrite = state(true, true), testOnly = state(true, false), off = state(false, false);
    std::vector<uint8_t> px(W * H * 4);
    // The wanted colour is what the pixel holds after the step, which for a rejected draw is the
    // colour of the step before.
    struct Step { gfx::DepthState state; float z, r, g, b; uint8_t want[3]; const char* what; };
    // The order matters, as each step meets the depth and colour the earlier ones left. The stored
    // depth goes 1.0, 0.5, 0.5 (0.7 rejected), 0.3, 0.3 (0.2 drawn but not stored), 0.25, and the
    // last step neither tests nor writes. Had 0.2 been stored, the fifth step at 0.25 would fail
    // and leave green.
    const Step steps[] = {
        {testWrite, 0.5f, 1, 0, 0, {255, 0, 0}, "nearer than the cleared 1.0"},
        {testWrite, 0.7f, 0, 1, 0, {255, 0, 0}, "behind the stored 0.5"},
        {testWrite, 0.3f, 0, 0, 1, {0, 0, 255}, "in front of 0.5"},
        {testOnly, 0.2f, 0, 1, 0, {0, 255, 0}, "in front, without writing"},
        {testWrite, 0.25f, 1, 0, 0, {255, 0, 0}, "in front of 0.3, since 0.2 was not written"},
        {off, 0.9f, 0, 1, 1, {0, 255, 255}, "no test at all"},
    };
    for (const Step& s : steps) {
        const float v[4] = {s.z, s.r, s.g, s.b};
        // Replaces the whole 16-byte buffer, so the array must stay four floats in the order
        // depth, red, green, blue.
        d->updateBuffer(cb, v);
        d->setDepthState(s.state, 1);
        d->draw(3, 0);
        ASSERT_TRUE(d->readBackBuffer(px.data(), W, H));
        size_t mid = (size_t(H / 2) * W + W / 2) * 4;
        EXPECT_EQ(px[mid + 0], s.want[0]) << s.what;
        EXPECT_EQ(px[mid + 1], s.want[1]) << s.what;
        EXPECT_EQ(px[mid + 2], s.want[2]) << s.what;
    }
    // A clear to 1.0 lets a far draw pass again.
    d->clearDepth(dv, 1.0f);
    // The steps left 0.25 in the depth texture, against which 0.95 would fail. The last colour
    // there had no red, so px[0] at 255 shows that the clear took effect and this draw passed.
    const float distant[4] = {0.95f, 1, 1, 1};
    d->updateBuffer(cb, distant);
    d->setDepthState(testWrite, 1);
    d->draw(3, 0);
    ASSERT_TRUE(d->readBackBuffer(px.data(), W, H));
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(px[2], 255);
}

TEST(D3D11Device, MipChainFromTheTopLevelAndViewsOfOneLevel) {
    auto d = device();
    ASSERT_TRUE(d);
    // 4 x 4, full chain (3 levels); the top level half white, half black.
    std::vector<uint8_t> top(4 * 4 * 4, 0);
    // The white half has alpha 255 and the black half alpha 0, so alpha averages to a half too and
    // can be checked in the smallest level.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 4; ++c) top[(y * 4 + x) * 4 + c] = 255;
    gfx::TextureDesc t;
    t.width = t.height = 4;
    // Zero asks for the whole chain: 4 x 4, 2 x 2 and 1 x 1, numbered 0 to 2. The initial data
    // covers the top level alone, at 4 * 4 = 16 bytes a row.
    t.mipLevels = 0;
    t.format = gfx::Format::RGBA8;
    // Direct3D 11 requires both flags on a texture whose mips it is to generate, since it renders
    // into the levels.
    t.bindFlags = gfx::BindShaderResource | gfx::BindRenderTarget;
    t.generateMips = true;
    t.initialData = top.data();
    t.rowPitch = 16;
    gfx::Texture tex = d->createTexture(t);
    ASSERT_NE(tex, 0u);
    // The last two arguments are the first level and the number of levels, with -1 for all that
    // follow the first.
    gfx::ShaderView all = d->createShaderView(tex, gfx::Format::RGBA8, 0, -1);
    gfx::ShaderView smallest = d->createShaderView(tex, gfx::Format::RGBA8, 2, 1);
    ASSERT_NE(all, 0u);
    ASSERT_NE(smallest, 0u);
    EXPECT_EQ(d->createShaderView(tex, gfx::Format::RGBA8, 3, 1), 0u) << "there is no fourth level";
    // Fills levels 1 and 2 from the top one, so it has to come before the draw that reads the
    // smallest level.
    d->generateMips(all);

    // The vertices come from the index alone. For f = 2, x is 4 * 2 * 0 - 1 = -1 and y is 1 - 2 *
    // 2 * 1 = -3, the corner below the screen.
    gfx::ShaderCode vc = compile(*d, gfx::Stage::Vertex,
                                 "float4 VS(uint id : SV_VertexID) : SV_POSITION {\n"
                                 "  float f = id;\n"
                                 "  return float4(4 * f * (2 - f) - 1, 1 - 2 * f * (f - 1), 0.5, 1);\n"
                                 "}\n");
    // The coordinate is the same for every pixel, so its derivatives are zero and the sampler
    // takes the most detailed level of the bound view. The view therefore chooses the level. In
    // the 4 x 4 level, 0.25 falls between texels 0 and 1, which are both white, so rounding to
    // either side gives 255.
    gfx::ShaderCode pc = compile(*d, gfx::Stage::Pixel,
                                 "Texture2D tex : register(t0);\n"
                                 "SamplerState sam : register(s0);\n"
                                 "float4 PS() : SV_TARGET { return tex.Sample(sam, float2(0.25, 0.25)); }\n");
    ASSERT_NE(vc, 0u);
    ASSERT_NE(pc, 0u);
    d->setShaders(d->createVertexShader(vc), d->createPixelShader(pc));
    d->setRenderTarget(d->createBackBufferView(), 0);
    d->setViewport(0, 0, W, H, 0, 1);
    d->setRasterizerState(gfx::RasterizerDesc{});
    gfx::DepthDesc off;
    off.depthEnable = false;
    d->setDepthState(d->createDepthState(off), 1);
    const float zero[4] = {0, 0, 0, 0};
    d->setBlendState(d->createBlendState(gfx::BlendDesc{}), zero, 0xFFFFFFFF);
    d->setSampler(gfx::Stage::Pixel, 0, d->createSampler({gfx::Filter::Point, 3.402823466e+38f}));

    std::vector<uint8_t> px(W * H * 4);
    // The whole chain at its top level: the white half.
    d->setShaderView(gfx::Stage::Pixel, 0, all);
    d->draw(3, 0);
    ASSERT_TRUE(d->readBackBuffer(px.data(), W, H));
    EXPECT_EQ(px[0], 255);
    // The 1 x 1 level: the average of both halves.
    d->setShaderView(gfx::Stage::Pixel, 0, smallest);
    // Only the view in slot 0 has changed; shaders, sampler and target are still those of the
    // first draw.
    d->draw(3, 0);
    ASSERT_TRUE(d->readBackBuffer(px.data(), W, H));
    // Half of 255 is 127.5, and two rounds of averaging may each round, so 2 either way is
    // allowed.
    EXPECT_NEAR(px[0], 128, 2);
    EXPECT_NEAR(px[3], 128, 2);
}

// What the authoring overlay draws with: vertices from a vertex buffer
// through a layout (float2 position, RGBA8 colour), 16-bit indices with a
// base vertex, a scissor rectangle, and the context state kept and put
// back around it.
TEST(D3D11Device, IndexedDrawsFromBuffersWithScissorAndKeptState) {
    auto d = device();
    ASSERT_TRUE(d);
    const std::string text =
        "struct VOut { float4 pos : SV_POSITION; float4 c : COLOR0; };\n"
        "VOut VS(float2 p : POSITION, float4 c : COLOR0) {\n"
        "  VOut o; o.pos = float4(p, 0.5, 1); o.c = c; return o;\n"
        "}\n"
        "float4 PS(VOut i) : SV_TARGET { return i.c; }\n";
    std::string messages;
    gfx::ShaderCode vc = compile(*d, gfx::Stage::Vertex, text, &messages);
    ASSERT_NE(vc, 0u) << messages;
    gfx::ShaderCode pc = compile(*d, gfx::Stage::Pixel, text, &messages);
    ASSERT_NE(pc, 0u) << messages;
    // The colour starts at byte 8, after two 4-byte floats, and the stride of 12 passed below is
    // the size of Vertex. A change to that struct has to be made in the offsets and the stride as
    // well.
    const gfx::VertexElement elements[2] = {
        {"POSITION", 0, gfx::VertexFormat::Float2, 0},
        {"COLOR", 0, gfx::VertexFormat::RGBA8, 8},
    };
    // The count of 1 hides the COLOR element from the call. The layout must cover every input the
    // vertex shader reads.
    EXPECT_EQ(d->createVertexLayout(vc, elements, 1, 12), 0u) << "the shader reads COLOR0, which is missing";
    gfx::InputLayout layout = d->createVertexLayout(vc, elements, 2, 12);
    ASSERT_NE(layout, 0u);

    struct Vertex { float x, y; uint8_t rgba[4]; };
    // Two quads over the whole target, red in vertices 0 to 3 and green in 4 to 7, with corners in
    // the same order, so one set of indices serves both.
    const Vertex vertices[8] = {
        {-1, 1, {255, 0, 0, 255}}, {1, 1, {255, 0, 0, 255}}, {1, -1, {255, 0, 0, 255}}, {-1, -1, {255, 0, 0, 255}},
        {-1, 1, {0, 255, 0, 255}}, {1, 1, {0, 255, 0, 255}}, {1, -1, {0, 255, 0, 255}}, {-1, -1, {0, 255, 0, 255}},
    };
    // The base vertex is added to each index: with 4 these become 4, 5, 6 and 4, 6, 7, the green
    // quad.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    gfx::GeometryBuffer vb = d->createVertexBuffer(sizeof vertices);
    // Larger than the 12 bytes of indices written into it, so the write fills just the start of
    // the buffer.
    gfx::GeometryBuffer ib = d->createIndexBuffer(64);
    ASSERT_TRUE(vb && ib);
    d->writeBuffer(vb, vertices, sizeof vertices);
    d->writeBuffer(ib, indices, sizeof indices);

    gfx::RenderView rv = d->createBackBufferView();
    d->setRenderTarget(rv, 0);
    d->setViewport(0, 0, W, H, 0, 1);
    gfx::RasterizerDesc raster;
    // Without this the rasterizer ignores the scissor rectangle and each quad would cover the
    // whole target.
    raster.scissorEnable = true;
    d->setRasterizerState(raster);
    gfx::DepthDesc off;
    off.depthEnable = false;
    off.depthWrite = false;
    d->setDepthState(d->createDepthState(off), 0);
    d->setShaders(d->createVertexShader(vc), d->createPixelShader(pc));
    d->setVertexInput(layout, vb, ib);

    // Green (base vertex 4) in the left half only.
    d->setScissor(0, 0, W / 2, H);
    d->drawIndexed(6, 0, 4);
    // Kept; then a different scissor and no target; put back: red lands
    // where the kept scissor says, on the kept target.
    d->saveState();
    d->setScissor(W / 2, 0, W, H);
    // Target, layout and both buffers are taken away here, so the red draw can reach the back
    // buffer only if restoreState puts them back.
    d->setRenderTarget(0, 0);
    d->setVertexInput(0, 0, 0);
    d->restoreState();
    // Set after the restore, this rectangle is the one that bounds the red draw: columns 0 to 15,
    // over part of the green.
    d->setScissor(0, 0, W / 4, H);
    d->drawIndexed(6, 0, 0);

    std::vector<uint8_t> px(W * H * 4);
    ASSERT_TRUE(d->readBackBuffer(px.data(), W, H));
    auto at = [&](int x, int y) { return &px[(size_t(y) * W + x) * 4]; };
    struct Probe { int x, y; uint8_t r, g, b; };
    // The pairs sit on both sides of each edge: columns 0 and 15, 16 and 31, 32 and 63, in the top
    // and bottom rows. Nothing here clears the back buffer, so the last pair expects a new one to
    // read black.
    const Probe probes[] = {
        {0, 0, 255, 0, 0}, {W / 4 - 1, H - 1, 255, 0, 0},   // red, in the last scissor
        {W / 4, 0, 0, 255, 0}, {W / 2 - 1, H - 1, 0, 255, 0},  // green, base vertex 4
        {W / 2, 0, 0, 0, 0}, {W - 1, H - 1, 0, 0, 0},       // never inside a scissor
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(at(p.x, p.y)[0], p.r) << p.x << "," << p.y;
        EXPECT_EQ(at(p.x, p.y)[1], p.g) << p.x << "," << p.y;
        EXPECT_EQ(at(p.x, p.y)[2], p.b) << p.x << "," << p.y;
    }
}

// Bindings held while passes draw nothing reach the device as the calls
// would have left it: a shader view of a resource bound for output is
// unbound (and not bound while it is), whatever came between.
TEST(D3D11Device, HeldBindingsLeaveWhatTheCallsLeave) {
    auto d = device();
    ASSERT_TRUE(d);
    gfx::ShaderCode vc = compile(*d, gfx::Stage::Vertex,
                                 "float4 VS(uint id : SV_VertexID) : SV_POSITION {\n"
                                 "  float f = id;\n"
                                 "  return float4(4 * f * (2 - f) - 1, 1 - 2 * f * (f - 1), 0.5, 1);\n"
                                 "}\n");
    gfx::ShaderCode fill = compile(*d, gfx::Stage::Pixel, "float4 PS() : SV_TARGET { return float4(1, 0, 0, 1); }\n");
    // An unbound slot reads as zero in Direct3D 11, so the added 0.25 of blue, 63.75 or 64 in a
    // byte, is there in both outcomes and shows that the draw itself arrived. Red comes through
    // only from the bound texture. The register t1 has to match slot 1 in the calls below.
    gfx::ShaderCode read = compile(*d, gfx::Stage::Pixel,
                                   "Texture2D t : register(t1);\n"
                                   "float4 PS() : SV_TARGET { return t.Load(int3(0, 0, 0)) + float4(0, 0, 0.25, 0); }\n");
    ASSERT_NE(vc, 0u);
    ASSERT_NE(fill, 0u);
    ASSERT_NE(read, 0u);
    gfx::VertexShader vs = d->createVertexShader(vc);
    gfx::PixelShader fillPs = d->createPixelShader(fill), readPs = d->createPixelShader(read);
    gfx::TextureDesc t;
    t.width = W;
    t.height = H;
    t.format = gfx::Format::RGBA8;
    t.bindFlags = gfx::BindShaderResource | gfx::BindRenderTarget;
    gfx::Texture target = d->createTexture(t);
    gfx::RenderView targetView = d->createRenderView(target, gfx::Format::RGBA8, 0);
    gfx::ShaderView targetRead = d->createShaderView(target, gfx::Format::RGBA8, 0, -1);
    gfx::RenderView back = d->createBackBufferView();
    ASSERT_NE(targetView, 0u);
    ASSERT_NE(targetRead, 0u);
    gfx::RasterizerDesc raster;
    d->setRasterizerState(raster);
    gfx::DepthDesc off;
    off.depthEnable = false;
    off.depthWrite = false;
    d->setDepthState(d->createDepthState(off), 1);
    const float zero[4] = {0, 0, 0, 0};
    d->setBlendState(d->createBlendState(gfx::BlendDesc{}), zero, 0xFFFFFFFF);
    d->setViewport(0, 0, W, H, 0, 1);
    // The target red.
    d->setRenderTarget(targetView, 0);
    d->setShaders(vs, fillPs);
    // Done once for all cases. Each sequence below has the back buffer bound when it draws, so the
    // target stays red.
    d->draw(3, 0);

    // Each sequence ends with the back buffer bound and the reading shader:
    // blue alone when slot 1 ends unbound, red and blue when it ends bound.
    struct Case {
        const char* what;
        std::vector<int> steps;  // 0: bind the view, 1: the target for output, 2: the back buffer
        bool bound;
    };
    // Binding a resource for output drops its shader view, and going back to the back buffer does
    // not return it, so the first case ends unbound and the second needs step 0 again. In the
    // third the view is refused while its resource is the output, and step 2 does not make up for
    // that.
    const Case cases[] = {
        {"the view, then its resource bound for output, then the back buffer", {2, 0, 1, 2}, false},
        {"as before, then the view again", {2, 0, 1, 2, 0}, true},
        {"the view while its resource is bound for output", {1, 0, 2}, false},
        {"the view with the back buffer bound", {2, 0}, true},
    };
    for (const Case& c : cases) {
        // The run without holding shows what the plain calls leave; the held run has to meet the
        // same expectations.
        for (bool hold : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (hold ? ", held" : ""));
            // Both are reset before any hold starts, so a view or target left by the previous run
            // cannot decide this one.
            d->setShaderView(gfx::Stage::Pixel, 1, 0);
            d->setRenderTarget(back, 0);
            if (hold) d->holdBindings(true);
            for (int step : c.steps) {
                if (step == 0) d->setShaderView(gfx::Stage::Pixel, 1, targetRead);
                if (step == 1) d->setRenderTarget(targetView, 0);
                if (step == 2) d->setRenderTarget(back, 0);
            }
            d->setShaders(vs, readPs);
            // The hold ends before the draw, so the draw uses whatever the held calls came to.
            if (hold) d->holdBindings(false);
            d->draw(3, 0);
            std::vector<uint8_t> px(W * H * 4);
            ASSERT_TRUE(d->readBackBuffer(px.data(), W, H));
            EXPECT_EQ(px[0], c.bound ? 255 : 0);
            EXPECT_EQ(px[1], 0);
            EXPECT_NEAR(px[2], 64, 1);
        }
    }
}
