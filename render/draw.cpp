// The two draw ops. Neither binds vertex buffers: the vertex shader builds
// all geometry from the vertex index.
#include <cstring>

#include "timeline/pass_time.h"
#include "music/samples.h"
#include "render/renderer.h"
#include "timeline/bytes.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/records.h"

namespace {

const float kNoBlendFactor[4] = {0, 0, 0, 0};

// The block is built from zero every time.
SceneConstants baseConstants() {
    SceneConstants c;
    std::memset(&c, 0, sizeof c);
    c.view = renderHistory().viewMatrix;
    c.proj = renderer().projMatrix;
    c.time[0] = float(passTime().frameIndex);
    c.ar[0] = renderer().screenAspect;
    return c;
}

// Only a draw reads the constant buffers, and every draw uploads them first:
// a pass that draws nothing (a seek's) need not upload them.
void uploadScene(const SceneConstants& c) {
    if (engine().renderSuppressDrawing) return;
    Renderer& r = renderer();
    r.device->updateBuffer(r.sceneBufferV, &c);
    r.device->updateBuffer(r.sceneBufferP, &c);
}

// shaderSlots ends at 254; number 255 binds empty stages like an empty slot.
void bindShaders(uint8_t n) {
    Renderer& r = renderer();
    if (n < kShaderSlots) r.device->setShaders(r.shaderSlots[n].vertexShader, r.shaderSlots[n].pixelShader);
    else r.device->setShaders(0, 0);
}

// Moves the scope history one place towards index 0, smoothing on the way,
// and takes the newest value from the block the pass has just mixed.
void advanceScope() {
    Vec4* wave = renderHistory().scopeHistory;
    const float weight = 0.15f;
    const float complement = 1.0f - weight;
    for (int k = 0; k < kScopeLength - 1; ++k) wave[k].x = complement * wave[k + 1].x + weight * wave[k].x;
    int32_t b = passTime().audioFrame > 0 ? passTime().audioFrame : 0;
    const auto source = engine().scopeBlockSource;
    const int16_t* block = source ? source(b) : playbackScopeBlock(b);
    int16_t sample = block ? loadSample(block) : 0;
    wave[kScopeLength - 1] = {float(sample) * 3.0518509e-05f, 0.0f, 734.0f, 0.0f};
}

}  // namespace

void opDrawQuad() {
    Renderer& r = renderer();
    gfx::Device* dev = r.device;
    if (!dev) return;
    const uint8_t* rec = timeline().currentRecord;
    const OpInfo& info = OpTable[op::DrawQuad];

    int s = snapshotTarget();

    SceneConstants c = baseConstants();
    if (timeline().callDepth > 0) {
        const CallFrame& top = timeline().callStack[timeline().callDepth - 1];
        c.time[2] = float(top.windowStart);
        c.time[3] = float(top.windowEnd);
    }
    for (int i = 0; i < 32; ++i) c.params[i][0] = float(rd<int16_t>(rec, info.paramOffsets[i]));
    uploadScene(c);

    dev->setConstantBuffer(gfx::Stage::Vertex, 0, r.sceneBufferV);
    dev->setConstantBuffer(gfx::Stage::Pixel, 0, r.sceneBufferP);
    if (r.scopeBuffer) dev->setConstantBuffer(gfx::Stage::Pixel, 2, r.scopeBuffer);
    bindShaders(rec[info.firstParamOffset]);
    dev->setShaderView(gfx::Stage::Pixel, 0, s >= 0 ? r.poolViews[s] : 0);
    dev->setSampler(gfx::Stage::Pixel, 0, r.linearSampler);
    dev->setBlendState(r.blendStates[renderHistory().currentBlend], kNoBlendFactor, 0xFFFFFFFF);
    if (!engine().renderSuppressDrawing) dev->draw(6, 0);
}

void opDrawMesh() {
    Renderer& r = renderer();
    gfx::Device* dev = r.device;
    if (!dev) return;
    if (!r.scopeBuffer) r.scopeBuffer = dev->createConstantBuffer(kScopeConstantsBytes);

    const uint8_t* rec = timeline().currentRecord;
    uint8_t n = rec[DrawMeshRec::shader];
    uint16_t a = rd<uint16_t>(rec, DrawMeshRec::a);
    uint16_t b = rd<uint16_t>(rec, DrawMeshRec::b);

    dev->setConstantBuffer(gfx::Stage::Vertex, 0, r.sceneBufferV);
    dev->setConstantBuffer(gfx::Stage::Pixel, 0, r.sceneBufferP);
    bindShaders(n);

    SceneConstants c = baseConstants();
    c.params[0][0] = float(a);
    c.params[0][1] = float(b);
    uploadScene(c);

    if (r.scopeBuffer) {
        advanceScope();
        if (!engine().renderSuppressDrawing) dev->updateBuffer(r.scopeBuffer, renderHistory().scopeHistory);
        dev->setConstantBuffer(gfx::Stage::Vertex, 2, r.scopeBuffer);
    }

    // The vertex count is 32 bits: a grid too large for it draws nothing.
    uint64_t count = uint64_t(a) * uint64_t(b) * 6;
    if (count > 0 && count <= 0xFFFFFFFFull && !engine().renderSuppressDrawing) dev->draw(uint32_t(count), 0);
}
