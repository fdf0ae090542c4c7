// A graphics device for renderer tests: records every call, keeps the
// descriptions and buffer contents it was given, tracks the bound state,
// and can fail chosen creations.
#pragma once
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gfx.h"
#include "platform/window.h"

// Every handle comes from the one counter lastHandle, so no two objects of a device share a
// number, whatever their kind, and 0 means none or failed. That lets the log and the released list
// name objects by number alone. Creations are logged only when they fail; releases and presents
// are not logged. Assigning a fresh FakeDevice{} restarts handles, counts and records.
struct FakeDevice : gfx::Device {
    // Fails the n-th call (1-based) of a creation kind: "backBuffer",
    // "createBackBufferView", "createTexture", "createShaderView",
    // "createDepthView", "createConstantBuffer", "createVertexShader",
    // "createPixelShader", "createInputLayout".
    std::map<std::string, int> failAt;
    // Counts attempts per kind, failed ones included. To fail the next call, set failAt[kind] to
    // calls[kind] + 1.
    std::map<std::string, int> calls;
    // Whether a compile succeeds (default: always).
    std::function<bool(gfx::Stage, const std::string&)> compileOk;
    // Handed to the caller only when compileOk refuses and a messages pointer was passed.
    std::string compileMessage = "error X3000: syntax error";

    std::vector<std::string> log;
    std::map<uint32_t, gfx::TextureDesc> textures;
    std::map<uint32_t, gfx::BlendDesc> blends;
    std::map<uint32_t, gfx::DepthDesc> depths;
    std::map<uint32_t, gfx::SamplerDesc> samplers;
    std::map<uint32_t, std::vector<uint8_t>> buffers;  // contents, sized at creation
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> updates;  // every upload, in order
    struct ViewInfo { uint32_t texture; gfx::Format format; int mostDetailed, levels; };
    std::map<uint32_t, ViewInfo> shaderViews;
    // Filled before compileOk is asked, so refused sources are in the list too.
    std::vector<std::string> compiledSources;
    // Handles of several kinds in release order, shader code included. A release does not erase
    // the object's entry in the maps above.
    std::vector<uint32_t> released;
    bool topLevelZero = false;  // initial data of the last texture given some was all zero
    gfx::RasterizerDesc raster{};
    bool rasterSet = false;

    // Bound state.
    gfx::RenderView boundColor = 0;
    gfx::DepthView boundDepth = 0;
    float viewport[6] = {};
    gfx::DepthState depthState = 0;
    uint32_t stencilRef = 0;
    gfx::BlendState blendState = 0;
    uint32_t sampleMask = 0;
    // Indexed by stage, then slot; zero means nothing is bound. A slot must be below 16 here and
    // below 256 in the two tables after it.
    uint32_t cbs[2][16] = {};
    uint32_t views[2][256] = {};
    uint32_t samplerSlots[2][256] = {};
    gfx::VertexShader vs = 0;
    gfx::PixelShader ps = 0;

    // Vertex counts of draw() calls; drawIndexed() goes to the log alone.
    std::vector<uint32_t> draws;
    std::vector<std::pair<uint32_t, uint32_t>> copies;  // (dst, src)
    std::vector<uint32_t> mips;
    std::vector<std::pair<uint32_t, float>> depthClears;
    int presents = 0;
    uint32_t lastHandle = 0;
    uint32_t backBufferTex = 0;

    // Counts the call whether or not it fails and compares the exact number, so a kind fails once:
    // with failAt["createTexture"] = 2 the first and third calls succeed.
    bool fails(const char* kind) {
        int n = ++calls[kind];
        auto it = failAt.find(kind);
        return it != failAt.end() && it->second == n;
    }
    // A failed creation uses up no handle, so later objects are numbered as if it had not been
    // tried.
    uint32_t make(const char* kind) {
        if (fails(kind)) {
            log.push_back(std::string(kind) + " failed");
            return 0;
        }
        return ++lastHandle;
    }
    void note(const std::string& s) { log.push_back(s); }

