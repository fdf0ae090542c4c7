// What the runner and the frame tick ask of the renderer around each pass.
#include "render/renderer.h"
#include "timeline/interpreter.h"

// Plain bookkeeping that needs no device. With `shaderCount` at 0, the pass's first Shader op
// fills slot 0 again.
void renderBeginPass() {
    renderer().currentTarget = -1;
    renderer().targetCount = 0;
    renderer().shaderCount = 0;
}

void renderEndPass() {
    Renderer& r = renderer();
    if (!r.device) return;
    resetTarget();
    r.device->setRenderTarget(r.backBufferView, r.depthView);
}

void renderClearDepth() {
    Renderer& r = renderer();
    if (!r.device || !r.depthView || engine().renderSuppressDrawing) return;
    // 1.0 is the far end of the depth range, so under the Less comparison whatever lies nearer
    // passes.
    r.device->clearDepth(r.depthView, 1.0f);
}

void renderPresent() {
    gfx::Device* device = renderer().device;
    if (!device) return;
    Engine& e = engine();
    // Without a device neither hook runs.
    if (e.beforePresentHook) e.beforePresentHook();
    device->present(1);
    if (e.afterPresentHook) e.afterPresentHook();
}
