// Off-screen targets and the ops that steer the output-merger state
// between draws: CreateTarget, SetTarget, ResetTarget, DepthMode,
// BlendMode, BindTexture, and the snapshot copy the draws read.
#include <cmath>

#include "render/renderer.h"
#include "timeline/interpreter.h"
#include "timeline/records.h"

namespace {

// The format code of a record indexes this table, and snapshotTarget multiplies the same code by 7
// to pick a pool texture, so the order here has to match the order of the pool.
const gfx::Format kTargetFormats[3] = {gfx::Format::RGBA8, gfx::Format::RGBA16F, gfx::Format::RGBA32F};
const float kNoBlendFactor[4] = {0, 0, 0, 0};

// The ops take no arguments: each reads its fields from whatever record the timeline holds as
// current when it runs.
const uint8_t* record() { return timeline().currentRecord; }

// Pool size index of a target side, or -1.
int sizeIndexOf(int side) {
    // Tries 32, 64 and so on up to 2048; a side of 256 is 32 << 3 and gives 3.
    for (int i = 0; i < 7; ++i)
        if (side == (32 << i)) return i;
    return -1;
}

}  // namespace

void opCreateTarget() {
    Renderer& r = renderer();
    gfx::Device* dev = r.device;
    if (!dev) return;
    uint8_t e = record()[CreateTargetRec::sizeExponent];
    uint8_t code = record()[CreateTargetRec::format];
    int n = r.targetCount;
    // Only the seven pool sides, the three pool formats and 256 slots exist.
    if (e > 6 || code > 2 || n >= kTargetSlots) return;

    // The count picks the slot to fill. What the slot still holds is released first, because the
    // pointers are overwritten below.
    TargetSlot& t = r.targetSlots[n];
    if (t.texture) dev->releaseTexture(t.texture);
    if (t.shaderView) dev->releaseShaderView(t.shaderView);
    if (t.renderView) dev->releaseRenderView(t.renderView);
    // The old depth objects go too, or every refill would leak a pair.
    if (t.depthTexture) dev->releaseTexture(t.depthTexture);
    if (t.depthView) dev->releaseDepthView(t.depthView);

    // Exponent 0 gives 32 and exponent 6 gives 2048, the same seven sides that sizeIndexOf knows.
    int side = int(std::pow(2.0, double(e + 5)));
    t.width = t.height = float(side);
    t.format = code;
    gfx::Format format = kTargetFormats[code];

    gfx::TextureDesc color;
    color.width = color.height = side;
    color.mipLevels = 0;
    color.format = format;
    color.bindFlags = gfx::BindShaderResource | gfx::BindRenderTarget;
    color.generateMips = true;
    t.texture = dev->createTexture(color);
    t.shaderView = dev->createShaderView(t.texture, format, 0, -1);
    t.renderView = dev->createRenderView(t.texture, format, 0);

    gfx::TextureDesc depth;
    depth.width = depth.height = side;
    depth.mipLevels = 1;
    // Typeless storage lets the depth view below read the texture as D32F while the
    // shader-resource flag leaves room for a view of another type.
    depth.format = gfx::Format::R32Typeless;
    depth.bindFlags = gfx::BindDepthStencil | gfx::BindShaderResource;
    t.depthTexture = dev->createTexture(depth);
    t.depthView = dev->createDepthView(t.depthTexture, gfx::Format::D32F);

    // Counted last, so a record refused above uses up no slot.
    ++r.targetCount;
}

void opSetTarget() {
    Renderer& r = renderer();
    if (!r.device) return;
    // A byte reaches 0 to 255 and there are 256 slots, so the index needs no range check.
    uint8_t t = record()[SetTargetRec::target];
    const TargetSlot& slot = r.targetSlots[t];
    // Binds color only; the slot's depth view is attached by opDepthMode.
    r.device->setRenderTarget(slot.renderView, 0);
    r.device->setViewport(0.0f, 0.0f, slot.width, slot.height, 0.0f, 1.0f);
    r.currentTarget = t;
}

void resetTarget() {
    Renderer& r = renderer();
    gfx::Device* dev = r.device;
    if (!dev) return;
    dev->setViewport(0.0f, 0.0f, float(r.screenWidth), float(r.screenHeight), 0.0f, 1.0f);
    dev->setRenderTarget(r.backBufferView, 0);
    // The back buffer is bound first, so the target is no longer being drawn to when its mip
    // levels are rebuilt. With drawing suppressed the state changes still happen, but this GPU
    // work is skipped.
    if (r.currentTarget >= 0 && !engine().renderSuppressDrawing) dev->generateMips(r.targetSlots[r.currentTarget].shaderView);
    r.currentTarget = -1;
}

void opResetTarget() { resetTarget(); }

