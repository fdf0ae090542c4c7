// The graphics seam: what the renderer needs of a Direct3D 11 style device,
// free of any backend's types. Resources are small integer handles; 0 is
// "none". Every object is created once and lives until the process ends,
// except shaders and targets that an op replaces (released explicitly).
//
// Whatever the backend, the picture must be the one Direct3D 11 draws:
// clip depth 0 to 1, window origin and texture row 0 at the top, the vertex
// stage reading matrices row-major and the pixel stage column-major, and the
// default states (before any is set) depth test LESS with writes on and
// blending off.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

using Texture = uint32_t;
using ShaderView = uint32_t;    // shader-resource view
using RenderView = uint32_t;    // render-target view
using DepthView = uint32_t;     // depth-stencil view
using BlendState = uint32_t;
using DepthState = uint32_t;
using Sampler = uint32_t;
using Buffer = uint32_t;        // constant buffer
using ShaderCode = uint32_t;    // compiled bytecode of one stage
using VertexShader = uint32_t;
using PixelShader = uint32_t;
using InputLayout = uint32_t;
using GeometryBuffer = uint32_t;  // vertex or index buffer, written by the CPU each frame

enum class Format : uint8_t {
    RGBA8,         // DXGI_FORMAT_R8G8B8A8_UNORM
    RGBA16F,       // DXGI_FORMAT_R16G16B16A16_FLOAT
    RGBA32F,       // DXGI_FORMAT_R32G32B32A32_FLOAT
    R32Typeless,   // DXGI_FORMAT_R32_TYPELESS (depth textures)
    D32F,          // DXGI_FORMAT_D32_FLOAT (depth views)
    R32F,          // DXGI_FORMAT_R32_FLOAT (shader views of depth)
};

enum BindFlags : uint32_t {
    BindShaderResource = 1,
    BindRenderTarget = 2,
    BindDepthStencil = 4,
};

struct TextureDesc {
    int width = 0, height = 0;
    int mipLevels = 1;             // 0: the full chain
    Format format = Format::RGBA8;
    uint32_t bindFlags = 0;
    bool generateMips = false;     // D3D11_RESOURCE_MISC_GENERATE_MIPS
    const void* initialData = nullptr;  // top level only
    uint32_t rowPitch = 0;
};

enum class Blend : uint8_t { Zero, One, SrcAlpha, InvSrcAlpha };
enum class BlendOp : uint8_t { Add = 1, Subtract, RevSubtract, Min, Max };

struct BlendDesc {
    bool blendEnable = false;
    Blend srcBlend = Blend::One, destBlend = Blend::Zero;
    BlendOp blendOp = BlendOp::Add;
    Blend srcBlendAlpha = Blend::One, destBlendAlpha = Blend::Zero;
    BlendOp blendOpAlpha = BlendOp::Add;
    uint8_t writeMask = 15;
};

enum class Comparison : uint8_t { Never = 1, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class StencilOp : uint8_t { Keep = 1, Zero, Replace, IncrSat, DecrSat, Invert, Incr, Decr };

struct StencilFace {
    StencilOp failOp = StencilOp::Keep, depthFailOp = StencilOp::Keep, passOp = StencilOp::Keep;
    Comparison func = Comparison::Always;
};

struct DepthDesc {
    bool depthEnable = true;
    bool depthWrite = true;  // D3D11_DEPTH_WRITE_MASK_ALL
    Comparison depthFunc = Comparison::Less;
    bool stencilEnable = false;
    uint8_t stencilReadMask = 0xFF, stencilWriteMask = 0xFF;
    StencilFace front, back;
};

struct RasterizerDesc {
    bool cullNone = true;
    bool frontCounterClockwise = true;
    bool depthClipEnable = false;
    bool scissorEnable = false;
    bool multisampleEnable = false;
    bool antialiasedLineEnable = true;
};

enum class Filter : uint8_t { Linear, Point };  // min, mag and mip alike

struct SamplerDesc {
    Filter filter = Filter::Linear;  // address mode is always wrap
    float maxLod = 3.402823466e+38f;
};

enum class Stage : uint8_t { Vertex, Pixel };

// One element of a vertex read from a vertex buffer (the layout of
// createVertexLayout): the vertex code's input of that semantic and index.
enum class VertexFormat : uint8_t {
    Float2,  // DXGI_FORMAT_R32G32_FLOAT
    Float3,  // DXGI_FORMAT_R32G32B32_FLOAT
    RGBA8,   // DXGI_FORMAT_R8G8B8A8_UNORM: bytes r, g, b, a read as 0..1
};
struct VertexElement {
    const char* semantic;  // "POSITION", "TEXCOORD", "COLOR"
    int index;
    VertexFormat format;
    uint32_t offset;  // bytes from the start of the vertex
};

class Device {
public:
    virtual ~Device() = default;

    // The swap chain's buffer 0 and a render view on it.
    virtual Texture backBuffer() = 0;
    virtual RenderView createBackBufferView() = 0;

    virtual Texture createTexture(const TextureDesc& desc) = 0;
    // mipLevels -1: all levels from mostDetailed.
    virtual ShaderView createShaderView(Texture tex, Format format, int mostDetailedMip, int mipLevels) = 0;
    virtual RenderView createRenderView(Texture tex, Format format, int mipSlice) = 0;
    virtual DepthView createDepthView(Texture tex, Format format) = 0;
    virtual BlendState createBlendState(const BlendDesc& desc) = 0;
    virtual DepthState createDepthState(const DepthDesc& desc) = 0;
    virtual Sampler createSampler(const SamplerDesc& desc) = 0;
    virtual Buffer createConstantBuffer(uint32_t byteWidth) = 0;
    virtual void setRasterizerState(const RasterizerDesc& desc) = 0;
    virtual void releaseTexture(Texture) = 0;
    virtual void releaseShaderView(ShaderView) = 0;
    virtual void releaseRenderView(RenderView) = 0;
    virtual void releaseDepthView(DepthView) = 0;