    // Only a non-zero handle is kept. If the first call fails, the next one tries again as call 2;
    // after a success, later calls return the same handle and are no longer counted.
    gfx::Texture backBuffer() override {
        if (!backBufferTex) backBufferTex = make("backBuffer");
        return backBufferTex;
    }
    gfx::RenderView createBackBufferView() override { return make("createBackBufferView"); }
    // Keeps the description of a successful creation only. The copy still points at the caller's
    // initial data, so the bytes are examined here, while the caller holds them, and not later
    // through textures.
    gfx::Texture createTexture(const gfx::TextureDesc& d) override {
        uint32_t h = make("createTexture");
        if (h) {
            textures[h] = d;
            if (d.initialData) {
                const uint8_t* p = static_cast<const uint8_t*>(d.initialData);
                // Spans the first level by row pitch, so padding at the end of a row is checked
                // too. A texture without initial data leaves topLevelZero as the last one set it.
                size_t bytes = size_t(d.rowPitch) * size_t(d.height);
                topLevelZero = true;
                for (size_t i = 0; i < bytes; ++i)
                    if (p[i]) { topLevelZero = false; break; }
            }
        }
        return h;
    }
    gfx::ShaderView createShaderView(gfx::Texture t, gfx::Format f, int md, int ml) override {
        uint32_t h = make("createShaderView");
        if (h) shaderViews[h] = {t, f, md, ml};
        return h;
    }
    gfx::RenderView createRenderView(gfx::Texture, gfx::Format, int) override { return make("createRenderView"); }
    gfx::DepthView createDepthView(gfx::Texture, gfx::Format) override { return make("createDepthView"); }
    // failAt lists no kind for blend states, depth states or samplers, so these three file the
    // description without checking the handle.
    gfx::BlendState createBlendState(const gfx::BlendDesc& d) override {
        uint32_t h = make("createBlendState");
        blends[h] = d;
        return h;
    }
    gfx::DepthState createDepthState(const gfx::DepthDesc& d) override {
        uint32_t h = make("createDepthState");
        depths[h] = d;
        return h;
    }
    gfx::Sampler createSampler(const gfx::SamplerDesc& d) override {
        uint32_t h = make("createSampler");
        samplers[h] = d;
        return h;
    }
    gfx::Buffer createConstantBuffer(uint32_t bytes) override {
        uint32_t h = make("createConstantBuffer");
        // Fresh contents are 0xEE and not zero, so a test that expects zeros cannot pass on a
        // buffer nobody uploaded to. The size set here is also how much updateBuffer() reads.
        if (h) buffers[h].assign(bytes, 0xEE);
        return h;
    }
    void setRasterizerState(const gfx::RasterizerDesc& d) override {
        raster = d;
        rasterSet = true;
    }
    void releaseTexture(gfx::Texture t) override { released.push_back(t); }
    void releaseShaderView(gfx::ShaderView v) override { released.push_back(v); }
    void releaseRenderView(gfx::RenderView v) override { released.push_back(v); }
    void releaseDepthView(gfx::DepthView v) override { released.push_back(v); }

    // Does not go through make(), so failAt and calls have no effect on compiles; compileOk
    // decides. The source is taken by length and needs no terminator. On success messages is left
    // as it was.
    gfx::ShaderCode compile(gfx::Stage stage, const char* source, size_t length, std::string* messages) override {
        std::string text(source, length);
        compiledSources.push_back(text);
        note(stage == gfx::Stage::Vertex ? "compile vs" : "compile ps");
        if (compileOk && !compileOk(stage, text)) {
            if (messages) *messages = compileMessage;
            return 0;
        }
        return ++lastHandle;
    }
    void releaseCode(gfx::ShaderCode c) override { released.push_back(c); }
    gfx::VertexShader createVertexShader(gfx::ShaderCode) override { return make("createVertexShader"); }
    gfx::PixelShader createPixelShader(gfx::ShaderCode) override { return make("createPixelShader"); }
    gfx::InputLayout createInputLayout(gfx::ShaderCode) override { return make("createInputLayout"); }
    void releaseVertexShader(gfx::VertexShader v) override { released.push_back(v); }
    void releasePixelShader(gfx::PixelShader p) override { released.push_back(p); }
    void releaseInputLayout(gfx::InputLayout l) override { released.push_back(l); }

