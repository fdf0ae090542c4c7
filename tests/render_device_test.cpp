/*
 * Checks what device set-up creates, and how it ends when a step fails, against a fake device that
 * records calls and object descriptions. The failure tests run setupDevice themselves, with one
 * chosen call made to fail, and read the outcome from its result, the window's messages and the
 * renderer state. The RenderTest cases start from a finished set-up: they take a handle from
 * renderer() and look up its description in the fake. Renderer state is global, so tests that run
 * set-up by hand must reset it first.
 */
#include <gtest/gtest.h>

#include "render_fixture.h"

namespace {
// One failing call and its expected outcome. nth counts the calls of that kind from 1, so
// createConstantBuffer with 2 lets the first buffer succeed. A result of 1 means that set-up
// stopped, 0 that it carried on without the failed object. A null box or title means that no such
// message may appear.
struct SetupCase {
    const char* kind;
    int nth;
    int32_t result;
    const char* box;    // message box text, or nullptr
    const char* title;  // title text, or nullptr
};
}  // namespace

TEST(SetupDevice, FailurePaths) {
    const SetupCase cases[] = {
        {"backBuffer", 1, 1, "swapchain error", nullptr},
        {"createBackBufferView", 1, 1, "rt not created", nullptr},
        {"createTexture", 1, 0, "depth texture error", nullptr},
        {"createDepthView", 1, 0, "depthview error", nullptr},
        {"createShaderView", 1, 0, "depth shader resview error", nullptr},
        {"createConstantBuffer", 1, 0, nullptr, "constant bufferV fail"},
        {"createConstantBuffer", 2, 0, nullptr, "constant bufferP fail"},
    };
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.nth));
        // Handles left by the case before would satisfy the checks for nonzero samplers and views
        // below, even if this set-up had created none.
        resetRenderer();
        FakeDevice dev;
        WatchedWindow window;
        dev.failAt[c.kind] = c.nth;
        EXPECT_EQ(setupDevice(&window, &dev), c.result);
        if (c.box) {
            ASSERT_EQ(window.boxes.size(), 1u);
            EXPECT_EQ(window.boxes[0].first, c.box);
            EXPECT_EQ(window.boxes[0].second, "dx11error");
        } else {
            EXPECT_TRUE(window.boxes.empty());
        }
        if (c.title) {
            ASSERT_EQ(window.titles.size(), 1u);
            EXPECT_EQ(window.titles[0], c.title);
        } else {
            EXPECT_TRUE(window.titles.empty());
        }
        if (c.result == 1) {
            // Nothing after the failing step ran.
            EXPECT_EQ(dev.calls["createBlendState"], 0);
            EXPECT_EQ(renderer().device, nullptr);
        } else {
            // The rest of set-up goes on: samplers, pool and copy exist.
            EXPECT_NE(renderer().linearSampler, 0u);
            // Slot 20 is the last of the 21 pool textures and slot 21 the view of the back-buffer
            // copy, so both being set shows that the pool loop ran to its end.
            EXPECT_NE(renderer().poolViews[20], 0u);
            EXPECT_NE(renderer().poolViews[21], 0u);
            EXPECT_EQ(renderer().device, &dev);
        }
    }
    // A depth-object failure skips the depth states and the binding.
    resetRenderer();
    FakeDevice dev;
    WatchedWindow window;
    dev.failAt["createDepthView"] = 1;
    setupDevice(&window, &dev);
    EXPECT_EQ(dev.calls["createDepthState"], 0);
    // A full set-up ends with the back buffer bound, so 0 here shows that the binding step was
    // left out.
    EXPECT_EQ(dev.boundColor, 0u);
    // A second constant buffer is not attempted after the first failed.
    resetRenderer();
    // A fresh device, because dev still has its depth failure armed and its call counts filled.
    FakeDevice dev2;
    dev2.failAt["createConstantBuffer"] = 1;
    setupDevice(&window, &dev2);
    EXPECT_EQ(dev2.calls["createConstantBuffer"], 1);
    // The renderer keeps a pointer to the device after a result of 0, and dev2 is about to go out
    // of scope.
    resetRenderer();
}

TEST(SetupDevice, NoDeviceIsReported) {
    resetRenderer();
    resetClock(nullptr);
    frameClock().virtualTime = true;
    WatchedWindow window;
    EXPECT_EQ(setupDevice(&window, nullptr), 1);
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].first, "device not created");
    EXPECT_EQ(window.boxes[0].second, "dx11error");
    // Every op and hook is then inert.
    StreamBuilder b;
    // A draw and the end of the timeline are enough to send the pass through drawing code while
    // there is no device; the two hooks after it must cope with that as well.
    b.add(op::DrawMesh).set<uint16_t>(DrawMeshRec::a, 4).set<uint16_t>(DrawMeshRec::b, 4);
    b.add(op::TimelineEnd);
    b.load();
    runPass();
    renderClearDepth();
    renderPresent();
    EXPECT_EQ(renderHistory().scopeHistory[734].z, 0.0f);
}

TEST_F(RenderTest, BlendStatesAsTabled) {
    using gfx::Blend;
    struct Row { bool enable; Blend src, dest, srcA, destA; };
    // One row for each group of five states. Groups 0 and 3 have blending off, yet their factors
    // are compared too.
    const Row groups[4] = {
        {false, Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::Zero, Blend::One},
        {true, Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::Zero, Blend::One},
        {true, Blend::One, Blend::InvSrcAlpha, Blend::One, Blend::One},
        {false, Blend::SrcAlpha, Blend::One, Blend::Zero, Blend::One},
    };
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const gfx::BlendDesc& d = dev.blends.at(renderer().blendStates[i]);
        // The index packs group and operation: i / 5 picks the row and i % 5 + 1 is the blend
        // operation, so state 7 is group 1 with operation 3. The alpha operation stays Add
        // throughout.
        const Row& g = groups[i / 5];
        EXPECT_EQ(d.blendEnable, g.enable);
        EXPECT_EQ(d.srcBlend, g.src);
        EXPECT_EQ(d.destBlend, g.dest);
        EXPECT_EQ(d.srcBlendAlpha, g.srcA);
        EXPECT_EQ(d.destBlendAlpha, g.destA);
        EXPECT_EQ(int(d.blendOp), i % 5 + 1);
        EXPECT_EQ(d.blendOpAlpha, gfx::BlendOp::Add);
        EXPECT_EQ(d.writeMask, 15);
    }
}