    // Run-time HLSL. compile is the compiler call (D3DCompile): the whole
    // composed text, entry "VS"/"PS", target vs_4_0/ps_4_0, row-major
    // packing for the vertex stage. Returns 0 on failure, with the
    // compiler's messages in `messages` when given.
    virtual ShaderCode compile(Stage stage, const char* source, size_t length, std::string* messages) = 0;
    // The composed texts the stream is about to compile (both stages of
    // each), compiled now on up to `threads` threads, so that those compile
    // calls return at once with what they would have given. Optional: a
    // device without it compiles as the calls come.
    virtual void compileAhead(const std::vector<std::string>& sources, int threads) {
        (void)sources;
        (void)threads;
    }
    virtual void releaseCode(ShaderCode) = 0;
    virtual VertexShader createVertexShader(ShaderCode code) = 0;
    virtual PixelShader createPixelShader(ShaderCode code) = 0;
    // The input layout of POSITION0 (float3), TEXCOORD0 and TEXCOORD1
    // (float2), validated against the vertex code's input signature.
    virtual InputLayout createInputLayout(ShaderCode vertexCode) = 0;
    // A layout of vertices read from a vertex buffer, `stride` bytes apart,
    // validated against the vertex code's input signature (every input it
    // reads must be among `elements`). 0 when it does not fit.
    virtual InputLayout createVertexLayout(ShaderCode vertexCode, const VertexElement* elements, int count,
                                           uint32_t stride) = 0;
    virtual void releaseVertexShader(VertexShader) = 0;
    virtual void releasePixelShader(PixelShader) = 0;
    virtual void releaseInputLayout(InputLayout) = 0;

    // Dynamic vertex and index buffers (16-bit indices) of `byteWidth`
    // bytes, written from the CPU before each use.
    virtual GeometryBuffer createVertexBuffer(uint32_t byteWidth) = 0;
    virtual GeometryBuffer createIndexBuffer(uint32_t byteWidth) = 0;
    // Replaces the buffer's contents with `bytes` bytes from its start (the
    // rest becomes undefined: Direct3D's map with discard).
    virtual void writeBuffer(GeometryBuffer buffer, const void* data, uint32_t bytes) = 0;
    virtual void releaseBuffer(GeometryBuffer buffer) = 0;

    // Context state.
    virtual void setViewport(float x, float y, float width, float height, float minDepth, float maxDepth) = 0;
    virtual void setRenderTarget(RenderView color, DepthView depth) = 0;
    virtual void clearDepth(DepthView view, float depth) = 0;
    virtual void setDepthState(DepthState state, uint32_t stencilRef) = 0;
    virtual void setBlendState(BlendState state, const float factor[4], uint32_t sampleMask) = 0;
    virtual void updateBuffer(Buffer buffer, const void* data) = 0;  // whole buffer
    virtual void setConstantBuffer(Stage stage, int slot, Buffer buffer) = 0;
    virtual void setShaderView(Stage stage, int slot, ShaderView view) = 0;
    virtual void setSampler(Stage stage, int slot, Sampler sampler) = 0;
    virtual void setShaders(VertexShader vs, PixelShader ps) = 0;
    // Triangle list, no input layout, no vertex buffers.
    virtual void draw(uint32_t vertexCount, uint32_t startVertex) = 0;
    // The rectangle outside which nothing is drawn while the rasterizer
    // state has scissorEnable; pixels from the target's top left.
    virtual void setScissor(int left, int top, int right, int bottom) = 0;
    // The input of drawIndexed: a layout made by createVertexLayout, the
    // vertex buffer it reads and the index buffer.
    virtual void setVertexInput(InputLayout layout, GeometryBuffer vertices, GeometryBuffer indices) = 0;
    // Indexed triangle list: indexCount 16-bit indices from startIndex, each
    // plus baseVertex, from the buffers of setVertexInput.
    virtual void drawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) = 0;
    // Keeps the context state (targets, viewport, scissor, the rasterizer,
    // blend and depth states, shaders, the constant buffers, views and
    // samplers of every slot, the vertex input) for restoreState to put back
    // exactly: a layer drawn over a finished frame leaves the device as the
    // frame left it. One level: a second save replaces the first.
    virtual void saveState() = 0;
    virtual void restoreState() = 0;
    // Whole-resource copy, every mip level.
    virtual void copyResource(Texture dst, Texture src) = 0;
    virtual void generateMips(ShaderView view) = 0;
    virtual void present(int syncInterval) = 0;

    // Capture: the back buffer's pixels, RGBA8, top row first.
    virtual bool readBackBuffer(uint8_t* rgba, int width, int height) = 0;

    // While held, the bindings (render target, viewport, states, buffers,
    // views, samplers, shaders) are only noted, as the device would leave
    // them, and given to the device at once when the hold ends or before
    // anything that uses them: the state is the one the calls would have
    // left one by one. For passes that draw nothing (a seek's), on a device
    // whose every call costs (Direct3D 11 under wine); the others bind
    // lazily already.
    virtual void holdBindings(bool hold) { (void)hold; }
};

}  // namespace gfx
