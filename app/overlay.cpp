/*
 * Hosts an ImGui context on top of the finished frame. message() feeds window messages into
 * ImGui's input state, and frame() runs the panel's build function, merges the resulting draw
 * lists into one vertex and one index buffer, and draws them over a back buffer it has first
 * copied to keep_. afterPresent() copies that picture back, so it belongs after the present that
 * follows frame(). The kept_ flag links the two, and a frame without drawing leaves it unset.
 */
#include "app/overlay.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <vector>

static_assert(sizeof(ImDrawVert) == 20, "the overlay's vertex layout is ImDrawVert's: float2, float2, RGBA8");
static_assert(sizeof(ImDrawIdx) == 2, "the seam's indexed draws read 16-bit indices");

// Positions in pixels from the top left; `frame` maps them to clip space.
const char* const kOverlayShader = R"(
cbuffer Overlay : register(b0) { float4 frame; };  // xy scale, zw offset
Texture2D atlas : register(t0);
SamplerState atlasSampler : register(s0);
struct VIn { float2 pos : POSITION; float2 uv : TEXCOORD0; float4 col : COLOR0; };
struct VOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; float4 col : COLOR0; };
VOut VS(VIn i) {
    VOut o;
    o.pos = float4(i.pos * frame.xy + frame.zw, 0, 1);
    o.uv = i.uv;
    o.col = i.col;
    return o;
}
float4 PS(VOut i) : SV_Target { return i.col * atlas.Sample(atlasSampler, i.uv); }
)";

namespace {

// Makes a context current for one scope and puts the previous one back on every way out, early
// returns included, so that other ImGui contexts in the process are not disturbed.
struct ContextScope {
    ImGuiContext* previous;
    explicit ContextScope(ImGuiContext* c) : previous(ImGui::GetCurrentContext()) { ImGui::SetCurrentContext(c); }
    ~ContextScope() { ImGui::SetCurrentContext(previous); }
};

// ImGui's keys as the window messages' virtual-key codes.
void mapKeys(ImGuiIO& io) {
    // The codes are indices into io.KeysDown, which message() sets by the virtual key in wParam;
    // the two must use the same numbering.
    static const std::pair<ImGuiKey, int> keys[] = {
        {ImGuiKey_Tab, 0x09},       {ImGuiKey_LeftArrow, 0x25}, {ImGuiKey_RightArrow, 0x27},
        {ImGuiKey_UpArrow, 0x26},   {ImGuiKey_DownArrow, 0x28}, {ImGuiKey_PageUp, 0x21},
        {ImGuiKey_PageDown, 0x22},  {ImGuiKey_Home, 0x24},      {ImGuiKey_End, 0x23},
        {ImGuiKey_Insert, 0x2D},    {ImGuiKey_Delete, 0x2E},    {ImGuiKey_Backspace, 0x08},
        {ImGuiKey_Space, 0x20},     {ImGuiKey_Enter, 0x0D},     {ImGuiKey_Escape, 0x1B},
        {ImGuiKey_KeyPadEnter, 0x0D}, {ImGuiKey_A, 'A'},        {ImGuiKey_C, 'C'},
        {ImGuiKey_V, 'V'},          {ImGuiKey_X, 'X'},          {ImGuiKey_Y, 'Y'},
        {ImGuiKey_Z, 'Z'},
    };
    for (auto [key, vk] : keys) io.KeyMap[key] = vk;
}

constexpr uint32_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;

}  // namespace

