// Device set-up: every graphics object that lives for the whole run and
// does not depend on the project stream.
#include <algorithm>
#include <vector>

#include "platform/window.h"
#include "render/renderer.h"

namespace {

constexpr const char* kCaption = "dx11error";

// The 20 blend states are five blend operations for each of four rows of factors: `group` (0 to 3)
// picks the row and `k` (0 to 4) the colour operation. The alpha operation stays Add whatever `k`
// is. Neither argument is checked, and `group` indexes the table directly.
gfx::BlendDesc blendDesc(int group, int k) {
    using gfx::Blend;
    struct Row { bool enable; Blend src, dest, srcAlpha, destAlpha; };
    static const Row rows[4] = {
        {false, Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::Zero, Blend::One},
        {true, Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::Zero, Blend::One},
        {true, Blend::One, Blend::InvSrcAlpha, Blend::One, Blend::One},
        {false, Blend::SrcAlpha, Blend::One, Blend::Zero, Blend::One},
    };
    const Row& r = rows[group];
    gfx::BlendDesc d;
    d.blendEnable = r.enable;
    d.srcBlend = r.src;
    d.destBlend = r.dest;
    // The enum value is `k` + 1, so `k` = 0 gives value 1 and `k` = 4 gives value 5.
    d.blendOp = gfx::BlendOp(k + 1);
    d.srcBlendAlpha = r.srcAlpha;
    d.destBlendAlpha = r.destAlpha;
    d.blendOpAlpha = gfx::BlendOp::Add;
    d.writeMask = 15;
    return d;
}

// Index 0 neither tests nor writes depth, 1 does both, and 2 tests against the buffer without
// changing it.
gfx::DepthDesc depthDesc(int index) {
    static const bool enable[4] = {false, true, true, false};
    static const bool write[4] = {false, true, false, true};
    gfx::DepthDesc d;
    d.depthEnable = enable[index];
    d.depthWrite = write[index];
    d.depthFunc = gfx::Comparison::Less;
    // With the stencil off, the masks and the front and back operations below have no effect.
    d.stencilEnable = false;
    d.stencilReadMask = 0xFF;
    d.stencilWriteMask = 0xFF;
    d.front = {gfx::StencilOp::Keep, gfx::StencilOp::Incr, gfx::StencilOp::Keep, gfx::Comparison::Always};
    d.back = {gfx::StencilOp::Keep, gfx::StencilOp::Decr, gfx::StencilOp::Keep, gfx::Comparison::Always};
    return d;
}

gfx::TextureDesc depthTextureDesc(int width, int height) {
    gfx::TextureDesc d;
    d.width = width;
    d.height = height;
    d.mipLevels = 1;
    // The format is typeless because two views read the same memory differently: D32F for depth
    // testing and R32F for sampling in a shader.
    d.format = gfx::Format::R32Typeless;
    d.bindFlags = gfx::BindDepthStencil | gfx::BindShaderResource;
    return d;
}

// The main depth buffer and the depth states; a failure ends only this step.
void createDepthObjects(platform::Window* window) {
    Renderer& r = renderer();
    gfx::Device* dev = r.device;
    r.depthTexture = dev->createTexture(depthTextureDesc(r.screenWidth, r.screenHeight));
    // Each early return leaves the later handles and all four depth states at zero, and
    // setupDevice still carries on. renderClearDepth checks `depthView` for this reason.
    if (!r.depthTexture) {
        window->messageBox("depth texture error", kCaption);
        return;
    }
    r.depthView = dev->createDepthView(r.depthTexture, gfx::Format::D32F);
    if (!r.depthView) {
        window->messageBox("depthview error", kCaption);
        return;
    }
    r.depthShaderView = dev->createShaderView(r.depthTexture, gfx::Format::R32F, 0, 1);
    if (!r.depthShaderView) {
        window->messageBox("depth shader resview error", kCaption);
        return;
    }
    // This needs the back buffer view, so setupDevice must have made that before calling here.
    dev->setRenderTarget(r.backBufferView, r.depthView);
    for (int i = 0; i < 4; ++i) r.depthStates[i] = dev->createDepthState(depthDesc(i));
}

// Returns the failure code so that a caller can show the message and leave in one statement.
int32_t fail(platform::Window* window, const char* text) {
    window->messageBox(text, kCaption);
    return 1;
}

}  // namespace

