#include "timeline/engine.h"

#include <cstdlib>

namespace engine_detail {

thread_local Engine* current = nullptr;

Engine& freshForThread() {
    // Never destroyed: a device thread may still read its playback buffer
    // while the process ends.
    current = new Engine;
    return *current;
}

}  // namespace engine_detail

EngineHooks& defaultEngineHooks() {
    static EngineHooks hooks;
    return hooks;
}

Engine::Engine() : hooks(defaultEngineHooks()) {}
Engine::~Engine() = default;

void Engine::FreeBuffer::operator()(uint8_t* p) const { std::free(p); }