Overlay::Overlay(gfx::Device& device) : device_(device) {
    IMGUI_CHECKVERSION();
    // Read before CreateContext, which makes the new context current if there was none. The scope
    // would otherwise save the new context as the previous one.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ContextScope scope(context_);
    scope.previous = previous;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no imgui.ini beside the user's files
    io.LogFilename = nullptr;
    io.BackendRendererName = "fx gfx seam";
    // Tells ImGui that draw commands may carry a vertex offset, so one list can pass 65,536
    // vertices despite 16-bit indices. frame() must therefore add cmd.VtxOffset to each draw.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    mapKeys(io);

    // Keeps the first failure only, since later ones often follow from it. Construction goes on,
    // and ready() stays false.
    auto fail = [&](const std::string& what) {
        if (problem_.empty()) problem_ = "overlay: " + what;
    };

    std::string messages;
    const size_t length = std::strlen(kOverlayShader);
    gfx::ShaderCode vc = device.compile(gfx::Stage::Vertex, kOverlayShader, length, &messages);
    if (!vc) fail("vertex shader: " + messages);
    gfx::ShaderCode pc = device.compile(gfx::Stage::Pixel, kOverlayShader, length, &messages);
    if (!pc) fail("pixel shader: " + messages);
    if (vc && pc) {
        vs_ = device.createVertexShader(vc);
        ps_ = device.createPixelShader(pc);
        static const gfx::VertexElement elements[3] = {
            {"POSITION", 0, gfx::VertexFormat::Float2, offsetof(ImDrawVert, pos)},
            {"TEXCOORD", 0, gfx::VertexFormat::Float2, offsetof(ImDrawVert, uv)},
            {"COLOR", 0, gfx::VertexFormat::RGBA8, offsetof(ImDrawVert, col)},
        };
        // The layout is matched against the compiled vertex shader, so the code may be released
        // only after this call.
        layout_ = device.createVertexLayout(vc, elements, 3, sizeof(ImDrawVert));
        if (!vs_ || !ps_) fail("the shaders could not be made");
        if (!layout_) fail("the vertex layout does not fit the vertex shader");
    }
    if (vc) device.releaseCode(vc);
    if (pc) device.releaseCode(pc);

    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    gfx::TextureDesc atlas;
    atlas.width = w;
    atlas.height = h;
    atlas.mipLevels = 1;
    atlas.format = gfx::Format::RGBA8;
    atlas.bindFlags = gfx::BindShaderResource;
    atlas.initialData = pixels;
    atlas.rowPitch = uint32_t(w) * 4;
    font_ = device.createTexture(atlas);
    fontView_ = font_ ? device.createShaderView(font_, gfx::Format::RGBA8, 0, 1) : 0;
    if (!fontView_) fail("the font atlas could not be uploaded");
    // The view's handle travels through ImGui as the texture id and comes back in frame() from
    // cmd.GetTexID().
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(uintptr_t(fontView_)));

    sampler_ = device.createSampler({gfx::Filter::Linear, 0.0f});
    // Sixteen bytes: the one float4 of the shader's constant buffer.
    constants_ = device.createConstantBuffer(16);
    gfx::BlendDesc blend;
    blend.blendEnable = true;
    blend.srcBlend = gfx::Blend::SrcAlpha;
    blend.destBlend = gfx::Blend::InvSrcAlpha;
    // Alpha accumulates as coverage instead of being scaled by itself: 0.5 drawn over 0.5 gives
    // 0.5 + 0.5 * (1 - 0.5) = 0.75.
    blend.srcBlendAlpha = gfx::Blend::One;
    blend.destBlendAlpha = gfx::Blend::InvSrcAlpha;
    blend_ = device.createBlendState(blend);
    gfx::DepthDesc depth;
    depth.depthEnable = false;
    depth.depthWrite = false;
    depth.depthFunc = gfx::Comparison::Always;
    depth_ = device.createDepthState(depth);
    target_ = device.createBackBufferView();
    if (!sampler_ || !constants_ || !blend_ || !depth_ || !target_) fail("the device's objects could not be made");
}

Overlay::~Overlay() {
    if (vertices_) device_.releaseBuffer(vertices_);
    if (indices_) device_.releaseBuffer(indices_);
    if (keep_) device_.releaseTexture(keep_);
    if (fontView_) device_.releaseShaderView(fontView_);
    if (font_) device_.releaseTexture(font_);
    if (layout_) device_.releaseInputLayout(layout_);
    if (vs_) device_.releaseVertexShader(vs_);
    if (ps_) device_.releasePixelShader(ps_);
    if (target_) device_.releaseRenderView(target_);
    if (ImGui::GetCurrentContext() == context_) ImGui::SetCurrentContext(nullptr);
    ImGui::DestroyContext(context_);
}

