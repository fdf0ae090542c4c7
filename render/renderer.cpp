/*
 * Defines the shared renderer state; a reset leaves the failure hook installed.
 */
#include "render/renderer.h"

Renderer renderer;
bool renderSuppressDrawing = false;
void (*shaderFailureHook)(const ShaderFailure& failure) = nullptr;

void resetRenderer() {
    renderer = Renderer{};
    renderSuppressDrawing = false;
}
