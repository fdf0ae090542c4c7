// The project stream as the executable's own resource RAW 107.
#include <windows.h>

#include "timeline/stream.h"

EmbeddedStream embeddedStream() {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(107), "RAW");
    if (!info) return {nullptr, 0};
    HGLOBAL handle = LoadResource(module, info);
    DWORD size = SizeofResource(module, info);
    const void* bytes = handle ? LockResource(handle) : nullptr;
    if (!bytes) return {nullptr, 0};
    return {static_cast<const uint8_t*>(bytes), size_t(size)};
}