// Input is recorded even while the overlay is hidden, so a key or button released in that time
// does not still count as held when it is shown again.
bool Overlay::message(const platform::Message& msg) {
    ContextScope scope(context_);
    ImGuiIO& io = ImGui::GetIO();
    auto at = [&] { io.MousePos = ImVec2(float(platform::pointX(msg.lParam)), float(platform::pointY(msg.lParam))); };
    bool mouse = true;
    switch (msg.message) {
    case platform::kMsgMouseMove: at(); break;
    // ImGui's own value for "no mouse", which ends any hovering.
    case platform::kMsgMouseLeave: io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX); break;
    case platform::kMsgLButtonDown: at(); io.MouseDown[0] = true; break;
    case platform::kMsgLButtonUp: at(); io.MouseDown[0] = false; break;
    case platform::kMsgRButtonDown: at(); io.MouseDown[1] = true; break;
    case platform::kMsgRButtonUp: at(); io.MouseDown[1] = false; break;
    case platform::kMsgMButtonDown: at(); io.MouseDown[2] = true; break;
    case platform::kMsgMButtonUp: at(); io.MouseDown[2] = false; break;
    case platform::kMsgMouseWheel:
        // The wheel's turn is the signed high word of wParam: 0xFF88 must read as -120, not 65416.
        // Turns add up until ImGui's next frame consumes them.
        io.MouseWheel += float(int16_t(uint16_t(msg.wParam >> 16))) / float(platform::kWheelDelta);
        break;
    case platform::kMsgKeyDown:
    case platform::kMsgKeyUp: {
        mouse = false;
        const bool down = msg.message == platform::kMsgKeyDown;
        // The bound is the size of ImGui's KeysDown array.
        if (msg.wParam < 512) io.KeysDown[msg.wParam] = down;
        if (msg.wParam == kVkShift) io.KeyShift = down;
        if (msg.wParam == kVkControl) io.KeyCtrl = down;
        if (msg.wParam == kVkMenu) io.KeyAlt = down;
        break;
    }
    case platform::kMsgChar:
        // Control characters (Tab, Enter, Backspace from TranslateMessage)
        // reach ImGui as their keys.
        mouse = false;
        if (msg.wParam >= 0x20 && msg.wParam < 0x10000 && msg.wParam != 0x7F)
            io.AddInputCharacterUTF16(ImWchar16(msg.wParam));
        break;
    default:
        return false;
    }
    if (!visible) return false;
    // What ImGui asked for in its last frame.
    return mouse ? io.WantCaptureMouse : io.WantCaptureKeyboard;
}

// Grows the buffers with room to spare, so that a slowly growing panel does not make new ones each
// frame: 1,200 vertices make room for 6,200, and the next buffer comes at 6,201. After a failure
// both capacities drop to 0, and the next call with something to draw tries again.
bool Overlay::ensureBuffers(int vertices, int indices) {
    if (vertices > vertexCapacity_ || !vertices_) {
        if (vertices_) device_.releaseBuffer(vertices_);
        vertexCapacity_ = vertices + 5000;
        vertices_ = device_.createVertexBuffer(uint32_t(vertexCapacity_) * sizeof(ImDrawVert));
    }
    if (indices > indexCapacity_ || !indices_) {
        if (indices_) device_.releaseBuffer(indices_);
        indexCapacity_ = indices + 10000;
        indices_ = device_.createIndexBuffer(uint32_t(indexCapacity_) * sizeof(ImDrawIdx));
    }
    if (!vertices_ || !indices_) {
        vertexCapacity_ = indexCapacity_ = 0;
        return false;
    }
    return true;
}

// The copy in frame() needs a texture of the back buffer's size, so a new size means a new
// texture. A failed creation leaves the size at 0, and frame() then draws nothing.
bool Overlay::ensureKeep(int width, int height) {
    if (keep_ && keepWidth_ == width && keepHeight_ == height) return true;
    if (keep_) device_.releaseTexture(keep_);
    gfx::TextureDesc d;
    d.width = width;
    d.height = height;
    d.mipLevels = 1;
    d.format = gfx::Format::RGBA8;
    d.bindFlags = gfx::BindShaderResource | gfx::BindRenderTarget;
    keep_ = device_.createTexture(d);
    keepWidth_ = keep_ ? width : 0;
    keepHeight_ = keep_ ? height : 0;
    return keep_ != 0;
}

// Binds all that the draws share. It runs again in the middle of a frame when a draw list asks for
// a reset, so the scissor and texture are left to the single commands. ensureBuffers() must have
// succeeded before.
void Overlay::setupState(int width, int height) {
    gfx::Device& d = device_;
    d.setRenderTarget(target_, 0);
    d.setViewport(0, 0, float(width), float(height), 0, 1);
    gfx::RasterizerDesc raster;
    // ImGui promises no fixed winding for its triangles, so culling could drop some.
    raster.cullNone = true;
    raster.frontCounterClockwise = false;
    raster.depthClipEnable = true;
    raster.scissorEnable = true;
    raster.multisampleEnable = false;
    raster.antialiasedLineEnable = false;
    d.setRasterizerState(raster);
    static const float kFactor[4] = {0, 0, 0, 0};
    d.setBlendState(blend_, kFactor, 0xFFFFFFFF);
    d.setDepthState(depth_, 0);
    d.setShaders(vs_, ps_);
    d.setConstantBuffer(gfx::Stage::Vertex, 0, constants_);
    d.setSampler(gfx::Stage::Pixel, 0, sampler_);
    d.setVertexInput(layout_, vertices_, indices_);
}

