/*
 * Finds a resource in the running executable and returns a pointer into the loaded module itself,
 * so the bytes are read-only and the caller frees nothing.
 */
#include "platform/win32/resource_stream.h"

#include <windows.h>

namespace platform {

EmbeddedStream moduleResource(int id, const char* type) {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (!info) return {nullptr, 0};
    HGLOBAL handle = LoadResource(module, info);
    DWORD size = SizeofResource(module, info);
    const void* bytes = handle ? LockResource(handle) : nullptr;
    if (!bytes) return {nullptr, 0};
    return {static_cast<const uint8_t*>(bytes), size_t(size)};
}

}  // namespace platform
