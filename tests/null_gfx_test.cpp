/*
 * Drives the null graphics device through resource creation, compiling, drawing and readback,
 * expecting non-zero handles, a compile that accepts text that is no shader, and no pixels to read
 * back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "platform/null_gfx.h"

TEST(NullDevice, HandsOutDistinctHandlesAndAcceptsEveryCall) {
    std::unique_ptr<gfx::Device> dev(gfx::createNullDevice());
    gfx::TextureDesc td;
    td.width = td.height = 32;
    std::set<uint32_t> handles = {
        dev->createTexture(td), dev->createBlendState({}), dev->createDepthState({}),
        dev->createSampler({}), dev->createConstantBuffer(752), dev->createBackBufferView(),
    };
    // The set drops duplicates, so six entries mean the handles differ even between kinds of
    // object.
    EXPECT_EQ(handles.size(), 6u);
    EXPECT_EQ(handles.count(0), 0u);
    EXPECT_EQ(dev->backBuffer(), dev->backBuffer());

    // Starts non-empty so that the check below shows compile() clearing it.
    std::string messages = "stale";
    gfx::ShaderCode code = dev->compile(gfx::Stage::Vertex, "not hlsl", 8, &messages);
    EXPECT_NE(code, 0u);
    EXPECT_TRUE(messages.empty());
    EXPECT_NE(dev->createVertexShader(code), 0u);
    EXPECT_NE(dev->createInputLayout(code), 0u);
    // No code, no shader: a failed compile must not turn into a shader.
    EXPECT_EQ(dev->createVertexShader(0), 0u);
    EXPECT_EQ(dev->createPixelShader(0), 0u);
    EXPECT_EQ(dev->createInputLayout(0), 0u);

    dev->draw(6, 0);
    dev->present(1);
    uint8_t px[4];
    EXPECT_FALSE(dev->readBackBuffer(px, 1, 1));
}
