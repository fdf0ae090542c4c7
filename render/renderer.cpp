/*
 * Makes the engine's renderer and history when first asked for, and later overwrites both in place
 * with default values on a reset.
 */
#include "render/renderer.h"

Renderer& makeRenderer() {
    Engine& e = engine();
    if (!e.renderer) e.renderer = Owned<Renderer>::make();
    return *e.renderer;
}

RenderHistory& makeRenderHistory() {
    Engine& e = engine();
    if (!e.view) e.view = Owned<RenderHistory>::make();
    return *e.view;
}

void resetRenderer() {
    renderer() = Renderer{};
    renderHistory() = RenderHistory{};
    engine().renderSuppressDrawing = false;
}