    void setViewport(float x, float y, float w, float h, float mn, float mx) override {
        float v[6] = {x, y, w, h, mn, mx};
        std::memcpy(viewport, v, sizeof v);
        note("viewport " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
    }
    void setRenderTarget(gfx::RenderView c, gfx::DepthView d) override {
        boundColor = c;
        boundDepth = d;
        note("target " + std::to_string(c) + " " + std::to_string(d));
    }
    void clearDepth(gfx::DepthView v, float d) override {
        depthClears.push_back({v, d});
        note("clearDepth " + std::to_string(v));
    }
    void setDepthState(gfx::DepthState s, uint32_t ref) override {
        depthState = s;
        stencilRef = ref;
        note("depthState " + std::to_string(s));
    }
    // The blend factors are dropped; the mask is kept but not logged.
    void setBlendState(gfx::BlendState s, const float f[4], uint32_t mask) override {
        blendState = s;
        sampleMask = mask;
        note("blend " + std::to_string(s));
    }
    void updateBuffer(gfx::Buffer b, const void* data) override {
        auto& bytes = buffers[b];
        // The call carries no size, so data must hold as many bytes as the buffer was created
        // with.
        std::memcpy(bytes.data(), data, bytes.size());
        // Stores a copy of the whole contents, because the next upload overwrites buffers[b].
        updates[b].push_back(bytes);
        note("update " + std::to_string(b));
    }
    void setConstantBuffer(gfx::Stage st, int slot, gfx::Buffer b) override {
        cbs[int(st)][slot] = b;
        note(std::string("cb ") + (st == gfx::Stage::Vertex ? "vs " : "ps ") + std::to_string(slot) + " " +
             std::to_string(b));
    }
    void setShaderView(gfx::Stage st, int slot, gfx::ShaderView v) override {
        views[int(st)][slot] = v;
        note(std::string("view ") + (st == gfx::Stage::Vertex ? "vs " : "ps ") + std::to_string(slot) + " " +
             std::to_string(v));
    }
    void setSampler(gfx::Stage st, int slot, gfx::Sampler s) override {
        samplerSlots[int(st)][slot] = s;
        note(std::string("sampler ") + (st == gfx::Stage::Vertex ? "vs " : "ps ") + std::to_string(slot) + " " +
             std::to_string(s));
    }
    void setShaders(gfx::VertexShader v, gfx::PixelShader p) override {
        vs = v;
        ps = p;
        note("shaders " + std::to_string(v) + " " + std::to_string(p));
    }
    // The start vertex is neither kept nor logged.
    void draw(uint32_t count, uint32_t start) override {
        draws.push_back(count);
        note("draw " + std::to_string(count));
    }
    void copyResource(gfx::Texture dst, gfx::Texture src) override {
        copies.push_back({dst, src});
        note("copy " + std::to_string(dst) + " " + std::to_string(src));
    }
    void generateMips(gfx::ShaderView v) override {
        mips.push_back(v);
        note("mips " + std::to_string(v));
    }
    // Counted but not logged, so a present does not show up when a test compares the log.
    void present(int) override { ++presents; }
    // Reports failure and leaves the caller's memory untouched.
    bool readBackBuffer(uint8_t*, int, int) override { return false; }

    // The overlay's calls, logged.
    gfx::InputLayout createVertexLayout(gfx::ShaderCode, const gfx::VertexElement*, int, uint32_t) override {
        return make("createVertexLayout");
    }
    gfx::GeometryBuffer createVertexBuffer(uint32_t) override { return make("createVertexBuffer"); }
    gfx::GeometryBuffer createIndexBuffer(uint32_t) override { return make("createIndexBuffer"); }
    // Only the size is noted; the contents are not kept, unlike in updateBuffer().
    void writeBuffer(gfx::GeometryBuffer b, const void*, uint32_t bytes) override {
        note("write " + std::to_string(b) + " " + std::to_string(bytes));
    }
    void releaseBuffer(gfx::GeometryBuffer b) override { released.push_back(b); }
    void setScissor(int l, int t, int r, int b) override {
        note("scissor " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " +
             std::to_string(b));
    }
    void setVertexInput(gfx::InputLayout, gfx::GeometryBuffer, gfx::GeometryBuffer) override { note("input"); }
    void drawIndexed(uint32_t count, uint32_t, int32_t) override { note("drawIndexed " + std::to_string(count)); }
    void saveState() override { note("save"); }
    void restoreState() override { note("restore"); }
};

// A headless window that keeps every title and message box.
struct WatchedWindow : platform::HeadlessWindow {
    std::vector<std::string> titles;
    std::vector<std::pair<std::string, std::string>> boxes;
    void setTitle(const char* text) override {
        // The base class still gets the title, so its own handling stays in place.
        HeadlessWindow::setTitle(text);
        titles.push_back(text);
    }
    // Not forwarded to the base class; the stored pair is (text, caption).
    void messageBox(const char* text, const char* caption) override { boxes.push_back({text, caption}); }
};
