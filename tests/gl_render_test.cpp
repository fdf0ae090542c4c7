// The renderer on the real headless GL devices (OpenGL 4.5, and WebGL2 on
// OpenGL ES where it is built): small streams rendered and read back.
#include <gtest/gtest.h>

#include <memory>

#include "app/clock.h"
#include "render/renderer.h"
#include "render_fake_device.h"
#include "stream_builder.h"
#include "tests/test_devices.h"

namespace {

// Each test writes a small op stream with StreamBuilder, loads it, clears the depth, runs one pass
// and compares pixels read back from the device. Shader sources are an include line, this prelude
// and a pixel shader body, so a test needs only its own PS. The fixture wires device, window and
// clock into state shared by the whole program, and has to undo that after each test. The vertex
// shader needs no vertex buffer: it picks a corner from the vertex number, so six vertices cover
// the whole target at depth 0.
const char* kPrelude = R"(
cbuffer ConstantBuffer : register(b0)
{
    float4x4 Model; float4x4 View; float4x4 Proj; float4 time; float4 AR; float4 params[32];
};
cbuffer ConstantBuffer2 : register(b2) { float4 wave[735]; };
Texture2D tex1 : register(t1);
SamplerState samLinear : register(s0);
struct VS_OUTPUT { float4 pos : SV_POSITION; float2 uv : TEXCOORD0; };
static const float2 corners[6] = { float2(0,0), float2(1,0), float2(1,1), float2(0,0), float2(1,1), float2(0,1) };
VS_OUTPUT VS(uint id : SV_VertexID)
{
    VS_OUTPUT o;
    float2 c = corners[id % 6];
    o.pos = float4((c - 0.5) * 2, 0, 1);
    o.uv = c;
    return o;
}
)";

// Library text included by name into every scene shader below.
const char* kLibrary = "static const float kScale = 255.0;\n";

struct GLRender : ::testing::TestWithParam<DeviceKind> {
    static constexpr int W = 64, H = 48;
    std::unique_ptr<gfx::Device> dev;
    WatchedWindow window;

    // Order matters: the renderer and clock are reset first, then the test's clock settings are
    // made, and setupDevice comes last, when the window has its size. A failed ASSERT here skips
    // the test body, but TearDown still runs.
    void SetUp() override {
        std::string error;
        dev.reset(createTestDevice(GetParam(), W, H, &error));
        ASSERT_TRUE(dev) << error;
        resetRenderer();
        resetClock(nullptr);
        frameClock().virtualTime = true;
        // With playing at 0 the pass would stay at frame 0 and ignore virtualFrameTime.
        passTime().playing = 1;
        window.width = W;
        window.height = H;
        platform::mainWindow = &window;
        ASSERT_EQ(setupDevice(&window, dev.get()), 0);
    }
    void TearDown() override {
        // The renderer is reset while dev is still alive, since the fixture's members are
        // destroyed only after TearDown.
        resetRenderer();
        platform::mainWindow = nullptr;
        // The engine outlives the test, so a scope source replaced by one test would otherwise
        // feed the next.
        engine().scopeBlockSource = playbackScopeBlock;
    }

    // Slots follow the order of the Shader ops. The tests add "lib" first, which takes slot 0, so
    // the first text added here is drawn as shader 1.
    static void shader(StreamBuilder& b, const std::string& name, const std::string& body) {
        std::string text = std::string("//include lib\n") + kPrelude + body;
        b.add(op::Shader).text(ShaderRec::name, name).text(ShaderRec::source, text);
    }

    std::vector<uint8_t> frame() {
        std::vector<uint8_t> px(size_t(W) * H * 4);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; after a failed read the caller gets the zero-filled buffer.
        EXPECT_TRUE(dev->readBackBuffer(px.data(), W, H));
        return px;
    }
    // Four bytes per pixel, rows of W: pixel (32, 24) starts at (24 * 64 + 32) * 4 = 6272. Nothing
    // checks the range, so x must be below W and y below H.
    static const uint8_t* at(const std::vector<uint8_t>& px, int x, int y) { return &px[(size_t(y) * W + x) * 4]; }
};

}  // namespace

TEST_P(GLRender, QuadSeesItsConstants) {
    StreamBuilder b;
    b.add(op::Shader).text(ShaderRec::name, "lib").text(ShaderRec::source, kLibrary);
    shader(b, "consts",
           "float4 PS(VS_OUTPUT i) : SV_Target {"
           " return float4(params[31].x / kScale, time.x / kScale, AR.x, 1); }");
    b.add(op::DrawQuad).set<uint8_t>(DrawQuadRec::shader, 1);  // params = 23 + 256
    b.add(op::TimelineEnd);
    b.load();
    // The half frame shows that the shader gets the whole frame number: 100.5 is floored to 100.
    frameClock().virtualFrameTime = 100.5;
    renderClearDepth();
    runPass();
    ASSERT_NE(renderer().shaderSlots[1].pixelShader, 0u) << renderer().compileErrors;
    std::vector<uint8_t> px = frame();
    for (auto [x, y] : {std::pair{0, 0}, {W - 1, H - 1}, {W / 2, H / 3}}) {
        const uint8_t* p = at(px, x, y);
        EXPECT_EQ(p[0], 255);            // 279 / 255 saturates
        EXPECT_EQ(p[1], 100);            // frameIndex
        EXPECT_NEAR(p[2], 191, 1);       // height over width: 48 / 64
        EXPECT_EQ(p[3], 255);
    }
}

