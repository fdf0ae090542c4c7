/*
 * Runs single target, depth, blend and texture records and compares what they leave in the
 * renderer's state and in the recording test device. Each helper fills one record's byte fields
 * and passes it through RenderTest::runOne; the tests then read renderer(), renderHistory() and
 * dev. Effects carry over from record to record within a test: created targets fill the slots in
 * order, and a current target changes what DepthMode, ResetTarget and a BindTexture snapshot act
 * on. Recorded calls are cleared before a step whose own calls are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "render_fixture.h"

namespace {
// StreamBuilder::set takes a plain byte offset into the record added last, so the fields named
// here must belong to the record of the same opcode. An offset from another record would still
// compile and write to the wrong place.
void createTarget(uint8_t e, uint8_t code) {
    RenderTest::runOne(op::CreateTarget, [&](StreamBuilder& b) {
        b.set<uint8_t>(CreateTargetRec::sizeExponent, e).set<uint8_t>(CreateTargetRec::format, code);
    });
}
void setTarget(uint8_t t) {
    RenderTest::runOne(op::SetTarget, [&](StreamBuilder& b) { b.set<uint8_t>(SetTargetRec::target, t); });
}
void depthMode(uint8_t m) {
    RenderTest::runOne(op::DepthMode, [&](StreamBuilder& b) { b.set<uint8_t>(DepthModeRec::mode, m); });
}
// The two bytes become one table index, group * 5 + operation, held in eight bits;
// BlendModeIndices below pins this down.
void blendMode(uint8_t g, uint8_t k) {
    RenderTest::runOne(op::BlendMode, [&](StreamBuilder& b) {
        b.set<uint8_t>(BlendModeRec::group, g).set<uint8_t>(BlendModeRec::operation, k);
    });
}
// Values as the tests below use them: sampler 0 is linear, 1 is point and 2 leaves the sampler
// alone; stage 0 is pixel and 1 is vertex. Mode 0 binds the target slot's texture, 1 the main
// depth, 2 a snapshot of the current colour image, and 3 does nothing.
void bindTexture(uint8_t slot, uint8_t target, uint8_t sampler, uint8_t stage, uint8_t mode) {
    RenderTest::runOne(op::BindTexture, [&](StreamBuilder& b) {
        b.set<uint8_t>(BindTextureRec::slot, slot).set<uint8_t>(BindTextureRec::target, target);
        b.set<uint8_t>(BindTextureRec::sampler, sampler).set<uint8_t>(BindTextureRec::stage, stage);
        b.set<uint8_t>(BindTextureRec::mode, mode);
    });
}
}  // namespace

TEST_F(RenderTest, CreateTargetSidesFormatsAndRejects) {
    // The side is 32 shifted left by the exponent: 32 << 3 is 256 and 32 << 6 is 2048.
    const struct { uint8_t e, code; int side; gfx::Format format; } ok[] = {
        {0, 0, 32, gfx::Format::RGBA8}, {3, 1, 256, gfx::Format::RGBA16F}, {6, 2, 2048, gfx::Format::RGBA32F}};
    for (auto& c : ok) createTarget(c.e, c.code);
    // Fatal on a mismatch, because the loop below reads slots 0 to 2 and looks their handles up in
    // the device.
    ASSERT_EQ(renderer().targetCount, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TargetSlot& t = renderer().targetSlots[i];
        EXPECT_EQ(t.width, float(ok[i].side));
        EXPECT_EQ(t.height, float(ok[i].side));
        EXPECT_EQ(t.format, ok[i].code);
        const gfx::TextureDesc& color = dev.textures.at(t.texture);
        EXPECT_EQ(color.width, ok[i].side);
        // Zero levels asks for the full mip chain, as in Direct3D; its contents are generated when
        // ResetTarget leaves the target.
        EXPECT_EQ(color.mipLevels, 0);
        EXPECT_TRUE(color.generateMips);
        EXPECT_EQ(color.format, ok[i].format);
        EXPECT_EQ(dev.shaderViews.at(t.shaderView).levels, -1);  // all mip levels
        // A typeless texture gets its concrete format from the view made on it, here the depth
        // view.
        EXPECT_EQ(dev.textures.at(t.depthTexture).format, gfx::Format::R32Typeless);
        EXPECT_NE(t.renderView, 0u);
        EXPECT_NE(t.depthView, 0u);
    }
    // Sides and formats the pool has no texture for, and a 257th slot, do nothing.
    createTarget(7, 0);
    // Code 3 is one past the last format, just as exponent 7 above, a side of 4096, is one past
    // the largest size.
    createTarget(0, 3);
    // Raising the count by hand makes the table look full without creating 253 more targets.
    renderer().targetCount = 256;
    createTarget(0, 0);
    EXPECT_EQ(renderer().targetCount, 256);
    // The three accepted targets took a colour and a depth texture each, giving 29. A rejected
    // call that still created a texture would raise the number.
    EXPECT_EQ(dev.calls["createTexture"], 23 + 3 * 2);  // set-up made 23

    // A refill in a later pass releases every object of the slot first.
    renderer().targetCount = 0;
    // This has to be a copy: the refill overwrites the slot, and the old handles are needed for
    // the search in the released list.
    TargetSlot old = renderer().targetSlots[0];
    createTarget(1, 0);
    for (uint32_t h : {old.texture, old.shaderView, old.renderView, old.depthTexture, old.depthView})
        EXPECT_NE(std::find(dev.released.begin(), dev.released.end(), h), dev.released.end()) << h;
    EXPECT_EQ(renderer().targetSlots[0].width, 64.0f);
}

TEST_F(RenderTest, TargetBindingDepthModesAndReset) {
    createTarget(4, 0);
    const TargetSlot& t = renderer().targetSlots[0];
    dev.log.clear();

    setTarget(0);
    EXPECT_EQ(dev.boundColor, t.renderView);
    EXPECT_EQ(dev.boundDepth, 0u);  // SetTarget binds no depth buffer
    EXPECT_EQ(dev.viewport[2], 512.0f);
    EXPECT_EQ(renderer().currentTarget, 0);

    // Mode 0 stands between two modes that bind depth, so the loop shows the depth view being
    // unbound and then bound again.
    for (uint8_t m : {1, 0, 3}) {
        SCOPED_TRACE(int(m));
        dev.depthClears.clear();
        depthMode(m);
        EXPECT_EQ(dev.depthState, renderer().depthStates[m]);
        EXPECT_EQ(dev.stencilRef, 1u);
        EXPECT_EQ(dev.boundColor, t.renderView);
        // Mode 0 takes the depth view off the output, yet the clear checked below still reaches
        // that view.
        EXPECT_EQ(dev.boundDepth, m == 0 ? 0u : t.depthView);
        // The target's depth is cleared by every DepthMode while it is current.
        ASSERT_EQ(dev.depthClears.size(), 1u);
        EXPECT_EQ(dev.depthClears[0].first, t.depthView);
        EXPECT_EQ(dev.depthClears[0].second, 1.0f);
    }

    dev.log.clear();
    runOne(op::ResetTarget);
    // The order matters: the back buffer replaces the target as output before the target's mips
    // are generated from its finished image.
    EXPECT_EQ(dev.log, (std::vector<std::string>{"viewport 1920x1080",
                                                  "target " + std::to_string(renderer().backBufferView) + " 0",
                                                  "mips " + std::to_string(t.shaderView)}));
    EXPECT_EQ(renderer().currentTarget, -1);
    dev.log.clear();
    runOne(op::ResetTarget);  // on the back buffer: viewport and binding only
    EXPECT_EQ(dev.log.size(), 2u);
}

TEST_F(RenderTest, DepthModesOnTheBackBuffer) {
    // No SetTarget has run, so DepthMode works on the back buffer and the main depth view.
    depthMode(0);
    EXPECT_EQ(dev.boundColor, renderer().backBufferView);
    EXPECT_EQ(dev.boundDepth, 0u);
    EXPECT_EQ(dev.depthState, renderer().depthStates[0]);
    depthMode(1);
    EXPECT_EQ(dev.boundDepth, renderer().depthView);
    EXPECT_EQ(dev.depthState, renderer().depthStates[1]);
    EXPECT_TRUE(dev.depthClears.empty());  // the main depth is cleared by the frame tick only
    dev.log.clear();
    depthMode(4);  // past the table: ignored
    EXPECT_TRUE(dev.log.empty());
    EXPECT_EQ(dev.depthState, renderer().depthStates[1]);
}

TEST_F(RenderTest, BlendModeIndices) {
    // Index is group * 5 + operation: 3 * 5 + 4 is 19, the last entry. 51 * 5 + 1 is 256, which
    // wraps to 0 in a byte and so counts as valid.
    const struct { uint8_t g, k; int index; } cases[] = {{2, 0, 10}, {1, 0, 5}, {3, 4, 19}, {51, 1, 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.index);
        // 7 is none of the expected indices, so a record that changed nothing could not pass.
        renderHistory().currentBlend = 7;
        blendMode(c.g, c.k);
        EXPECT_EQ(renderHistory().currentBlend, c.index);
        EXPECT_EQ(dev.blendState, renderer().blendStates[c.index]);
        EXPECT_EQ(dev.sampleMask, 0xFFFFFFFFu);
    }
    dev.log.clear();
    blendMode(4, 0);  // index 20: past the table, ignored
    // 0 is what the wrapped case left behind; the ignored record must not replace it with 20.
    EXPECT_EQ(renderHistory().currentBlend, 0);
    EXPECT_TRUE(dev.log.empty());
}

TEST_F(RenderTest, BindTextureModes) {
    createTarget(3, 1);  // 256 x 256 half float
    const TargetSlot& t = renderer().targetSlots[0];

    bindTexture(2, 0, 0, 0, 0);
    EXPECT_EQ(dev.views[int(gfx::Stage::Pixel)][2], t.shaderView);
    EXPECT_EQ(dev.samplerSlots[int(gfx::Stage::Pixel)][2], renderer().linearSampler);
    bindTexture(3, 0, 1, 1, 0);
    EXPECT_EQ(dev.views[int(gfx::Stage::Vertex)][3], t.shaderView);
    EXPECT_EQ(dev.samplerSlots[int(gfx::Stage::Vertex)][3], renderer().pointSampler);
    // Choice 2 binds the texture and leaves the sampler slot as it was.
    bindTexture(2, 1, 2, 0, 0);
    EXPECT_EQ(dev.views[int(gfx::Stage::Pixel)][2], 0u);  // empty slot 1: an empty view
    EXPECT_EQ(dev.samplerSlots[int(gfx::Stage::Pixel)][2], renderer().linearSampler);

    // The target byte does not matter in this mode: the main depth is bound, not the depth of
    // target 0.
    bindTexture(4, 0, 1, 0, 1);
    EXPECT_EQ(dev.views[int(gfx::Stage::Pixel)][4], renderer().depthShaderView);
    EXPECT_EQ(dev.samplerSlots[int(gfx::Stage::Pixel)][4], renderer().pointSampler);

    // Snapshot of the back buffer, then of the 256 half-float target.
    bindTexture(5, 0, 0, 0, 2);
    // With no target current, the back buffer is copied and pool entry 21 is bound.
    EXPECT_EQ(dev.views[int(gfx::Stage::Pixel)][5], renderer().poolViews[21]);
    ASSERT_EQ(dev.copies.size(), 1u);
    EXPECT_EQ(dev.copies[0], std::make_pair(renderer().backBufferCopy, renderer().backBufferTexture));
    setTarget(0);
    bindTexture(5, 0, 0, 0, 2);
    // Entry 10 follows from the current target's size and format: exponent 3 * 3 formats + code 1.
    // The pool texture therefore matches the source of the copy.
    EXPECT_EQ(dev.views[int(gfx::Stage::Pixel)][5], renderer().poolViews[10]);
    ASSERT_EQ(dev.copies.size(), 2u);
    EXPECT_EQ(dev.copies[1], std::make_pair(renderer().poolTextures[10], t.texture));

    dev.log.clear();
    bindTexture(5, 0, 0, 0, 3);
    EXPECT_TRUE(dev.log.empty());
}

// The steps are chosen so that each list expected to be empty would otherwise fill: the snapshot
// copies, the two draws draw, leaving the target generates mips, and DepthMode and
// renderClearDepth clear depth.
TEST_F(RenderTest, SuppressedDrawingStillAdvancesState) {
    createTarget(0, 0);
    engine().renderSuppressDrawing = true;
    setTarget(0);
    depthMode(1);
    bindTexture(0, 0, 0, 0, 2);
    runOne(op::DrawQuad);
    runOne(op::DrawMesh, [](StreamBuilder& b) { b.set<uint16_t>(DrawMeshRec::a, 2).set<uint16_t>(DrawMeshRec::b, 2); });
    runOne(op::ResetTarget);
    renderClearDepth();
    EXPECT_TRUE(dev.draws.empty());
    EXPECT_TRUE(dev.copies.empty());
    EXPECT_TRUE(dev.mips.empty());
    EXPECT_TRUE(dev.depthClears.empty());
    EXPECT_EQ(renderHistory().scopeHistory[734].z, 734.0f);
    EXPECT_EQ(renderer().currentTarget, -1);
    EXPECT_EQ(dev.boundColor, renderer().backBufferView);

    // The same call now clears, which shows that the flag alone held it back above.
    engine().renderSuppressDrawing = false;
    renderClearDepth();
    ASSERT_EQ(dev.depthClears.size(), 1u);
    EXPECT_EQ(dev.depthClears[0].first, renderer().depthView);
}
