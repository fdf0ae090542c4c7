// The shipped shader texts on the GL devices (OpenGL 4.5, and WebGL2 on
// OpenGL ES where it is built): each compiles for both stages
// and passes the input-signature check, and the fades and the copy that
// the scenes rely on show in the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gfx.h"
#include "tests/test_devices.h"
#include "shipped_shaders.h"

namespace {

// The shipped texts whole from the assembled stream, and the whole-text
// files of project/shaders (NAME.hlsl) that the stream does not hold.
// Part files (.hlsli) are never compiled alone.
std::vector<std::pair<std::string, std::string>> allTexts() {
    auto texts = streamShaderTexts(FX_STREAM_PATH);
    for (auto& e : std::filesystem::directory_iterator(std::string(FX_SOURCE_DIR) + "/project/shaders")) {
        if (e.path().extension() != ".hlsl") continue;
        std::string name = e.path().stem().string();
        bool shipped = false;
        for (auto& t : texts) shipped |= t.first == name;
        if (shipped) continue;
        std::ifstream f(e.path(), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        texts.emplace_back(name, s.str());
    }
    return texts;
}

std::string shaderText(const std::string& name) {
    for (auto& t : allTexts())
        if (t.first == name) return t.second;
    ADD_FAILURE() << "no shader text " << name;
    return "";
}

// The scene constants of the draw ops: Model, View, Proj, time, AR, params.
struct SceneConstants {
    float model[16] = {};
    float view[16] = {};
    float proj[16] = {};
    float time[4] = {};
    float ar[4] = {};
    float params[32][4] = {};
    float pad[4] = {};
};
static_assert(sizeof(SceneConstants) == 752);

struct ScopeConstants {
    float wave[736][4] = {};
};
static_assert(sizeof(ScopeConstants) == 11776);

class ShippedShaders : public ::testing::TestWithParam<DeviceKind> {
protected:
    static constexpr int W = 64, H = 36;

    void SetUp() override {
        std::string error;
        dev.reset(createTestDevice(GetParam(), W, H, &error));
        ASSERT_TRUE(dev) << error;
        bb = dev->createBackBufferView();
        scene = dev->createConstantBuffer(sizeof(SceneConstants));
        scope = dev->createConstantBuffer(sizeof(ScopeConstants));
        ASSERT_TRUE(bb && scene && scope);
        dev->setRenderTarget(bb, 0);
        dev->setViewport(0, 0, W, H, 0, 1);
        for (gfx::Stage st : {gfx::Stage::Vertex, gfx::Stage::Pixel}) {
            dev->setConstantBuffer(st, 0, scene);
            dev->setConstantBuffer(st, 2, scope);
        }
        // The first camera: the world one unit in front of the viewer, and
        // the 45 degree projection.
        c.view[0] = c.view[5] = c.view[10] = c.view[15] = 1;
        c.view[14] = 1;
        const float cot = std::cos(0.39269909f) / std::sin(0.39269909f);
        c.proj[0] = float(H) * cot / float(W);
        c.proj[5] = cot;
        c.proj[10] = 1.0001f;
        c.proj[11] = 1;
        c.proj[14] = -0.010001f;
        c.ar[0] = float(H) / float(W);
        dev->updateBuffer(scope, &w);
    }

    struct Shaders {
        gfx::VertexShader vs = 0;
        gfx::PixelShader ps = 0;
        gfx::InputLayout layout = 0;
    };

    // Compiled the way the shader op composes a text without includes:
    // two spaces, then the text.
    Shaders compile(const std::string& name) {
        const std::string src = "  " + shaderText(name);
        Shaders s;
        std::string msg;
        gfx::ShaderCode vc = dev->compile(gfx::Stage::Vertex, src.data(), src.size(), &msg);
        EXPECT_NE(vc, 0u) << name << " VS: " << msg;
        if (!vc)
            return s;
        s.vs = dev->createVertexShader(vc);
        s.layout = dev->createInputLayout(vc);
        gfx::ShaderCode pc = dev->compile(gfx::Stage::Pixel, src.data(), src.size(), &msg);
        EXPECT_NE(pc, 0u) << name << " PS: " << msg;
        if (pc)
            s.ps = dev->createPixelShader(pc);
        return s;
    }

    void clear() {
        static const char* kBlack =
            "float4 VS(uint id : SV_VertexID) : SV_Position {"
            "  float2 c = float2(id == 1 || id == 4 || id == 5 ? 3.0 : -1.0, id == 2 ? 3.0 : -1.0);"
            "  return float4(id < 3 ? c : float2(-1, -1), 0, 1); }"
            "float4 PS() : SV_Target { return float4(0, 0, 0, 1); }";
        static const std::string src = kBlack;
        gfx::ShaderCode vc = dev->compile(gfx::Stage::Vertex, src.data(), src.size(), nullptr);
        gfx::ShaderCode pc = dev->compile(gfx::Stage::Pixel, src.data(), src.size(), nullptr);
        dev->setShaders(dev->createVertexShader(vc), dev->createPixelShader(pc));
        dev->draw(3, 0);
    }

    void draw(const Shaders& s, float frame, uint32_t vertices) {
        c.time[0] = frame;
        dev->updateBuffer(scene, &c);
        dev->setShaders(s.vs, s.ps);
        dev->draw(vertices, 0);
    }

    std::vector<uint8_t> pixels() {
        std::vector<uint8_t> px(W * H * 4);
        EXPECT_TRUE(dev->readBackBuffer(px.data(), W, H));
        return px;
    }

    int lit() {
        auto px = pixels();
        int n = 0;
        for (int i = 0; i < W * H; ++i)
            n += (px[i * 4] | px[i * 4 + 1] | px[i * 4 + 2]) != 0;
        return n;
    }

    std::unique_ptr<gfx::Device> dev;
    gfx::RenderView bb = 0;
    gfx::Buffer scene = 0, scope = 0;
    SceneConstants c;
    ScopeConstants w;
};

TEST_P(ShippedShaders, EveryTextCompilesForBothStagesAndPassesTheInputCheck) {
    std::vector<std::string> names;
    for (auto& t : allTexts()) names.push_back(t.first);
    for (const char* shipped : {"test", "out", "moto", "land", "gear", "chain", "scull", "land2"})
        EXPECT_NE(std::find(names.begin(), names.end(), shipped), names.end()) << shipped;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_LE(shaderText(name).size(), 63999u);
        Shaders s = compile(name);
        EXPECT_NE(s.vs, 0u) << testDeviceLog(dev.get());
        EXPECT_NE(s.layout, 0u) << testDeviceLog(dev.get());
        EXPECT_NE(s.ps, 0u) << testDeviceLog(dev.get());
    }
}

// The background glow at the centre of the screen: grey (1 - r) / 6,
// faded in by sqrt(frame * 0.003), out from frame 7,500 to 8,000, and
// pulsing with 1 + 2 |wave[700].x|.
TEST_P(ShippedShaders, BackgroundGlowFadesAndPulses) {
    Shaders s = compile("test");
    struct Case { float frame, scope; double gain; } cases[] = {
        {0, 0, 0},
        {-1, 0, 0},
        {75, 0, 0.474},       // sqrt(0.225)
        {334, 0, 1},
        {2000, 0, 1},
        {2000, -0.5f, 2},
        {2000, 1, 3},
        {7750, 0, 0.5},
        {8000, 0, 0},
        {9000, 0.5f, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.frame);
        w.wave[700][0] = k.scope;
        dev->updateBuffer(scope, &w);
        draw(s, k.frame, 6);
        auto px = pixels();
        // Pixel (32, 18) has its centre at uv (0.5078, 0.5139).
        const double r = std::hypot(0.5078 - 0.5, (0.5139 - 0.5) * 0.55);
        const double want = std::min(1.0, (1 - r) / 6 * k.gain) * 255;
        const uint8_t* p = &px[(18 * W + 32) * 4];
        EXPECT_NEAR(p[0], want, 1.5);
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[0], p[2]);
        EXPECT_EQ(p[3], 255);
    }
}