TEST_P(GLRender, TargetDrawnThenReadThroughBindTexture) {
    StreamBuilder b;
    b.add(op::Shader).text(ShaderRec::name, "lib").text(ShaderRec::source, kLibrary);
    shader(b, "green", "float4 PS(VS_OUTPUT i) : SV_Target { return float4(0, 1, 0, 1); }");
    shader(b, "copy", "float4 PS(VS_OUTPUT i) : SV_Target { return tex1.SampleLevel(samLinear, i.uv, 0); }");
    b.add(op::CreateTarget).set<uint8_t>(CreateTargetRec::sizeExponent, 0);
    b.add(op::SetTarget);
    b.add(op::DrawQuad).set<uint8_t>(DrawQuadRec::shader, 1);
    // The target has to be released before it is sampled, as GL leaves reading a texture that is
    // being drawn to undefined.
    b.add(op::ResetTarget);
    // Slot 1 is register t1, which the prelude declares as tex1.
    b.add(op::BindTexture).set<uint8_t>(BindTextureRec::slot, 1);
    b.add(op::DrawQuad).set<uint8_t>(DrawQuadRec::shader, 2);
    b.add(op::TimelineEnd);
    b.load();
    renderClearDepth();
    runPass();
    std::vector<uint8_t> px = frame();
    for (auto [x, y] : {std::pair{1, 1}, {W - 2, H - 2}, {W / 2, H / 2}}) {
        const uint8_t* p = at(px, x, y);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[1], 255);
        EXPECT_EQ(p[2], 0);
    }
}

TEST_P(GLRender, ScopeReachesThePixelStageAfterAMesh) {
    // 16384 is half of 32768, so the sample arrives as 0.5 and shows as 127.5, hence the tolerance
    // of 1 below. Being static, the block can be used by a lambda without captures, which converts
    // to a plain function pointer.
    static int16_t block[2] = {16384, 0};
    engine().scopeBlockSource = [](int32_t) -> const int16_t* { return block; };
    StreamBuilder b;
    b.add(op::Shader).text(ShaderRec::name, "lib").text(ShaderRec::source, kLibrary);
    shader(b, "scope",
           "float4 PS(VS_OUTPUT i) : SV_Target {"
           " return float4(wave[734].x, wave[734].z / 734.0, wave[733].x, 1); }");
    b.add(op::DepthMode);  // the mesh would otherwise hide the quad at the same depth
    b.add(op::DrawMesh).set<uint8_t>(DrawMeshRec::shader, 1).set<uint16_t>(DrawMeshRec::a, 1).set<uint16_t>(DrawMeshRec::b, 1);
    b.add(op::DrawQuad).set<uint8_t>(DrawQuadRec::shader, 1);
    b.add(op::TimelineEnd);
    b.load();
    renderClearDepth();
    runPass();
    std::vector<uint8_t> px = frame();
    // Entry 734 is the last of the 735, so a buffer cut short would show. Its z holds its own
    // index, giving 734 / 734 = 1 and a green of 255.
    const uint8_t* p = at(px, W / 2, H / 2);
    EXPECT_NEAR(p[0], 128, 1);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 0);
}

TEST_P(GLRender, DepthModesDecideWhichQuadShows) {
    // Slots 1 to 3 hold one text; its colour comes from the slot number the
    // quad's parameters carry (23 + 256 x slot): red, green, blue.
    const char* flat =
        "float4 PS(VS_OUTPUT i) : SV_Target {"
        " return float4(params[0].x == 279.0, params[0].x == 535.0, params[0].x == 791.0, 1); }";
    // Runs the whole scene from a new stream and returns the centre pixel's colour as ints,
    // without alpha.
    auto build = [&](bool withBlue) {
        StreamBuilder b;
        b.add(op::Shader).text(ShaderRec::name, "lib").text(ShaderRec::source, kLibrary);
        for (const char* name : {"r", "g", "b"}) shader(b, name, flat);
        b.add(op::DepthMode).set<uint8_t>(DepthModeRec::mode, 1);
        b.add(op::DrawQuad).set<uint8_t>(DrawQuadRec::shader, 2);  // green, writes depth 0
        b.add(op::DrawQuad).set<uint8_t>(DrawQuadRec::shader, 1);  // red, fails LESS
        if (withBlue) {
            b.add(op::DepthMode).set<uint8_t>(DepthModeRec::mode, 0);
            b.add(op::DrawQuad).set<uint8_t>(DrawQuadRec::shader, 3);  // blue, no depth test
        }
        b.add(op::TimelineEnd);
        b.load();
        // Needed on each run: depth 0 left by an earlier one would make the green quad fail LESS
        // as well.
        renderClearDepth();
        runPass();
        std::vector<uint8_t> px = frame();
        const uint8_t* p = at(px, W / 2, H / 2);
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Red is drawn after green, so it would show here if the depth test were not in force.
    EXPECT_EQ(build(false), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(build(true), (std::vector<int>{0, 0, 255}));
}

INSTANTIATE_TEST_SUITE_P(Devices, GLRender, ::testing::ValuesIn(testDevices()), deviceKindName);
