// Render ops not built yet: each moves to its own file when it is.
#include "app/clock.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"

void opCameraKey() {}
void opShader() {}
void opCreateTarget() {}
void opSetTarget() {}
void opResetTarget() {}
void opDepthMode() {}
void opBlendMode() {}
void opBindTexture() {}
void opDrawQuad() {}
void opDrawMesh() {}
void renderBeginPass() {}
void renderEndPass() {}
void renderClearDepth() {}
void renderPresent() {}