// "out" shows slot t1 upright: the texture's top row at the top.
TEST_P(ShippedShaders, CopyShowsSlotOneUpright) {
    const uint8_t texels[2 * 2 * 4] = {255, 0, 0, 255, 255, 0, 0, 255,    // top row red
                                       0, 255, 0, 255, 0, 255, 0, 255};   // bottom row green
    gfx::TextureDesc d;
    d.width = d.height = 2;
    d.bindFlags = gfx::BindShaderResource;
    d.initialData = texels;
    d.rowPitch = 8;
    gfx::Texture tex = dev->createTexture(d);
    dev->setShaderView(gfx::Stage::Pixel, 1, dev->createShaderView(tex, gfx::Format::RGBA8, 0, -1));
    gfx::SamplerDesc sd;
    sd.filter = gfx::Filter::Point;
    dev->setSampler(gfx::Stage::Pixel, 0, dev->createSampler(sd));
    draw(compile("out"), 100, 6);
    auto px = pixels();
    EXPECT_EQ(px[(2 * W + 5) * 4 + 0], 255);
    EXPECT_EQ(px[(2 * W + 5) * 4 + 1], 0);
    EXPECT_EQ(px[((H - 3) * W + 5) * 4 + 0], 0);
    EXPECT_EQ(px[((H - 3) * W + 5) * 4 + 1], 255);
}

// The mesh texts draw nothing outside their fades and something inside,
// under the first camera.
TEST_P(ShippedShaders, MeshesAppearOnlyInsideTheirFades) {
    struct Case { const char* name; float frame; bool visible; } cases[] = {
        {"land", 0, false},     {"land", 1500, true},   {"land", 7800, false},
        {"moto", 3990, false},  {"moto", 4400, true},
        {"scull", 4950, false}, {"scull", 6500, true},  {"scull", 7760, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + " at " + std::to_string(int(k.frame)));
        Shaders s = compile(k.name);
        clear();
        draw(s, k.frame, 6u * 512u * 512u);
        const int n = lit();
        if (k.visible)
            EXPECT_GT(n, W * H / 50);
        else
            EXPECT_EQ(n, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, ShippedShaders, ::testing::ValuesIn(testDevices()), deviceKindName);

}  // namespace