TEST_F(RenderTest, DepthStatesRasterizerSamplersAsTabled) {
    // Indexed by state: 0 neither tests nor writes depth, 1 does both, 2 tests without writing,
    // and 3 has the write flag set with depth off.
    const bool enable[4] = {false, true, true, false}, write[4] = {false, true, false, true};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const gfx::DepthDesc& d = dev.depths.at(renderer().depthStates[i]);
        EXPECT_EQ(d.depthEnable, enable[i]);
        EXPECT_EQ(d.depthWrite, write[i]);
        EXPECT_EQ(d.depthFunc, gfx::Comparison::Less);
        EXPECT_FALSE(d.stencilEnable);
        EXPECT_EQ(d.stencilReadMask, 0xFF);
        EXPECT_EQ(d.stencilWriteMask, 0xFF);
        EXPECT_EQ(d.front.depthFailOp, gfx::StencilOp::Incr);
        EXPECT_EQ(d.back.depthFailOp, gfx::StencilOp::Decr);
        EXPECT_EQ(d.front.failOp, gfx::StencilOp::Keep);
        EXPECT_EQ(d.back.passOp, gfx::StencilOp::Keep);
        EXPECT_EQ(d.front.func, gfx::Comparison::Always);
    }
    EXPECT_TRUE(dev.rasterSet);
    EXPECT_TRUE(dev.raster.cullNone);
    EXPECT_FALSE(dev.raster.depthClipEnable);
    EXPECT_TRUE(dev.raster.antialiasedLineEnable);
    EXPECT_EQ(dev.samplers.at(renderer().linearSampler).filter, gfx::Filter::Linear);
    // Close to the largest float, so the linear sampler can reach every mip level; the point
    // sampler's 0 holds it to the top one.
    EXPECT_GT(dev.samplers.at(renderer().linearSampler).maxLod, 3e38f);
    EXPECT_EQ(dev.samplers.at(renderer().pointSampler).filter, gfx::Filter::Point);
    EXPECT_EQ(dev.samplers.at(renderer().pointSampler).maxLod, 0.0f);
    // Set-up leaves the back buffer bound with the main depth, full viewport.
    EXPECT_EQ(dev.boundColor, renderer().backBufferView);
    EXPECT_EQ(dev.boundDepth, renderer().depthView);
    EXPECT_EQ(dev.viewport[2], 1920.0f);
    EXPECT_EQ(dev.viewport[3], 1080.0f);
    // Both scene buffers have the same size, 752 bytes or 47 times 16; Direct3D 11 wants constant
    // buffer sizes in multiples of 16.
    EXPECT_EQ(dev.buffers.at(renderer().sceneBufferV).size(), 752u);
    EXPECT_EQ(dev.buffers.at(renderer().sceneBufferP).size(), 752u);
}

TEST_F(RenderTest, TexturePoolAndScreenTextures) {
    const gfx::Format formats[3] = {gfx::Format::RGBA8, gfx::Format::RGBA16F, gfx::Format::RGBA32F};
    for (int i = 0; i < 21; ++i) {
        SCOPED_TRACE(i);
        const gfx::TextureDesc& t = dev.textures.at(renderer().poolTextures[i]);
        // The pool is three formats of seven sizes each, from 32 to 2048: texture 9 is 32 << 2 =
        // 128 wide and has format 9 / 7 = 1, RGBA16F.
        EXPECT_EQ(t.width, 32 << (i % 7));
        EXPECT_EQ(t.height, t.width);
        // A count of 0 asks for the full mip chain, while the pool view checked below shows a
        // single level of it.
        EXPECT_EQ(t.mipLevels, 0);
        EXPECT_TRUE(t.generateMips);
        EXPECT_EQ(t.format, formats[i / 7]);
        EXPECT_EQ(t.bindFlags, uint32_t(gfx::BindShaderResource | gfx::BindRenderTarget));
        const FakeDevice::ViewInfo& v = dev.shaderViews.at(renderer().poolViews[i]);
        EXPECT_EQ(v.texture, renderer().poolTextures[i]);
        EXPECT_EQ(v.levels, 1);  // the top level only
    }
    const gfx::TextureDesc& depth = dev.textures.at(renderer().depthTexture);
    EXPECT_EQ(depth.width, 1920);
    EXPECT_EQ(depth.height, 1080);
    // Typeless, so that one texture can serve as the depth target and also be read in shaders
    // through the R32F view.
    EXPECT_EQ(depth.format, gfx::Format::R32Typeless);
    EXPECT_EQ(dev.shaderViews.at(renderer().depthShaderView).format, gfx::Format::R32F);
    const gfx::TextureDesc& copy = dev.textures.at(renderer().backBufferCopy);
    EXPECT_EQ(copy.width, 1920);
    EXPECT_EQ(copy.height, 1080);
    EXPECT_EQ(copy.mipLevels, 1);
    EXPECT_FALSE(copy.generateMips);
    EXPECT_TRUE(dev.topLevelZero);
    EXPECT_EQ(dev.shaderViews.at(renderer().poolViews[21]).texture, renderer().backBufferCopy);
}