int32_t setupDevice(platform::Window* window, gfx::Device* device) {
    Renderer& r = renderer();
    int w = 0, h = 0;
    window->clientSize(w, h);
    // The size is stored before any check, so it is set even when set-up fails.
    r.screenWidth = w;
    r.screenHeight = h;
    // Height over width, not the reverse: 1280 by 720 gives 0.5625.
    r.screenAspect = float(r.screenHeight) / float(r.screenWidth);

    if (!device) return fail(window, "device not created");
    r.device = device;
    r.backBufferTexture = device->backBuffer();
    if (!r.backBufferTexture) {
        // The ops and hooks test `device` before drawing, so clearing it again turns them off
        // after a failed set-up.
        r.device = nullptr;
        return fail(window, "swapchain error");
    }
    r.backBufferView = device->createBackBufferView();
    if (!r.backBufferView) {
        r.device = nullptr;
        return fail(window, "rt not created");
    }

    device->setViewport(0.0f, 0.0f, float(r.screenWidth), float(r.screenHeight), 0.0f, 1.0f);

    gfx::RasterizerDesc raster;
    // Triangles of either winding are drawn, so the winding setting below removes none.
    raster.cullNone = true;
    raster.frontCounterClockwise = true;
    raster.depthClipEnable = false;
    raster.scissorEnable = false;
    raster.multisampleEnable = false;
    raster.antialiasedLineEnable = true;
    device->setRasterizerState(raster);
    // The index is group * 5 + operation: state 12 is group 2 with `k` = 2, hence operation value
    // 3. Code that picks a blend state by number relies on this order.
    for (int i = 0; i < 20; ++i) r.blendStates[i] = device->createBlendState(blendDesc(i / 5, i % 5));

    createDepthObjects(window);

    r.sceneBufferV = device->createConstantBuffer(kSceneConstantsBytes);
    // A missing constant buffer only changes the window title; set-up goes on and still returns 0.
    // The pixel buffer is not tried once the vertex buffer has failed.
    if (!r.sceneBufferV) {
        window->setTitle("constant bufferV fail");
    } else {
        r.sceneBufferP = device->createConstantBuffer(kSceneConstantsBytes);
        if (!r.sceneBufferP) window->setTitle("constant bufferP fail");
    }

    r.linearSampler = device->createSampler({gfx::Filter::Linear, 3.402823466e+38f});
    r.pointSampler = device->createSampler({gfx::Filter::Point, 0.0f});

    // Writes the projection into the renderer and the first view into the history, using the
    // client size stored above.
    setupCamera(r.screenWidth, r.screenHeight);

    static const gfx::Format groupFormats[3] = {gfx::Format::RGBA8, gfx::Format::RGBA16F,
                                                gfx::Format::RGBA32F};
    for (int group = 0; group < 3; ++group)
        for (int size = 0; size < 7; ++size) {
            // Seven sizes for each format, from 32 to 2048 pixels square, fill indices 0 to 20.
            // Group 1 with size 3 is index 10: a 256 by 256 RGBA16F texture.
            int index = group * 7 + size;
            gfx::TextureDesc d;
            d.width = d.height = 32 << size;
            d.mipLevels = 0;
            d.format = groupFormats[group];
            d.bindFlags = gfx::BindShaderResource | gfx::BindRenderTarget;
            d.generateMips = true;
            r.poolTextures[index] = device->createTexture(d);
            r.poolViews[index] = device->createShaderView(r.poolTextures[index], d.format, 0, 1);
        }

    // The copy starts all zero. The zero block covers the whole screen at
    // its real pitch, so a screen larger than 32 MiB of pixels reads no
    // memory past it.
    size_t screenBytes = size_t(std::max(r.screenWidth, 0)) * size_t(std::max(r.screenHeight, 0)) * 4;
    std::vector<uint8_t> zeros(std::max<size_t>(33554432, screenBytes), 0);
    gfx::TextureDesc copy;
    copy.width = r.screenWidth;
    copy.height = r.screenHeight;
    copy.mipLevels = 1;
    copy.format = gfx::Format::RGBA8;
    copy.bindFlags = gfx::BindShaderResource | gfx::BindRenderTarget;
    // `zeros` is local, so this pointer is good only until the function returns.
    copy.initialData = zeros.data();
    // Four bytes per RGBA8 pixel: a width of 1920 gives a pitch of 7680.
    copy.rowPitch = uint32_t(r.screenWidth) * 4;
    r.backBufferCopy = device->createTexture(copy);
    // This view takes entry 21, right after the pool's 0 to 20, so one index into `poolViews` can
    // name either a pool texture or the screen copy.
    r.poolViews[kBackBufferCopyView] = device->createShaderView(r.backBufferCopy, gfx::Format::RGBA8, 0, 1);
    return 0;
}
