#include "app/engine_hooks.h"

#include <cstdio>

#include "app/clock.h"
#include "music/music.h"
#include "platform/window.h"
#include "render/renderer.h"

namespace {

// "Precalcing N%" after each record of the one-time pass.
void showProgress(int32_t done, int32_t total) {
    if (!platform::mainWindow) return;
    // 32-bit arithmetic as the title has always used; a pass whose counting
    // walk found nothing shows 100.
    int32_t percent = total > 0 ? int32_t(int64_t(done) * 100 / total) : 100;
    char title[32];
    std::snprintf(title, sizeof title, "Precalcing %d%%", percent);
    platform::mainWindow->setTitle(title);
}

}  // namespace

EngineHooks applicationEngineHooks() {
    EngineHooks h;
    h.renderBeginPass = &renderBeginPass;
    h.renderEndPass = &renderEndPass;
    h.musicBeginPass = &musicBeginPass;
    h.updateFrameTimes = &updateFrameTimes;
    h.passProgress = &showProgress;
    return h;
}

void installEngineHooks() {
    defaultEngineHooks() = applicationEngineHooks();
    engine().hooks = defaultEngineHooks();
}
