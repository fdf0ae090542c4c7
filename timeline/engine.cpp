#include "timeline/engine.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace engine_detail {

#if defined(_WIN32) && defined(__x86_64__)
unsigned slot = kNoSlot;

namespace {
DWORD slotIndex() {
    static const DWORD index = [] {
        DWORD i = TlsAlloc();
        if (i == TLS_OUT_OF_INDEXES) {
            std::fprintf(stderr, "fx: no thread-local slot left for the engine\n");
            std::abort();
        }
        __atomic_store_n(&slot, unsigned(i), __ATOMIC_RELAXED);
        return i;
    }();
    return index;
}
}  // namespace

Engine* currentSlow() {
    // Before the first binding nothing is bound anywhere.
    if (__atomic_load_n(&slot, __ATOMIC_RELAXED) == kNoSlot) return nullptr;
    return static_cast<Engine*>(TlsGetValue(slotIndex()));
}

void setCurrent(Engine* e) { TlsSetValue(slotIndex(), e); }
#else
thread_local Engine* currentEngine = nullptr;
#endif

Engine& freshForThread() {
    // Never destroyed: a device thread may still read its playback buffer
    // while the process ends.
    Engine* e = new Engine;
    setCurrent(e);
    return *e;
}

}  // namespace engine_detail

EngineHooks& defaultEngineHooks() {
    static EngineHooks hooks;
    return hooks;
}

Engine::Engine() : hooks(defaultEngineHooks()) {}
Engine::~Engine() = default;

void Engine::FreeBuffer::operator()(uint8_t* p) const { std::free(p); }
