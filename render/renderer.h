// The renderer: the one holder of every graphics object and of the state
// the graphics ops share. Written once against the graphics seam
// (platform/gfx.h); with no device every op and hook does nothing, so the
// engine runs without graphics.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx.h"
#include "render/matrix.h"
#include "timeline/engine.h"

namespace platform {
class Window;
}

struct ShaderSlot {
    gfx::VertexShader vertexShader = 0;
    gfx::PixelShader pixelShader = 0;
    gfx::ShaderCode vertexCode = 0;
    gfx::ShaderCode pixelCode = 0;
};

struct TargetSlot {
    gfx::Texture texture = 0;
    gfx::ShaderView shaderView = 0;
    gfx::RenderView renderView = 0;
    gfx::Texture depthTexture = 0;
    gfx::DepthView depthView = 0;
    float width = 0, height = 0;
    uint8_t format = 0;
};

constexpr int kShaderSlots = 255;
constexpr int kTargetSlots = 256;
constexpr int kPoolTextures = 21;
constexpr int kBackBufferCopyView = 21;
constexpr size_t kShaderTextBytes = 64000;
constexpr int kMaxIncludeName = 63;

constexpr uint32_t kSceneConstantsBytes = 752;
constexpr uint32_t kScopeConstantsBytes = 11776;
constexpr int kScopeLength = 735;

// Constant slot b0 of both stages.
struct SceneConstants {
    Matrix model;
    Matrix view;
    Matrix proj;
    float time[4];
    float ar[4];
    float params[32][4];
    float pad[4];
};
static_assert(sizeof(SceneConstants) == kSceneConstantsBytes);

// A shader text that did not make it into its slot, for the tools.
struct ShaderFailure {
    int slot;
    const char* name;     // the Shader record's name (may be empty)
    const char* what;     // "vs compile", "vs fail", "input layout fail", ...
    const char* message;  // compiler messages or the reason
};

struct Renderer {
    gfx::Device* device = nullptr;

    // Fixed objects made by setupDevice.
    int32_t screenWidth = 0, screenHeight = 0;
    float screenAspect = 0;
    gfx::Texture backBufferTexture = 0;
    gfx::RenderView backBufferView = 0;
    gfx::Texture depthTexture = 0;
    gfx::DepthView depthView = 0;
    gfx::ShaderView depthShaderView = 0;
    gfx::DepthState depthStates[4] = {};
    gfx::BlendState blendStates[20] = {};
    gfx::Buffer sceneBufferV = 0, sceneBufferP = 0;
    gfx::Sampler linearSampler = 0, pointSampler = 0;
    gfx::Texture poolTextures[kPoolTextures] = {};
    gfx::Texture backBufferCopy = 0;
    gfx::ShaderView poolViews[kPoolTextures + 1] = {};

    // Camera (its view is in the history).
    Matrix projMatrix{};

    // Shaders.
    ShaderSlot shaderSlots[kShaderSlots] = {};
    gfx::InputLayout inputLayouts[256] = {};
    uint8_t shaderCount = 0;
    std::unique_ptr<char[]> includeText;
    std::unique_ptr<char[]> sourceText;
    std::string compileErrors;  // compiler messages of the most recent compile

    // Targets and output-merger state.
    TargetSlot targetSlots[kTargetSlots] = {};
    int32_t targetCount = 0;
    int32_t currentTarget = -1;

    gfx::Buffer scopeBuffer = 0;
};

// What the renderer carries from one pass to the next besides its objects:
// part of the engine's state, which a snapshot copies.
struct RenderHistory {
    Matrix viewMatrix{};
    // Music scope: oldest entry first; entry 735 is the buffer's padding.
    Vec4 scopeHistory[kScopeLength + 1] = {};
    uint8_t currentBlend = 0;
};

// The engine's renderer and history, each made the first time it is asked
// for. The engine's renderSuppressDrawing skips draws, copies, clears and
// mipmap generation while every other piece of state advances (captures
// that seek).
Renderer& makeRenderer();
RenderHistory& makeRenderHistory();
inline Renderer& renderer() {
    Engine& e = engine();
    return e.renderer ? *e.renderer : makeRenderer();
}
inline RenderHistory& renderHistory() {
    Engine& e = engine();
    return e.view ? *e.view : makeRenderHistory();
}

// What the frame tick asks of the renderer around each pass: the main depth
// buffer cleared before it, the swap chain presented (sync interval 1) after,
// with the engine's beforePresentHook and afterPresentHook around it.
void renderClearDepth();
void renderPresent();
// What the runner asks of the renderer around each pass (through the
// engine's hooks): the targets' per-pass state reset before it
// (currentTarget -1, targetCount 0, shaderCount 0); the target reset, then
// the back buffer bound with the main depth buffer, after it.
void renderBeginPass();
void renderEndPass();

// The engine's shaderFailureHook is told about every shader that did not
// make it into its slot (nullptr: nobody).

// Fresh state without a device (the renderer's objects are not released:
// they belong to the device the caller created).
void resetRenderer();

// Creates the fixed objects on `device`, which the platform layer has made
// for `window` (nullptr: the device was not created). 0 on success, 1 when
// the device, the back buffer or its view is missing.
int32_t setupDevice(platform::Window* window, gfx::Device* device);

// The "//include NAME" lines of a shader text, in order, as the Shader op
// expands them: `onName` gets each name (zero-terminated). Stops at a name
// longer than kMaxIncludeName (its length in `longName`) or when `onName`
// returns false.
enum class IncludeScan { Done, NameTooLong, Stopped };
IncludeScan scanShaderIncludes(const char* text, size_t textLength, size_t& longName,
                               const std::function<bool(const char* name, size_t length)>& onName);

// The composed sources of the stream's Shader records (those that compose),
// as their ops will compile them: for the device's compileAhead.
std::vector<std::string> streamShaderSources();

// Compiles one composed shader text into slot n.
void compileShader(int n, const char* text, const char* name = "");

// A player that reloads shaders sets the engine's shaderCompileHook:
// compileShader then composes the source (includes expanded) and leaves slot
// n to the hook, which gets the record's text and the composed source.
// nullptr: compileShader compiles.

// Both stages of a composed source on the renderer's device, outside any
// slot. On failure nothing is kept; `what` says which step failed
// ("vs compile", "input layout fail", ...) and `messages` holds the
// compiler's.
struct CompiledShader {
    ShaderSlot slot;
    gfx::InputLayout layout = 0;
};
bool compileShaderObjects(const char* source, size_t length, CompiledShader& out, std::string& what,
                          std::string& messages);
void releaseShaderObjects(CompiledShader& shader);

// Copies the current render target into the texture pool; the index of the
// view on the copy, or -1 when there was nothing to copy.
int snapshotTarget();
void bindPixelSampler(int slot, uint8_t choice);
void bindVertexSampler(int slot, uint8_t choice);
// The operation of the ResetTarget op.
void resetTarget();

// Where the scope finds audio block b of the playback buffer (nullptr: no
// such block, read as silence). Tests may point the engine's
// scopeBlockSource elsewhere.
const int16_t* playbackScopeBlock(int32_t block);
