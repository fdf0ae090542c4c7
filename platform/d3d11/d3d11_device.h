// Direct3D 11 behind the graphics seam: the device, its immediate context
// and either a full-screen swap chain on the player's window or, for
// captures, an offscreen render-target texture as the back buffer.
#pragma once
#include <windows.h>

#include <string>

#include "platform/gfx.h"

namespace gfx {

// D3D11CreateDeviceAndSwapChain on `window` at width x height: hardware
// driver, feature levels 11_1, 11_0, 10_1, 10_0, a single full-screen
// R8G8B8A8 buffer at 60 Hz. nullptr (with the result code in `error`)
// when the call fails.
// `windowed`: a swap chain in the window instead of the full screen.
Device* createD3D11Device(HWND window, int width, int height, std::string* error, bool windowed = false);

// A device without a swap chain (hardware driver, else WARP); its back
// buffer is a width x height R8G8B8A8 texture and present() only flushes.
Device* createOffscreenD3D11Device(int width, int height, std::string* error);

// Waits until `device` (one made here) has carried out every command given
// so far, presents included, or until `timeoutMs` has passed; false on a
// timeout or when it cannot tell.
bool finishD3D11Device(Device* device, unsigned timeoutMs);

}  // namespace gfx
