/*
 * Runs draw records against the fake device and checks what reaches it: the scene constants byte
 * by byte, the order of device calls, the call window in the time vector, the scope history and
 * the state around a pass. uploaded() reads a constant buffer back and drawMesh() runs a
 * one-record mesh stream. The scope test takes its samples from fakeBlock(), which the fixture's
 * TearDown replaces again.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "render_fixture.h"

namespace {

std::vector<int16_t> gScopeBlocks;  // block b's first left sample at [b]
// The returned frame is static, so each call overwrites the one before and a caller has to read it
// before asking again. Outside the list, such as block -1 or block 5 of five, it returns null.
const int16_t* fakeBlock(int32_t b) {
    static int16_t frame[2];
    if (b < 0 || size_t(b) >= gScopeBlocks.size()) return nullptr;
    frame[0] = gScopeBlocks[size_t(b)];
    frame[1] = 12345;  // the right sample is never read
    return frame;
}

// Gives the latest contents only, since updateBuffer() overwrites them; earlier uploads are in
// dev.updates. at() throws for a handle that was never created.
SceneConstants uploaded(FakeDevice& dev, gfx::Buffer b) {
    SceneConstants c;
    std::vector<uint8_t>& bytes = dev.buffers.at(b);
    EXPECT_EQ(bytes.size(), sizeof c);
    std::memcpy(&c, bytes.data(), sizeof c);
    return c;
}

void drawMesh(uint8_t shader, uint16_t a, uint16_t b) {
    RenderTest::runOne(op::DrawMesh, [&](StreamBuilder& s) {
        s.set<uint8_t>(DrawMeshRec::shader, shader).set<uint16_t>(DrawMeshRec::a, a).set<uint16_t>(DrawMeshRec::b, b);
    });
}

}  // namespace

TEST_F(RenderTest, DrawQuadConstantsByteForByte) {
    renderHistory().viewMatrix.m[3][0] = 0.25f;
    passTime().frameIndex = 77;
    // 200 sets the top bit of the 16-bit parameter and so covers the sign: 23 + 256 x 200 = 51223,
    // which as int16 is 51223 - 65536 = -14313.
    for (uint8_t shader : {0, 1, 200}) {
        SCOPED_TRACE(int(shader));
        runOne(op::DrawQuad, [&](StreamBuilder& b) { b.set<uint8_t>(DrawQuadRec::shader, shader); });
        SceneConstants expected;
        // memcmp below also compares fields no line sets, so every byte starts at zero.
        std::memset(&expected, 0, sizeof expected);
        expected.view = renderHistory().viewMatrix;
        expected.proj = renderer().projMatrix;
        expected.time[0] = 77.0f;
        expected.ar[0] = 0.5625f;
        // Every parameter is the record's first two bytes: 23 + 256 x shader as int16.
        float v = float(int16_t(uint16_t(23 + 256 * shader)));
        for (int i = 0; i < 32; ++i) expected.params[i][0] = v;
        EXPECT_EQ(v, shader == 0 ? 23.0f : shader == 1 ? 279.0f : -14313.0f);
        SceneConstants vs = uploaded(dev, renderer().sceneBufferV), ps = uploaded(dev, renderer().sceneBufferP);
        EXPECT_EQ(std::memcmp(&vs, &expected, sizeof expected), 0);
        EXPECT_EQ(std::memcmp(&ps, &expected, sizeof expected), 0);
    }
}

TEST_F(RenderTest, DrawQuadOrderAndBindings) {
    compileShader(1, "x");
    const ShaderSlot& slot = renderer().shaderSlots[1];
    renderHistory().currentBlend = 10;
    // Drops the calls made by compileShader(), so the comparison sees the quad alone.
    dev.log.clear();
    runOne(op::DrawQuad, [](StreamBuilder& b) { b.set<uint8_t>(DrawQuadRec::shader, 1); });
    auto id = [](uint32_t h) { return std::to_string(h); };
    const Renderer& r = renderer();
    std::vector<std::string> expected = {
        "copy " + id(r.backBufferCopy) + " " + id(r.backBufferTexture),
        "update " + id(r.sceneBufferV),
        "update " + id(r.sceneBufferP),
        "cb vs 0 " + id(r.sceneBufferV),
        "cb ps 0 " + id(r.sceneBufferP),
        "shaders " + id(slot.vertexShader) + " " + id(slot.pixelShader),
        "view ps 0 " + id(r.poolViews[21]),
        "sampler ps 0 " + id(r.linearSampler),
        "blend " + id(r.blendStates[10]),
        "draw 6",
    };
    EXPECT_EQ(dev.log, expected);

    // After the first DrawMesh the quad also binds the scope to pixel b2.
    drawMesh(1, 1, 1);
    dev.log.clear();
    runOne(op::DrawQuad);
    EXPECT_EQ(dev.cbs[int(gfx::Stage::Pixel)][2], r.scopeBuffer);
    // A slot nobody bound is also 0, so the equality above could hold with nothing bound.
    EXPECT_NE(r.scopeBuffer, 0u);
}

TEST_F(RenderTest, DrawQuadCallWindow) {
    StreamBuilder b;
    // The arguments are start and length: 1923 + 957 = 2880 is the end expected in time[3], and
    // frame 2000 lies inside.
    b.callBlock(0, true, 1923, 957);
    b.add(op::DrawQuad);
    b.add(op::TimelineEnd);
    b.add(op::BlockBegin);
    b.add(op::DrawQuad);
    b.add(op::BlockEnd);
    b.load();
    frameClock().virtualFrameTime = 2000;
    passTime().playing = 1;
    runPass();
    // The quad inside the call sees its window; the one after it zeros.
    const auto& ups = dev.updates.at(renderer().sceneBufferV);
    // One upload per quad. The buffer itself would show only the second, so the list of uploads is
    // read.
    ASSERT_EQ(ups.size(), 2u);
    const float want[2][3] = {{2000, 1923, 2880}, {2000, 0, 0}};
    for (int i = 0; i < 2; ++i) {
        SceneConstants c;
        std::memcpy(&c, ups[size_t(i)].data(), sizeof c);
        EXPECT_EQ(c.time[0], want[i][0]) << i;
        EXPECT_EQ(c.time[1], 0.0f) << i;
        EXPECT_EQ(c.time[2], want[i][1]) << i;
        EXPECT_EQ(c.time[3], want[i][2]) << i;
    }
}

TEST_F(RenderTest, DrawMeshScopeHistory) {
    gScopeBlocks = {-32768, 32767, 0, 0, 100};
    engine().scopeBlockSource = fakeBlock;
    passTime().audioFrame = -2;  // reads block 0
    drawMesh(0, 3, 5);
    const Vec4* wave = renderHistory().scopeHistory;
    EXPECT_FLOAT_EQ(wave[734].x, -1.0000305f);
    EXPECT_EQ(wave[734].x, float(-32768) * 3.0518509e-05f);
    EXPECT_EQ(wave[734].z, 734.0f);
    SceneConstants c = uploaded(dev, renderer().sceneBufferV);
    EXPECT_EQ(c.params[0][0], 3.0f);
    EXPECT_EQ(c.params[0][1], 5.0f);
    EXPECT_EQ(c.params[1][0], 0.0f);
    EXPECT_EQ(c.time[2], 0.0f);

    passTime().audioFrame = 1;
    drawMesh(0, 0, 512);  // A = 0 draws nothing but still moves the history
    EXPECT_EQ(wave[734].x, 1.0f);
    // Each draw moves the history down one entry: new[k] = 0.85 x old[k + 1] + 0.15 x old[k].
    // Entry 733 was still 0, so only 0.85 of the previous newest sample arrives.
    EXPECT_EQ(wave[733].x, 0.85f * -1.0000305f);
    EXPECT_EQ(wave[733].x, (1.0f - 0.15f) * (float(-32768) * 3.0518509e-05f) + 0.15f * 0.0f);

    passTime().audioFrame = 2;
    drawMesh(0, 512, 512);
    EXPECT_EQ(wave[734].x, 0.0f);
    float older = 0.85f * (float(-32768) * 3.0518509e-05f);
    // Now both terms count: the last newest value, 1.0, is mixed with what entry 733 held before.
    EXPECT_EQ(wave[733].x, 0.85f * 1.0f + 0.15f * older);
    EXPECT_EQ(wave[732].x, 0.85f * older + 0.15f * 0.0f);
    EXPECT_EQ(wave[733].z, 0.0f);  // only the newest entry carries 734
    EXPECT_EQ(wave[734].z, 734.0f);
    for (int k = 0; k < 736; ++k) {
        EXPECT_EQ(wave[k].y, 0.0f);
        EXPECT_EQ(wave[k].w, 0.0f);
    }

    // Out of the 32-bit vertex count: nothing drawn, history still advances.
    passTime().audioFrame = 4;
    drawMesh(0, 65535, 65535);
    EXPECT_FLOAT_EQ(wave[734].x, 100 * 3.0518509e-05f);
    // Six vertices per cell: 3 x 5 x 6 = 90 and 512 x 512 x 6 = 1572864. The draws with A = 0 and
    // with 65535 x 65535 x 6, about 25.8 billion, add no entry.
    EXPECT_EQ(dev.draws, (std::vector<uint32_t>{90, 1572864}));

    // The uploaded scope block is the history, padding included.
    std::vector<uint8_t>& scope = dev.buffers.at(renderer().scopeBuffer);
    // 736 entries of four floats, 16 bytes each, make 11776.
    ASSERT_EQ(scope.size(), 11776u);
    EXPECT_EQ(std::memcmp(scope.data(), renderHistory().scopeHistory, 11776), 0);
    EXPECT_EQ(dev.cbs[int(gfx::Stage::Vertex)][2], renderer().scopeBuffer);
    // The list is file-wide and outlives the fixture, so it is emptied for later tests.
    gScopeBlocks.clear();
}

TEST_F(RenderTest, PassHooksResetCountersAndRebind) {
    runOne(op::CreateTarget, [](StreamBuilder& b) { b.set<uint8_t>(CreateTargetRec::sizeExponent, 1); });
    runOne(op::SetTarget);
    renderer().shaderCount = 4;
    dev.log.clear();
    renderEndPass();
    EXPECT_EQ(renderer().currentTarget, -1);
    EXPECT_EQ(dev.mips.size(), 1u);
    EXPECT_EQ(dev.boundColor, renderer().backBufferView);
    EXPECT_EQ(dev.boundDepth, renderer().depthView);
    // renderEndPass() has already put -1 here, so a target is set again to show that
    // renderBeginPass() resets it by itself.
    renderer().currentTarget = 0;
    renderBeginPass();
    EXPECT_EQ(renderer().currentTarget, -1);
    EXPECT_EQ(renderer().targetCount, 0);
    EXPECT_EQ(renderer().shaderCount, 0);
    renderPresent();
    EXPECT_EQ(dev.presents, 1);
}