void Overlay::frame(int width, int height, double seconds, const std::function<void()>& build) {
    if (!visible || !ready() || width <= 0 || height <= 0) return;
    ContextScope scope(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(width), float(height));
    double step = lastSeconds_ >= 0 ? seconds - lastSeconds_ : 1.0 / 60.0;
    // ImGui needs a time step above zero. The first frame counts as 1/60 s, and a clock that
    // stands still or runs back gives 0.0001 s.
    io.DeltaTime = float(step > 1e-4 ? step : 1e-4);
    lastSeconds_ = seconds;
    ImGui::NewFrame();
    if (build) build();
    ImGui::Render();
    ImDrawData* data = ImGui::GetDrawData();
    // These returns come before the state is saved and the picture kept, so there is nothing to
    // undo and afterPresent() does nothing.
    if (!data || data->TotalVtxCount <= 0 || data->TotalIdxCount <= 0) return;
    if (!ensureBuffers(data->TotalVtxCount, data->TotalIdxCount) || !ensureKeep(width, height)) return;

    // The lists are joined end to end. Their indices still count from the start of their own list,
    // which the bases in the draw loop make up for.
    std::vector<ImDrawVert> vtx;
    std::vector<ImDrawIdx> idx;
    vtx.reserve(size_t(data->TotalVtxCount));
    idx.reserve(size_t(data->TotalIdxCount));
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        vtx.insert(vtx.end(), list->VtxBuffer.Data, list->VtxBuffer.Data + list->VtxBuffer.Size);
        idx.insert(idx.end(), list->IdxBuffer.Data, list->IdxBuffer.Data + list->IdxBuffer.Size);
    }

    gfx::Device& d = device_;
    d.saveState();
    // Must come before the first draw, or the kept picture would already contain the overlay.
    d.copyResource(keep_, d.backBuffer());
    kept_ = true;
    d.writeBuffer(vertices_, vtx.data(), uint32_t(vtx.size() * sizeof(ImDrawVert)));
    d.writeBuffer(indices_, idx.data(), uint32_t(idx.size() * sizeof(ImDrawIdx)));
    const float l = data->DisplayPos.x, r = l + data->DisplaySize.x;
    const float t = data->DisplayPos.y, b = t + data->DisplaySize.y;
    // Maps pixels to clip space with y turned over. For 1280 x 720 at the origin this is {2/1280,
    // -2/720, -1, 1}: pixel (0, 0) goes to (-1, 1) and (640, 360) to (0, 0).
    const float frame[4] = {2.0f / (r - l), -2.0f / (b - t), -(r + l) / (r - l), (t + b) / (b - t)};
    d.updateBuffer(constants_, frame);
    setupState(width, height);

    int vtxBase = 0, idxBase = 0;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        for (int c = 0; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            if (cmd.UserCallback) {
                // This value is a marker and not a function, so it must be compared and never
                // called.
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState) setupState(width, height);
                else cmd.UserCallback(list, &cmd);
                continue;
            }
            // Clip rectangles are in ImGui's display coordinates: they are moved to the target's
            // origin and cut to its size, and one with no area left is skipped.
            const int x0 = std::max(0, int(cmd.ClipRect.x - l)), y0 = std::max(0, int(cmd.ClipRect.y - t));
            const int x1 = std::min(width, int(cmd.ClipRect.z - l)), y1 = std::min(height, int(cmd.ClipRect.w - t));
            if (x1 <= x0 || y1 <= y0 || cmd.ElemCount == 0) continue;
            d.setScissor(x0, y0, x1, y1);
            d.setShaderView(gfx::Stage::Pixel, 0, gfx::ShaderView(reinterpret_cast<uintptr_t>(cmd.GetTexID())));
            // If the first list holds 1,000 vertices and 1,500 indices, a command of the second
            // with IdxOffset 30 and VtxOffset 0 starts at index 1,530, and its index value 0 means
            // vertex 1,000.
            d.drawIndexed(cmd.ElemCount, cmd.IdxOffset + uint32_t(idxBase), int32_t(cmd.VtxOffset) + vtxBase);
        }
        // Advances past the whole list, whether its commands were drawn, skipped or callbacks.
        vtxBase += list->VtxBuffer.Size;
        idxBase += list->IdxBuffer.Size;
    }
    d.restoreState();
}

void Overlay::afterPresent() {
    if (!kept_) return;
    // Cleared so that a further present without a new overlay does not paste an old picture over a
    // newer frame.
    kept_ = false;
    device_.copyResource(device_.backBuffer(), keep_);
}
