// The authoring overlay's host: an ImGui context, its input from the window
// messages, and its drawing through the gfx seam into the back buffer just
// before present. Only the authoring player makes one; the bare presentation
// and every capture never do.
//
// The overlay is drawn over the finished frame and taken off again after
// the present: frame() keeps a copy of the back buffer before it draws, and
// afterPresent() copies it back, so the next frame starts from the picture
// the presentation drew (a frame that reads the back buffer before drawing
// over it sees no overlay), and a paused player can present the same frame
// again with the overlay redrawn, or without it.
#pragma once
#include <functional>
#include <string>

#include "platform/gfx.h"
#include "platform/window.h"

struct ImGuiContext;

class Overlay {
public:
    // Font atlas uploaded, shaders compiled through device.compile. When a
    // step fails, ready() is false, problem() says which, and frame() draws
    // nothing.
    explicit Overlay(gfx::Device& device);
    ~Overlay();
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    bool visible = true;  // Tab toggles (the host handles Tab itself)

    // A window message (mouse move/buttons/wheel, key down/up, char); true
    // when ImGui takes it (so the player does not also act on it, e.g. a
    // click on the panel). Nothing is taken while the overlay is hidden.
    bool message(const platform::Message& msg);

    // One drawn frame: NewFrame at the back buffer's size, build() (the
    // panel's ImGui calls), Render, and the draw lists drawn through the
    // device into the current back buffer, with the device's state kept
    // and put back around it. `seconds`: a steady clock, for ImGui's time
    // step. Nothing at all is drawn or bound when !visible (the frame stays
    // bit-identical to one without overlay code).
    void frame(int width, int height, double seconds, const std::function<void()>& build);
    // After the present: the back buffer gets back the picture frame() drew
    // over (nothing happens when frame() drew nothing).
    void afterPresent();

    bool ready() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }
    // The ImGui context (made current by every call above), for tests and
    // for a panel that asks ImGui about itself outside build().
    ImGuiContext* context() const { return context_; }

private:
    void setupState(int width, int height);
    bool ensureBuffers(int vertices, int indices);
    bool ensureKeep(int width, int height);

    gfx::Device& device_;
    ImGuiContext* context_ = nullptr;
    std::string problem_;
    double lastSeconds_ = -1;

    gfx::RenderView target_ = 0;
    gfx::Texture font_ = 0;
    gfx::ShaderView fontView_ = 0;
    gfx::Sampler sampler_ = 0;
    gfx::VertexShader vs_ = 0;
    gfx::PixelShader ps_ = 0;
    gfx::InputLayout layout_ = 0;
    gfx::Buffer constants_ = 0;
    gfx::BlendState blend_ = 0;
    gfx::DepthState depth_ = 0;
    gfx::GeometryBuffer vertices_ = 0, indices_ = 0;
    int vertexCapacity_ = 0, indexCapacity_ = 0;

    gfx::Texture keep_ = 0;  // the back buffer as the presentation left it
    int keepWidth_ = 0, keepHeight_ = 0;
    bool kept_ = false;      // the back buffer holds the overlay over keep_
};

// The HLSL text of the overlay's two stages.
extern const char* const kOverlayShader;