void opDepthMode() {
    Renderer& r = renderer();
    gfx::Device* dev = r.device;
    if (!dev) return;
    uint8_t m = record()[DepthModeRec::mode];
    if (m > 3) return;  // only four depth states exist
    // A negative currentTarget means the back buffer. This branch returns before the clear at the
    // end, so the screen's depth is kept.
    if (r.currentTarget < 0) {
        dev->setRenderTarget(r.backBufferView, r.depthView);
        dev->setDepthState(r.depthStates[m], 1);
        if (m == 0) dev->setRenderTarget(r.backBufferView, 0);
        return;
    }
    const TargetSlot& t = r.targetSlots[r.currentTarget];
    dev->setRenderTarget(t.renderView, t.depthView);
    dev->setDepthState(r.depthStates[m], 1);
    // Mode 0 sets its depth state and then detaches the depth view, leaving color alone bound.
    if (m == 0) dev->setRenderTarget(t.renderView, 0);
    // Each DepthMode op on an off-screen target clears its depth to the far value, so depth from
    // draws before the op is lost, in mode 0 too.
    if (t.depthView && !engine().renderSuppressDrawing) dev->clearDepth(t.depthView, 1.0f);
}

void opBlendMode() {
    Renderer& r = renderer();
    if (!r.device) return;
    // Five operations to a group: group 2 with operation 3 gives index 13.
    uint8_t index = uint8_t(record()[BlendModeRec::group] * 5 + record()[BlendModeRec::operation]);
    if (index >= 20) return;  // only twenty blend states exist
    renderHistory().currentBlend = index;
    r.device->setBlendState(r.blendStates[index], kNoBlendFactor, 0xFFFFFFFF);
}

// A choice other than 0 or 1 leaves the slot's present sampler in place. The device is not checked
// here, so the caller must have done it.
void bindPixelSampler(int slot, uint8_t choice) {
    Renderer& r = renderer();
    if (choice == 0) r.device->setSampler(gfx::Stage::Pixel, slot, r.linearSampler);
    else if (choice == 1) r.device->setSampler(gfx::Stage::Pixel, slot, r.pointSampler);
}

void bindVertexSampler(int slot, uint8_t choice) {
    Renderer& r = renderer();
    if (choice == 0) r.device->setSampler(gfx::Stage::Vertex, slot, r.linearSampler);
    else if (choice == 1) r.device->setSampler(gfx::Stage::Vertex, slot, r.pointSampler);
}

// Copies what is being drawn to, so that a draw can read it while still writing to the original,
// and returns the index of the copy's view in poolViews, or -1.
int snapshotTarget() {
    Renderer& r = renderer();
    gfx::Device* dev = r.device;
    if (r.currentTarget < 0) {
        if (!engine().renderSuppressDrawing) dev->copyResource(r.backBufferCopy, r.backBufferTexture);
        return kBackBufferCopyView;
    }
    const TargetSlot& t = r.targetSlots[r.currentTarget];
    int sizeIndex = sizeIndexOf(int(t.width));
    if (sizeIndex < 0 || t.format > 2) return -1;  // an empty slot: nothing to copy
    // Seven sides per format: code 1 with a side of 256 gives 1 * 7 + 3 = 10.
    int index = t.format * 7 + sizeIndex;
    if (!engine().renderSuppressDrawing) dev->copyResource(r.poolTextures[index], t.texture);
    // The index is returned even when the copy was suppressed, so the bindings come out the same
    // either way.
    return index;
}

void opBindTexture() {
    Renderer& r = renderer();
    gfx::Device* dev = r.device;
    if (!dev) return;
    const uint8_t* rec = record();
    int q = rec[BindTextureRec::slot];
    uint8_t t = rec[BindTextureRec::target];
    uint8_t choice = rec[BindTextureRec::sampler];
    uint8_t stage = rec[BindTextureRec::stage];
    // Mode 0 binds a target's color, mode 1 the screen's depth and mode 2 a snapshot of the
    // current target. The stage field counts in mode 0 only; the other two bind to the pixel
    // stage.
    switch (rec[BindTextureRec::mode]) {
    case 0:
        if (stage != 0) {
            dev->setShaderView(gfx::Stage::Vertex, q, r.targetSlots[t].shaderView);
            bindVertexSampler(q, choice);
        } else {
            dev->setShaderView(gfx::Stage::Pixel, q, r.targetSlots[t].shaderView);
            bindPixelSampler(q, choice);
        }
        break;
    case 1:
        bindPixelSampler(q, choice);
        dev->setShaderView(gfx::Stage::Pixel, q, r.depthShaderView);
        break;
    case 2: {
        bindPixelSampler(q, choice);
        int s = snapshotTarget();
        // With no snapshot a null view is bound, so the slot does not keep the texture of an
        // earlier record.
        dev->setShaderView(gfx::Stage::Pixel, q, s >= 0 ? r.poolViews[s] : 0);
        break;
    }
    default:
        break;
    }
}
